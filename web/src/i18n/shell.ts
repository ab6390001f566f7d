// Texts of the application shell: top bar, sign-in panel, banners and shell dialogs.
export default {
  zh: {
    language: "语言",
    themeMode: { light: "浅色", dark: "深色", system: "跟随系统", toggle: "切换明暗模式" },
    themeName: "主题颜色",
    syncAll: "同步所有源",
    noSourcesNotice: "请先添加一个源",
    account: { defaultName: "用户", installed: "我的应用", logout: "退出登录" },
    signIn: { button: "登录", title: "需要登录", body: "登录后即可浏览和安装应用。" },
    loadFailed: "加载失败",
    announcement: { dismiss: "不再显示", new: "新公告", region: "公告" },
    minVersion: {
      title: "需要更新客户端",
      body: "{{source}} 需要客户端版本 {{required}}，当前版本 {{current}}。",
    },
    ads: {
      title: "广告偏好",
      body: "源 {{source}} 提供广告内容。是否显示？",
      enable: "显示",
      disable: "不显示",
      failed: "无法保存广告偏好",
    },
  },
  en: {
    language: "Language",
    themeMode: { light: "Light", dark: "Dark", system: "System", toggle: "Toggle light and dark" },
    themeName: "Colour theme",
    syncAll: "Sync all sources",
    noSourcesNotice: "Add a source first",
    account: { defaultName: "User", installed: "My apps", logout: "Log out" },
    signIn: { button: "Sign in", title: "Sign-in required", body: "Sign in to browse and install apps." },
    loadFailed: "Loading failed",
    announcement: { dismiss: "Dismiss", new: "New announcement", region: "Announcements" },
    minVersion: {
      title: "Client update required",
      body: "{{source}} requires client version {{required}}; this is {{current}}.",
    },
    ads: {
      title: "Ads preference",
      body: "The source {{source}} offers ads. Show them?",
      enable: "Show",
      disable: "Don't show",
      failed: "Could not save the ads preference",
    },
  },
};
