/*
 * Supplies the window's fixed configuration and its embedded icon, and schedules its first
 * showing. The configuration is needed before the shell exists; setup_app() then works on the live
 * shell.
 */
#include "app/main_window.h"

namespace vorlux::app {

namespace {

constexpr unsigned char kWindowIcon[] = {
#include "app/window_icon.inc"
};
// Stops the build unless the included table holds exactly 16 * 16 * 4 = 1024 bytes, the size that
// the icon call is told.
static_assert(sizeof kWindowIcon == kIconSide * kIconSide * 4);

}  // namespace

platform::shell::WindowConfig main_window_config() {
  platform::shell::WindowConfig w;
  w.label = kMainWindowLabel;
  w.title = kProductName;
  w.width = 1280;
  w.height = 820;
  w.min_width = 1100;
  w.min_height = 700;
  w.page = "index.html";
  return w;
}

std::span<const unsigned char> window_icon_rgba() { return kWindowIcon; }

void setup_app(platform::shell::Shell& shell) {
  if (auto* w = shell.window(kMainWindowLabel)) w->set_icon_rgba(window_icon_rgba(), kIconSide, kIconSide);
  shell.after(kShowDelay, [&shell] { show_main_window(shell); });
}

void show_main_window(platform::shell::Shell& shell) {
  auto* w = shell.window(kMainWindowLabel);
  if (!w) return;
  w->show();
  w->focus();
}

}  // namespace vorlux::app
