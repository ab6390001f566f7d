// Texts of the history area.
export default {
  zh: {
    title: "history",
  },
  en: {
    title: "history",
  },
};
