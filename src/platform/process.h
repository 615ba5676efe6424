// Child processes: start a program with piped or discarded standard streams,
// feed and drain it, wait for it (with or without a time-out) and end it.
//
// Programs are started with their arguments as separate list elements, never
// through a shell. A bare name (no '/') is looked up on PATH; anything else
// is taken as a path. Every descriptor this program opens for a child is
// close-on-exec, and the child gets only its three standard streams.
//
// A child is ended only through its `ProcessHandle`, which knows whether the
// child has been reaped, so a process id that the system has handed to
// another process is never signalled. Every child is reaped: by `wait`, or
// by the destructor of its `Child`, which kills a child still running.
//
// Errors are errno values (0 = success); the engine turns them into its own
// error type. ENOENT from a spawn means the executable does not exist.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorlux::platform {

// Ignores SIGPIPE in this process (a write to a dead reader then fails with
// EPIPE instead of ending the program). Idempotent; spawning calls it.
void ignore_sigpipe();

// This program's process id.
std::uint32_t own_process_id();
// Whether some process has the id now (one of another user's included).
// Only a hint: an id is handed out again once its process is gone.
bool process_exists(std::uint32_t pid);

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// How a process ended: an exit code, or the signal that ended it.
struct ExitStatus {
  bool signaled = false;
  int code = 0;  // the exit code, or the signal number when `signaled`
  bool success() const { return !signaled && code == 0; }
  bool operator==(const ExitStatus&) const = default;
};

// What becomes of one standard stream of a child.
enum class Stdio : std::uint8_t {
  Null,     // /dev/null
  Pipe,     // a pipe to this program
  Inherit,  // this program's own stream
};

struct SpawnOptions {
  Stdio in = Stdio::Null;
  Stdio out = Stdio::Null;
  Stdio err = Stdio::Null;
  // Requested capacity in bytes of the stdin pipe (F_SETPIPE_SZ), when above
  // the system's default (which is never lowered). When the request is refused the largest size this
  // process may ask for is tried; a refusal of that too is not an error.
  std::size_t stdin_pipe_bytes = 0;
  // Start the child in a session (and process group) of its own, so that it
  // outlives this program's group and terminal.
  bool new_session = false;
  // Not ended by kill_all_children(): a child meant to go on after this
  // program (an installer that replaces it, a file browser).
  bool outlives_program = false;
};

// The shared state of one child: its id, whether it has been reaped, and
// whether this program asked for it to end. Shared between the owner (which
// waits) and anyone who may kill it (the process registry); every method may
// be called from any thread at any time, also after the child was reaped.
class ProcessHandle {
 public:
  ProcessHandle(pid_t pid, int pidfd);
  ~ProcessHandle();
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  // Sends SIGKILL unless the child has been reaped; records the request.
  // Returns 0, ESRCH once reaped, or the errno of the signal call.
  int kill();
  // Whether `kill` was called before the child was reaped.
  bool kill_requested() const { return kill_requested_.load(); }

  // Blocks until the child exits and reaps it. Returns 0 and the status, or
  // the errno of the wait. Later calls return the stored status at once.
  int wait(ExitStatus& status);
  // Like `wait`, but gives up after `timeout` with ETIMEDOUT, leaving the
  // child running. Only one thread at a time may wait.
  int wait_for(std::chrono::milliseconds timeout, ExitStatus& status);
  // Whether the child has exited (reaps it when it has). Never blocks.
  bool try_reap(ExitStatus& status);
  // A descriptor that polls readable once the child has exited, or -1.
  int exit_fd() const { return pidfd_; }

 private:
  int reap_locked(ExitStatus& status);

  const pid_t pid_;
  const int pidfd_;  // -1 when the kernel offers none; then waits poll
  std::mutex mu_;    // held while signalling and while reaping
  bool reaped_ = false;
  ExitStatus status_;
  std::atomic<bool> kill_requested_{false};
};

// One started child with the descriptors of its piped streams. Move-only.
// The destructor closes the pipes, and kills and reaps a child that has not
// been reaped, so no zombie and no orphan outlives its `Child`.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(Child&&) noexcept = default;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts `program` with `args` (not including the program name). Returns 0
  // and fills `child`, or an errno; on failure nothing was started.
  static int spawn(const std::string& program, const std::vector<std::string>& args,
                   const SpawnOptions& options, Child& child);

  bool started() const { return handle_ != nullptr; }
  std::uint32_t pid() const { return handle_ ? handle_->pid() : 0; }
  const std::shared_ptr<ProcessHandle>& handle() const { return handle_; }

  bool stdin_open() const { return in_.valid(); }
  // Writes every byte, continuing after partial writes and interruptions.
  // Returns 0, the errno of the failed write (EPIPE when the child closed its
  // input; EBADF when stdin is not open), or kWriteZero.
  static constexpr int kWriteZero = -1;
  int write_stdin(const void* data, std::size_t size);
  // As write_stdin, but the pages of `data` go into the pipe as they are
  // (vmsplice) instead of being copied: the child reads them straight from
  // this process's memory. The bytes must therefore stay unchanged until the
  // child has read them, which is certain once stdin_pipe_bytes() further
  // bytes have gone in after them (the pipe cannot hold more), or once the
  // child has ended and stdin is closed. Freeing the memory earlier is safe
  // (the pipe holds its own references to the pages); writing into it is
  // not. Where the pipe refuses lent pages, the bytes are copied.
  int lend_stdin(const void* data, std::size_t size);
  void close_stdin() { in_.reset(); }
  // The capacity of the stdin pipe in bytes, or 0 when it is not open.
  std::size_t stdin_pipe_bytes() const;

  // The reading ends of the piped output streams, for a reader.
  UniqueFd take_stdout() { return std::move(out_); }
  UniqueFd take_stderr() { return std::move(err_); }

  int wait(ExitStatus& status) { return handle_->wait(status); }
  int wait_for(std::chrono::milliseconds timeout, ExitStatus& status) {
    return handle_->wait_for(timeout, status);
  }
  int kill() { return handle_ ? handle_->kill() : ESRCH; }

  // Lets the child go: closes the pipes and hands over its handle, so the
  // destructor neither kills nor waits. The caller must see it reaped.
  std::shared_ptr<ProcessHandle> disown();

 private:
  void end();

  std::shared_ptr<ProcessHandle> handle_;
  UniqueFd in_, out_, err_;
};

// Starts `program` (a path) with `args` in a session of its own, its
// standard streams inherited from this program, no other descriptor, and
// does not wait for it: a background thread reaps it whenever it ends.
// The close's kill_all_children() leaves it running.
// Returns 0 once the process exists, or the spawn's errno (nothing started).
int start_detached(const std::string& program, const std::vector<std::string>& args);

// Ends every child started through Child::spawn (waited runs included; not
// those that outlive the program) that has not been reaped yet, through its
// handle. For the close of the
// program, which waits for none of its threads: no child outlives it.
// Returns how many were signalled. Any thread.
std::size_t kill_all_children();

// A waited run: a child whose output is collected in memory while this
// thread waits for it to end.
struct RunOptions {
  Stdio in = Stdio::Null;  // nothing is fed to a waited run: Pipe counts as Null
  bool capture_stdout = false;  // false: /dev/null
  bool capture_stderr = false;
  // After this long the child is killed and the run counts as timed out.
  std::optional<std::chrono::milliseconds> timeout;
};

struct RunOutput {
  ExitStatus status;
  bool timed_out = false;
  std::string out;  // bytes of standard output, when captured
  std::string err;  // bytes of standard error, when captured
};

// Starts `program`, reads both captured streams as they come (so a child
// filling one pipe never deadlocks the other), and reaps it. Returns 0 and
// fills `result`, or the spawn's errno (nothing ran) or a wait's errno.
int run_and_collect(const std::string& program, const std::vector<std::string>& args,
                    const RunOptions& options, RunOutput& result);

}  // namespace vorlux::platform
