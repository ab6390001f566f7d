// Texts of the sources area.
export default {
  zh: {
    title: "sources",
  },
  en: {
    title: "sources",
  },
};
