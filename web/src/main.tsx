import "./theme/kitStyles";
import "./app.css";
import "./i18n";
import { MantineProvider } from "@mantine/core";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { StrictMode, startTransition, useState } from "react";
import { createRoot } from "react-dom/client";
import { startFirstLoad } from "./api/session";
import { App } from "./shell/App";
import { ShellProvider } from "./shell/ShellProvider";
import { storedModeManager } from "./theme/colorSchemeManager";
import { buildTheme, cssVariablesResolver, storedThemeName, THEME_NAME_KEY, type ThemeName } from "./theme/theme";
import { ThemeNameContext } from "./theme/ThemeNameContext";

const queryClient = new QueryClient({
  defaultOptions: { queries: { refetchOnWindowFocus: false, retry: false } },
});
const colorSchemeManager = storedModeManager();

function Root() {
  const [name, setNameState] = useState<ThemeName>(storedThemeName);
  const setName = (next: ThemeName) => {
    localStorage.setItem(THEME_NAME_KEY, next);
    setNameState(next);
  };
  return (
    <ThemeNameContext.Provider value={{ name, setName }}>
      <MantineProvider
        theme={buildTheme(name)}
        defaultColorScheme="auto"
        colorSchemeManager={colorSchemeManager}
        cssVariablesResolver={cssVariablesResolver}
      >
        <QueryClientProvider client={queryClient}>
          <ShellProvider>
            <App />
          </ShellProvider>
        </QueryClientProvider>
      </MantineProvider>
    </ThemeNameContext.Provider>
  );
}

// The first calls need not wait for the first render; that render is a transition, so that the
// answers are taken, and the next calls sent, between its slices.
startFirstLoad();
const root = createRoot(document.getElementById("root")!);
startTransition(() =>
  root.render(
    <StrictMode>
      <Root />
    </StrictMode>,
  ),
);
