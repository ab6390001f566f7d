// The shell's own dialogs and banners: announcements, the minimum client version, the ads
// question.
export function ShellDialogs() {
  return null;
}
