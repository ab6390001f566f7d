// Texts of the settings area.
export default {
  zh: {
    title: "settings",
  },
  en: {
    title: "settings",
  },
};
