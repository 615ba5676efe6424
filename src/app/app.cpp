/*
 * Brings the program up on the main thread and ends the process from here as well. The services
 * are built first, because the shell's configuration takes its dispatcher and its close handler
 * from them. Requests to exit or to show a message are posted to the main thread through a shared
 * ExitRoute, which learns of the shell in the setup hook. When the event loop returns, the code
 * stored in that route becomes the exit code of the process.
 */
#include "app/app.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "app/services.h"
#include "commands/app_state.h"
#include "core/log.h"
#include "core/startup.h"
#include "platform/known_folders.h"
#include "platform/shell/shell.h"

std::span<const vorlux::platform::shell::Asset> vorlux_ui_assets();

namespace vorlux::app {

namespace {

namespace fs = std::filesystem;
using platform::shell::Shell;
using platform::shell::ShellConfig;
using platform::shell::WindowEvent;

constexpr int kFatalExit = 101;

// _exit does not flush stdio, so the message is pushed out explicitly before it.
[[noreturn]] void fatal(const char* message, const std::string& cause) {
  std::fprintf(stderr, "%s: %s\n", message, cause.c_str());
  std::fflush(stderr);
  _exit(kFatalExit);
}

// _exit runs no atexit handlers and no static destructors, so the loggers have to be flushed by
// hand first or their buffered lines would be lost.
[[noreturn]] void end_process(int code) {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  _exit(code);
}

// A command's request to end the program (or to show a message), carried
// to the main thread. Every member is used on the main thread only.
struct ExitRoute {
  Shell* shell = nullptr;  // once the shell is set up
  std::function<void()> close;
  int code = 0;

  void exit(int requested) {
    code = requested;
    // The code is already stored, so run() finds it after the loop ends. With no shell yet, or no
    // window left, no closing window could end the loop; the close steps and the end of the
    // process then happen right here.
    if (auto* w = shell ? shell->window(kMainWindowLabel) : nullptr) {
      w->request_close();  // the close path, then the loop ends
      return;
    }
    close();
    end_process(code);
  }
};

}  // namespace

fs::path local_vorlux_dir() {
  const auto base = platform::local_data_dir();
  return (base ? *base : fs::path()) / "vorlux";
}

void run(AppHooks* hooks) {
  start_logging();
  Services services = start_services();
  auto exit_route = std::make_shared<ExitRoute>();
  exit_route->close = services.close_requested;
  services.state->request_exit = [exit_route](int code) {
    platform::shell::post_to_main([exit_route, code] { exit_route->exit(code); });
  };
  services.state->show_message = [exit_route](std::string text) {
    platform::shell::post_to_main([exit_route, text = std::move(text)] {
      if (auto* w = exit_route->shell ? exit_route->shell->window(kMainWindowLabel) : nullptr) w->show_message(text);
    });
  };
  if (hooks) hooks->configure_state(*services.state);

  ShellConfig config;
  config.app_id = kAppIdentifier;
  config.window = main_window_config();
  config.assets = vorlux_ui_assets();
  config.website_data_dir = local_vorlux_dir() / "webview";
  config.preview_dir = local_vorlux_dir() / "preview";
  config.dispatcher = services.dispatcher;
  config.on_window_event = [close = services.close_requested](Shell&, const std::string&, WindowEvent event) {
    if (event == WindowEvent::CloseRequested) close();
  };
  config.setup = [hooks, exit_route](Shell& shell) {
    exit_route->shell = &shell;
    setup_app(shell);
    if (hooks) hooks->after_setup(shell);
  };
  // Comes last before the configuration is moved into the shell, so a hook can replace what was
  // set above, such as the dialogs.
  if (hooks) hooks->configure(config);

  auto shell = Shell::create(std::move(config));
  if (!shell) fatal("error while running Mirel SWF to Video Converter", shell.error().display());
  shell.value()->run();

  // The end: no thread is waited for, nothing is saved.
  end_process(exit_route->code);
}

}  // namespace vorlux::app
