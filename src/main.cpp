#include "core/startup.h"
#include "engine/media/hardware_encoders.h"

int main() {
  vorlux::StartupServices services;
  services.start_background = [](const vorlux::AppSettings& s) { vorlux::media::start_background_detection(s); };
  services.join_background = [] { vorlux::media::join_background_detection(); };
  return vorlux::run(services);
}
