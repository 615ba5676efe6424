/*
 * Starts children with posix_spawn, feeds their input, and waits for or kills them through a
 * shared handle. Spawning builds the pipes and file actions, starts the process, then stores the
 * handle and this program's pipe ends in the Child. Waiting has two steps: the exit is first
 * observed without reaping, then the child is reaped under the handle's mutex, which killing takes
 * too. A process-wide list of weak references lets the close of the program reach children that
 * other threads still own.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace vorlux::platform {
namespace {

// Poll interval of a timed wait when the kernel offers no process descriptor.
constexpr std::chrono::milliseconds kReapPollInterval{2};
constexpr int kFirstNonStdFd = 3;

// Returns -1 when the headers or the running kernel lack the call; timed waits then sleep and
// check instead of polling.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

// An exit with code 3 gives {false, 3}; a death by SIGKILL gives {true, 9}.
ExitStatus decode_wait_status(int ws) {
  if (WIFSIGNALED(ws)) return {true, WTERMSIG(ws)};
  return {false, WEXITSTATUS(ws)};
}

// A descriptor below 3 would be overwritten by the child's own standard
// streams (when this program runs with one of them closed); move it up.
int lift_above_std(int fd) {
  if (fd < 0 || fd >= kFirstNonStdFd) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstNonStdFd);
  ::close(fd);
  return moved;
}

// Creates a close-on-exec pipe: fds[0] reading end, fds[1] writing end.
int make_pipe(UniqueFd& rd, UniqueFd& wr) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  rd.reset(lift_above_std(fds[0]));
  wr.reset(lift_above_std(fds[1]));
  // A failed move leaves -1 in its UniqueFd and is reported as EMFILE; the other end is closed by
  // its owner.
  if (!rd.valid() || !wr.valid()) return EMFILE;
  return 0;
}

std::size_t read_pipe_max() {
  std::ifstream in("/proc/sys/fs/pipe-max-size");
  std::size_t v = 0;
  in >> v;
  return v;
}

// Best effort, with no result to check. The cap of 1 << 30 keeps the size within an int for fcntl.
// A request of 1 MiB on a 64 KiB pipe asks for 1 MiB first and, if refused, for the system limit
// when that is smaller.
void enlarge_pipe(int fd, std::size_t bytes) {
  constexpr std::size_t kMaxAsk = 1u << 30;
  if (bytes > kMaxAsk) bytes = kMaxAsk;
  int now = ::fcntl(fd, F_GETPIPE_SZ);
  if (bytes == 0 || (now > 0 && static_cast<std::size_t>(now) >= bytes)) return;  // never shrink
  if (::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes)) >= 0) return;
  std::size_t limit = read_pipe_max();
  if (limit > 0 && limit < bytes) ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(limit));
}

// One standard stream's file action. `child_end` is the pipe end the child
// uses; it is dup'ed onto `target` (which clears close-on-exec on the copy).
int add_stream_action(posix_spawn_file_actions_t& fa, Stdio mode, int target, int child_end) {
  switch (mode) {
    case Stdio::Null:
      return ::posix_spawn_file_actions_addopen(&fa, target, "/dev/null",
                                                target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    case Stdio::Pipe:
      return ::posix_spawn_file_actions_adddup2(&fa, child_end, target);
    case Stdio::Inherit:
      return 0;
  }
  return EINVAL;
}

// Owns the two spawn structures for the length of one spawn. Each flag is set only after its init
// succeeded, so an early return from init destroys just what was really initialised.
class SpawnResources {
 public:
  SpawnResources() = default;
  ~SpawnResources() {
    if (fa_ok_) ::posix_spawn_file_actions_destroy(&fa_);
    if (attr_ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnResources(const SpawnResources&) = delete;
  SpawnResources& operator=(const SpawnResources&) = delete;

  int init(bool new_session) {
    if (int rc = ::posix_spawn_file_actions_init(&fa_)) return rc;
    fa_ok_ = true;
    if (int rc = ::posix_spawnattr_init(&attr_)) return rc;
    attr_ok_ = true;
    // The child starts with default SIGPIPE handling and no blocked signals,
    // whatever this program has set for itself.
    sigset_t def, mask;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigemptyset(&mask);
    if (int rc = ::posix_spawnattr_setsigdefault(&attr_, &def)) return rc;
    if (int rc = ::posix_spawnattr_setsigmask(&attr_, &mask)) return rc;
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // Added to the signal flags, not put in their place: without its flag posix_spawn ignores the
    // matching attribute.
    if (new_session) flags |= POSIX_SPAWN_SETSID;
    return ::posix_spawnattr_setflags(&attr_, flags);
  }
  posix_spawn_file_actions_t& actions() { return fa_; }
  posix_spawnattr_t& attr() { return attr_; }

 private:
  posix_spawn_file_actions_t fa_;
  posix_spawnattr_t attr_;
  bool fa_ok_ = false;
  bool attr_ok_ = false;
};

}  // namespace

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
  });
}

std::uint32_t own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_exists(std::uint32_t pid) {
  const auto id = static_cast<pid_t>(pid);
  // Zero and negative ids address process groups in kill, so they are refused; an id too large for
  // pid_t turns negative and ends here as well.
  if (id <= 0) return false;
  // Signal 0 delivers nothing and only checks. EPERM means the process exists but belongs to
  // someone else.
  return ::kill(id, 0) == 0 || errno == EPERM;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

// Closes the held descriptor before taking the new one, so fd must not be the one already held.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// ---------------------------------------------------------------------------

ProcessHandle::ProcessHandle(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

ProcessHandle::~ProcessHandle() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

int ProcessHandle::kill() {
  std::lock_guard lock(mu_);
  if (reaped_) return ESRCH;
  // Set before the signal goes out, so a thread that sees the child die from it also finds the
  // request recorded. It stays set even if the signal call fails.
  kill_requested_.store(true);
  // Safe by the lock: the id cannot be reused before the child is reaped,
  // and reaping happens only under this lock.
  if (::kill(pid_, SIGKILL) != 0) return errno;
  return 0;
}

// The caller must hold mu_. waitpid could block here and keep kill out, so both callers first make
// sure that the child has exited. Once reaped, the stored status is handed out again and the
// system is not asked.
int ProcessHandle::reap_locked(ExitStatus& status) {
  if (!reaped_) {
    int ws = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &ws, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    status_ = decode_wait_status(ws);
    reaped_ = true;
  }
  status = status_;
  return 0;
}

int ProcessHandle::wait(ExitStatus& status) {
  {
    std::lock_guard lock(mu_);
    if (reaped_) {
      status = status_;
      return 0;
    }
  }
  // Wait for the exit without reaping, so a concurrent kill still sees a
  // live id until the lock below is taken.
  siginfo_t info{};
  int rc;
  do {
    // WNOWAIT leaves the exited child as a zombie, which keeps its id reserved. The mutex is not
    // held during this wait; otherwise a kill from another thread would block until the child
    // ended by itself.
    rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return errno;
  std::lock_guard lock(mu_);
  return reap_locked(status);
}

bool ProcessHandle::try_reap(ExitStatus& status) {
  std::lock_guard lock(mu_);
  if (!reaped_) {
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 while the child is still running. Only si_pid tells the
    // cases apart, so it must start at zero.
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    if (info.si_pid == 0) return false;
    if (reap_locked(status) != 0) return false;
  }
  status = status_;
  return true;
}

int ProcessHandle::wait_for(std::chrono::milliseconds timeout, ExitStatus& status) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tried before the deadline is looked at, so a zero time-out still reports a child that has
    // already exited.
    if (try_reap(status)) return 0;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      // The remaining time was cut down to whole milliseconds; the extra one carries the poll past
      // the deadline, so that the next round ends the wait. Whatever wakes the poll, the loop asks
      // try_reap again.
      int rc = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
      if (rc < 0 && errno != EINTR) return errno;
    } else {
      std::this_thread::sleep_for(std::min(left, kReapPollInterval));
    }
  }
}

// ---------------------------------------------------------------------------

Child::~Child() { end(); }

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    // The child held so far is closed, killed if still running, and reaped before its members are
    // overwritten. Dropping its handle alone would leave it running.
    end();
    handle_ = std::move(o.handle_);
    in_ = std::move(o.in_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
  }
  return *this;
}

std::shared_ptr<ProcessHandle> Child::disown() {
  in_.reset();
  out_.reset();
  err_.reset();
  // The move empties handle_, which is what makes end() skip the kill and the wait.
  return std::move(handle_);
}

int start_detached(const std::string& program, const std::vector<std::string>& args) {
  SpawnOptions options;
  options.in = options.out = options.err = Stdio::Inherit;
  options.new_session = true;
  options.outlives_program = true;
  Child child;
  if (int rc = Child::spawn(program, args, options, child)) return rc;
  std::shared_ptr<ProcessHandle> handle = child.disown();
  try {
    // The thread holds its own reference to the handle, so the handle outlives this function until
    // the child is reaped.
    std::thread([handle] {
      ExitStatus st;
      handle->wait(st);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child is reaped when this program ends.
  }
  return 0;
}

void Child::end() {
  // The pipes go first, so a child waiting for input sees its end. A child that has already exited
  // is then reaped with its own status; otherwise SIGKILL keeps the blocking wait short.
  in_.reset();
  out_.reset();
  err_.reset();
  if (handle_) {
    ExitStatus st;
    if (!handle_->try_reap(st)) {
      handle_->kill();
      handle_->wait(st);
    }
    handle_.reset();
  }
}

namespace {

// Every child started here, until it is reaped (expired entries are
// dropped as new ones come).
struct LiveChildren {
  std::mutex mu;
  std::vector<std::weak_ptr<ProcessHandle>> handles;
};

LiveChildren& live_children() {
  // Never deleted, so threads still running while static objects are destroyed can go on using the
  // list and its mutex.
  static LiveChildren* live = new LiveChildren();  // used until the process ends
  return *live;
}

void track_child(const std::shared_ptr<ProcessHandle>& handle) {
  LiveChildren& live = live_children();
  std::lock_guard lock(live.mu);
  // Handles nobody owns any more are swept out on each addition, which keeps the list from growing
  // with every child ever started.
  std::erase_if(live.handles, [](const std::weak_ptr<ProcessHandle>& w) { return w.expired(); });
  live.handles.push_back(handle);
}

}  // namespace

std::size_t kill_all_children() {
  std::vector<std::shared_ptr<ProcessHandle>> alive;
  {
    LiveChildren& live = live_children();
    std::lock_guard lock(live.mu);
    for (const auto& w : live.handles) {
      // Taking a strong reference keeps the handle alive after the list is unlocked, even if its
      // Child is destroyed meanwhile. The signals are then sent without holding the list's mutex.
      if (auto h = w.lock()) alive.push_back(std::move(h));
    }
  }
  std::size_t signalled = 0;
  for (const auto& h : alive) {
    // A child already reaped answers ESRCH and is not counted.
    if (h->kill() == 0) ++signalled;
  }
  return signalled;
}

int Child::spawn(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options,
                 Child& child) {
  ignore_sigpipe();
  // Both ends of each pipe are owned from the start, so an early return closes whatever was
  // opened.
  UniqueFd in_rd, in_wr, out_rd, out_wr, err_rd, err_wr;
  if (options.in == Stdio::Pipe) {
    if (int rc = make_pipe(in_rd, in_wr)) return rc;
    enlarge_pipe(in_wr.get(), options.stdin_pipe_bytes);
  }
  if (options.out == Stdio::Pipe) {
    if (int rc = make_pipe(out_rd, out_wr)) return rc;
  }
  if (options.err == Stdio::Pipe) {
    if (int rc = make_pipe(err_rd, err_wr)) return rc;
  }

  SpawnResources res;
  if (int rc = res.init(options.new_session)) return rc;
  auto& fa = res.actions();
  if (int rc = add_stream_action(fa, options.in, STDIN_FILENO, in_rd.get())) return rc;
  if (int rc = add_stream_action(fa, options.out, STDOUT_FILENO, out_wr.get())) return rc;
  if (int rc = add_stream_action(fa, options.err, STDERR_FILENO, err_wr.get())) return rc;
  // Descriptors opened elsewhere without close-on-exec stay out of the child.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(&fa, kFirstNonStdFd)) return rc;

  std::vector<char*> argv;
  // Room for the program name and the closing null: two arguments make four entries. The pointers
  // refer to the caller's strings, which stay in place until the spawn returns.
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  bool bare = program.find('/') == std::string::npos;
  // Only posix_spawnp searches PATH. Both calls return the error itself and do not set errno.
  int rc = bare ? ::posix_spawnp(&pid, program.c_str(), &fa, &res.attr(), argv.data(), environ)
                : ::posix_spawn(&pid, program.c_str(), &fa, &res.attr(), argv.data(), environ);
  if (rc != 0) return rc;

  // Nothing else in this program reaps, so the id still names our child.
  child = Child();
  child.handle_ = std::make_shared<ProcessHandle>(pid, open_pidfd(pid));
  if (!options.outlives_program) track_child(child.handle_);
  // Only this program's ends move into the child object. The others close on return; if a writing
  // end stayed open here, a reader of the output would never see the end of the pipe.
  child.in_ = std::move(in_wr);
  child.out_ = std::move(out_rd);
  child.err_ = std::move(err_rd);
  return 0;
}

int Child::write_stdin(const void* data, std::size_t size) {
  if (!in_.valid()) return EBADF;
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t n = ::write(in_.get(), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Kept apart from the errno values, which are positive; without this return, a write that
    // takes nothing would loop forever.
    if (n == 0) return kWriteZero;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int Child::lend_stdin(const void* data, std::size_t size) {
  if (!in_.valid()) return EBADF;
  auto* p = static_cast<unsigned char*>(const_cast<void*>(data));  // vmsplice only reads it
  while (size > 0) {
    iovec part{p, size};
    ssize_t n = ::vmsplice(in_.get(), &part, 1, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Not a pipe, or a kernel without vmsplice: copy instead.
      if (errno == EINVAL || errno == ENOSYS) return write_stdin(p, size);
      return errno;
    }
    if (n == 0) return kWriteZero;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::size_t Child::stdin_pipe_bytes() const {
  if (!in_.valid()) return 0;
  // Asks the kernel for the actual capacity, which can differ from the size requested at spawn.
  int n = ::fcntl(in_.get(), F_GETPIPE_SZ);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace vorlux::platform
