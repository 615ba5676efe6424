#include <memory>
#include <thread>
#include <utility>

#include "platform/process.h"

namespace vorlux::platform {

int spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  SpawnOptions options;
  options.in = Stdio::Null;
  options.out = Stdio::Null;
  options.err = Stdio::Inherit;
  auto child = std::make_shared<Child>();
  if (int rc = Child::spawn(program, args, options, *child)) return rc;
  try {
    std::thread([child] {
      ExitStatus status;
      child->wait(status);
    }).detach();
  } catch (...) {
    // No thread to wait in: wait here rather than kill the child.
    ExitStatus status;
    child->wait(status);
  }
  return 0;
}

}  // namespace vorlux::platform
