/*
 * Sets and reads the calling thread's name through pthread, cutting long names by bytes first.
 */
#include "platform/thread_name.h"

#include <pthread.h>

namespace vorlux::platform {
namespace {
// Linux refuses names over 16 bytes with the terminator.
constexpr std::size_t kMaxNameBytes = 15;
}

void set_current_thread_name(const std::string& name) {
  (void)pthread_setname_np(pthread_self(), name.substr(0, kMaxNameBytes).c_str());
}

std::string current_thread_name() {
  char buf[kMaxNameBytes + 1] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

}  // namespace vorlux::platform
