#include "commands/app_state.h"

#include "core/log.h"
#include "core/startup.h"

namespace vorlux {

namespace {
// The batch queue's concurrency limit at start-up.
constexpr std::size_t kBatchLimit = 1;
}  // namespace

AppState::AppState(AppSettings loaded)
    : settings(std::make_shared<commands::SettingsCell>()),
      batch(loaded.clone(), kBatchLimit),
      blocking(std::make_shared<TaskPool>(TaskPool::growing(kBlockingThreads))),
      workers(std::make_unique<TaskPool>(TaskPool::fixed(kCommandWorkers))) {
  settings->value = std::move(loaded);
}

AppState::~AppState() {
  // Command tasks may hand work to the blocking pool: stop the workers first.
  workers.reset();
  blocking.reset();
}

std::unique_ptr<AppState> build_app_state(AppSettings loaded) { return std::make_unique<AppState>(std::move(loaded)); }

void close_app_state(AppState&) {
  VX_LOG_INFO(kLogTargetLib, "Window closing, cancelling all running jobs...");
}

}  // namespace vorlux
