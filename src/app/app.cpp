#include "app/app.h"

#include <unistd.h>

#include <cstdio>

#include "app/main_window.h"
#include "app/services.h"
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

[[noreturn]] void fatal(const char* message, const std::string& cause) {
  std::fprintf(stderr, "%s: %s\n", message, cause.c_str());
  std::fflush(stderr);
  _exit(kFatalExit);
}

}  // namespace

fs::path local_vorlux_dir() {
  const auto base = platform::local_data_dir();
  return (base ? *base : fs::path()) / "vorlux";
}

void run(AppHooks* hooks) {
  start_logging();
  Services services = start_services();

  ShellConfig config;
  config.window = main_window_config();
  config.assets = vorlux_ui_assets();
  config.website_data_dir = local_vorlux_dir() / "webview";
  config.preview_dir = local_vorlux_dir() / "preview";
  config.dispatcher = services.dispatcher;
  config.on_window_event = [close = services.close_requested](Shell&, const std::string&, WindowEvent event) {
    if (event == WindowEvent::CloseRequested) close();
  };
  config.setup = [hooks](Shell& shell) {
    setup_app(shell);
    if (hooks) hooks->after_setup(shell);
  };
  if (hooks) hooks->configure(config);

  auto shell = Shell::create(std::move(config));
  if (!shell) fatal("error while running Mirel SWF to Video Converter", shell.error().display());
  shell.value()->run();

  // The end: no thread is waited for, nothing is saved.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  _exit(0);
}

}  // namespace vorlux::app
