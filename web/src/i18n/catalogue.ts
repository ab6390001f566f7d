// Texts of the catalogue area.
export default {
  zh: {
    title: "catalogue",
  },
  en: {
    title: "catalogue",
  },
};
