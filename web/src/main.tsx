// The page's first calls: in the built page an entry of its own that has run already; imported
// first, so that elsewhere too they go out before anything else is evaluated.
import { firstAnswers, queryClient } from "./firstLoad";
import "./theme/kitStyles";
import "./app.css";
import "./i18n";
import { MantineProvider } from "@mantine/core";
import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { markFirstScreenDrawn } from "./api/catalogue";
import { App } from "./shell/App";
import { ShellProvider } from "./shell/ShellProvider";
import { storedModeManager } from "./theme/colorSchemeManager";
import { buildTheme, cssVariablesResolver, storedThemeName, THEME_NAME_KEY, type ThemeName } from "./theme/theme";
import { ThemeNameContext } from "./theme/ThemeNameContext";

const colorSchemeManager = storedModeManager();

// Runs `then` at the start of the next frame, whose painting comes before any task that `then`
// starts; a hidden page paints no frames, so there it runs after a moment. `then` is called both
// ways, so only its first call may count.
function atNextFrame(then: () => void) {
  requestAnimationFrame(then);
  setTimeout(then, 250);
}

function Root() {
  useEffect(() => atNextFrame(markFirstScreenDrawn), []);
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

// The first calls go out before the first render, and the render waits a moment for their answers:
// on a near server they come within it, and the page renders once, with its data, instead of
// rendering placeholders first and everything again when each answer arrives.
const FIRST_ANSWERS_WAIT_MS = 250;
const root = createRoot(document.getElementById("root")!);
const render = () =>
  root.render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
void Promise.race([firstAnswers, new Promise((wait) => setTimeout(wait, FIRST_ANSWERS_WAIT_MS))]).then(render);
