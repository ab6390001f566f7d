// Texts of the installed area.
export default {
  zh: {
    title: "installed",
  },
  en: {
    title: "installed",
  },
};
