// vorlux-test-server: the front end and its page interface over HTTP on
// 127.0.0.1 for browser tests, with the program's real dispatcher. Prints
// one JSON line {"url", "port", "token"} and serves until its standard
// input closes; then it closes as the window does (jobs cancelled, every
// FFmpeg child ended, their temporary files removed) and exits with 0.
// Settings, log and downloads follow HOME and the XDG_* variables.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/app.h"
#include "app/services.h"
#include "core/startup.h"
#include "page_server.h"
#include "platform/shell/preview_server.h"

std::span<const vorlux::platform::shell::Asset> vorlux_ui_assets();

int main() {
  using namespace vorlux;
  start_logging();
  app::Services services = app::start_services();
  auto preview = platform::shell::PreviewServer::start(app::local_vorlux_dir() / "preview");
  if (!preview) {
    std::cerr << preview.error().display() << "\n";
    return 101;
  }
  auto server = tools::PageServer::start(vorlux_ui_assets(), services.dispatcher, preview.value()->origin(),
                                         preview.value()->token());
  if (!server) {
    std::cerr << server.error().display() << "\n";
    return 101;
  }
  const nlohmann::json ready = {{"url", server.value()->base_url()},
                                {"port", server.value()->port()},
                                {"token", server.value()->token()}};
  std::cout << ready.dump() << std::endl;
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  services.close_requested();
  std::fflush(stdout);
  _exit(0);
}
