// Texts of the detail area.
export default {
  zh: {
    title: "detail",
  },
  en: {
    title: "detail",
  },
};
