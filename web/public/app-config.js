window.NIMBRO_APPSTORE_CONFIG = {
    apiBaseURL: "",
    defaultSourceURL: "",
    defaultSourceName: "Pindle私有商店",
    appVersion: "0.1.31",
};
