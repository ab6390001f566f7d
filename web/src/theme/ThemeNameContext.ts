import { createContext, useContext } from "react";
import type { ThemeName } from "./theme";

export const ThemeNameContext = createContext<{
  name: ThemeName;
  setName(name: ThemeName): void;
}>({ name: "ocean", setName: () => undefined });

export const useThemeName = () => useContext(ThemeNameContext);
