// Texts of the install area.
export default {
  zh: {
    title: "install",
  },
  en: {
    title: "install",
  },
};
