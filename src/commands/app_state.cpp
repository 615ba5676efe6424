#include "commands/app_state.h"

#include <system_error>

#include "core/log.h"
#include "core/startup.h"

namespace vorlux {

namespace {

// The batch queue's concurrency limit at start-up.
constexpr std::size_t kBatchLimit = 1;

// Launches runs on the blocking pool; a pool that is gone or refuses is
// reported as a thread that could not be made.
service::JobManagerHooks with_pool_launcher(service::JobManagerHooks hooks, const std::shared_ptr<TaskPool>& pool) {
  if (hooks.launch) return hooks;
  hooks.launch = [weak = std::weak_ptr<TaskPool>(pool)](std::function<void()> task) {
    auto p = weak.lock();
    if (!p || !p->submit(std::move(task))) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
  };
  return hooks;
}

}  // namespace

AppState::AppState(SharedSettings shared, service::JobManagerHooks hooks)
    : settings(std::move(shared)),
      blocking(std::make_shared<TaskPool>(TaskPool::growing(kBlockingThreads))),
      jobs(settings, with_pool_launcher(std::move(hooks), blocking)),
      preview(service::PreviewService::start(settings)),
      batch(settings->snapshot(), kBatchLimit),
      workers(std::make_unique<TaskPool>(TaskPool::fixed(kCommandWorkers))) {}

AppState::~AppState() {
  // Command tasks hand work to the blocking pool: stop the workers first.
  workers.reset();
  blocking.reset();
}

std::unique_ptr<AppState> build_app_state(AppSettings loaded, service::JobManagerHooks hooks) {
  return std::make_unique<AppState>(make_shared_settings(std::move(loaded)), std::move(hooks));
}

void close_app_state(AppState& state) {
  VX_LOG_INFO(kLogTargetLib, "Window closing, cancelling all running jobs...");
  state.jobs.cancel_all_and_kill();
}

}  // namespace vorlux
