// Texts of the messages area.
export default {
  zh: {
    title: "messages",
  },
  en: {
    title: "messages",
  },
};
