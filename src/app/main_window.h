// The one window "main": its configuration, the setup hook that gives it
// its icon and arms its showing, and the show itself. Main thread.
#pragma once

#include <chrono>
#include <span>

#include "platform/shell/shell.h"

namespace vorlux::app {

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kProductName = "Mirel SWF to Video Converter";
inline constexpr const char* kAppIdentifier = "com.quostra.mirelvorlux";
// How long after the setup hook the hidden window is shown.
inline constexpr std::chrono::milliseconds kShowDelay{300};
inline constexpr int kIconSide = 16;

platform::shell::WindowConfig main_window_config();

// The window icon: kIconSide squared straight-alpha RGBA pixels.
std::span<const unsigned char> window_icon_rgba();

// Sets the icon of "main" (a failure is ignored) and shows the window
// kShowDelay later, from the event loop.
void setup_app(platform::shell::Shell& shell);
// Shows "main" and gives it the focus; nothing when it is gone.
void show_main_window(platform::shell::Shell& shell);

}  // namespace vorlux::app
