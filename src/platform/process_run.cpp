// Waited runs and pipe readers.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/pipe_reader.h"
#include "platform/process.h"

namespace vorlux::platform {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// How often a waited run looks for the child's exit when the kernel offers
// no process descriptor to poll.
constexpr int kExitCheckMs = 20;

// Appends what one read gives; false at the end of the pipe or on an error.
bool read_some(int fd, std::string& into) {
  char buf[kReadChunk];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

// Reads whatever is already in the pipe without blocking.
void drain_now(UniqueFd& fd, std::string& into) {
  if (!fd.valid()) return;
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl | O_NONBLOCK);
  char buf[kReadChunk];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  fd.reset();
}

int remaining_ms(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

int run_and_collect(const std::string& program, const std::vector<std::string>& args, const RunOptions& options,
                    RunOutput& result) {
  result = RunOutput{};
  SpawnOptions so;
  so.in = options.in == Stdio::Pipe ? Stdio::Null : options.in;
  so.out = options.capture_stdout ? Stdio::Pipe : Stdio::Null;
  so.err = options.capture_stderr ? Stdio::Pipe : Stdio::Null;
  Child child;
  if (int rc = Child::spawn(program, args, so, child)) return rc;

  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (options.timeout) deadline = std::chrono::steady_clock::now() + *options.timeout;

  UniqueFd out = child.take_stdout();
  UniqueFd err = child.take_stderr();
  // Read both pipes as data comes; stop when both have ended, or when the
  // child has exited (a grandchild may hold a pipe open), or at the deadline.
  while (out.valid() || err.valid()) {
    if (child.handle()->try_reap(result.status)) break;
    pollfd fds[3];
    nfds_t n = 0;
    if (out.valid()) fds[n++] = {out.get(), POLLIN, 0};
    if (err.valid()) fds[n++] = {err.get(), POLLIN, 0};
    const nfds_t streams = n;
    int exit_fd = child.handle()->exit_fd();
    if (exit_fd >= 0) fds[n++] = {exit_fd, POLLIN, 0};
    int wait = remaining_ms(deadline);
    if (deadline && wait == 0) {
      result.timed_out = true;
      break;
    }
    if (exit_fd < 0 && (wait < 0 || wait > kExitCheckMs)) wait = kExitCheckMs;
    int rc = ::poll(fds, n, wait);
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (rc == 0) continue;  // the deadline check above ends the loop
    for (nfds_t i = 0; i < streams; ++i) {
      if (fds[i].revents == 0) continue;
      UniqueFd& fd = fds[i].fd == out.get() ? out : err;
      std::string& into = &fd == &out ? result.out : result.err;
      if (!read_some(fd.get(), into)) fd.reset();
    }
  }

  int rc = 0;
  if (!result.timed_out) {
    int wait = remaining_ms(deadline);
    rc = wait < 0 ? child.wait(result.status) : child.wait_for(std::chrono::milliseconds(wait), result.status);
    if (rc == ETIMEDOUT) {
      result.timed_out = true;
      rc = 0;
    }
  }
  if (result.timed_out) {
    child.kill();
    rc = child.wait(result.status);
  }
  drain_now(out, result.out);
  drain_now(err, result.err);
  return rc;
}

int PipeReader::start(UniqueFd fd) {
  if (thread_.joinable() || !fd.valid()) return EINVAL;
  buffer_.clear();
  int raw = fd.release();
  try {
    thread_ = std::thread([this, raw] {
      UniqueFd own(raw);
      while (read_some(own.get(), buffer_)) {
      }
    });
  } catch (const std::system_error& e) {
    ::close(raw);
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
  return 0;
}

std::string PipeReader::join() {
  if (!thread_.joinable()) return {};
  thread_.join();
  return std::move(buffer_);
}

}  // namespace vorlux::platform
