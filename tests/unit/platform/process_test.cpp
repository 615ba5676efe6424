/*
 * Starts real programs and checks their output, exit status and error numbers, along with who
 * reaps them. Short runs go through run_and_collect, mostly by way of the fixture's shell helper;
 * the later tests drive Child and its shared ProcessHandle directly, and the last one uses
 * start_detached. Functions report failure as an errno value and 0 as success, while the program's
 * own end arrives separately in an ExitStatus. Each test must have its children reaped by the time
 * its body returns, because the fixture then looks for leftovers.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/pipe_reader.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace vorlux::platform {
namespace {

using namespace std::chrono_literals;

// Every test must leave no child behind, zombie or running.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { test::adopt_orphans(); }
  // Runs after the test body has returned, so the destructors of its local Child objects have
  // already had their chance to kill and reap.
  void TearDown() override {
    EXPECT_TRUE(test::child_processes().empty()) << test::describe_child_processes();
  }

  // Switches both captures on whatever the caller passed; opts is a copy, so the caller's own
  // options stay as they were. A failed start is reported with EXPECT because ASSERT cannot be
  // used in a function that returns a value.
  static RunOutput sh(const std::string& script, RunOptions opts = {}) {
    opts.capture_stdout = true;
    opts.capture_stderr = true;
    RunOutput out;
    EXPECT_EQ(run_and_collect("sh", {"-c", script}, opts, out), 0);
    return out;
  }
};

TEST_F(ProcessTest, WaitedRunCollectsBothStreamsAndStatus) {
  struct Case {
    const char* script;
    ExitStatus status;
    const char* out;
    const char* err;
  };
  // ExitStatus reads as {ended by a signal, exit code or signal number}: "exit 3" gives {false,
  // 3}, and a shell that kills itself with -9 gives {true, SIGKILL}. What was written before the
  // signal must still be collected.
  const Case cases[] = {
      {"echo out; echo err >&2", {false, 0}, "out\n", "err\n"},
      {"printf abc; exit 3", {false, 3}, "abc", ""},
      {"echo gone >&2; kill -9 $$", {true, SIGKILL}, "", "gone\n"},
      {"kill -TERM $$", {true, SIGTERM}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    RunOutput r = sh(c.script);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// The failed exec must come back as the return value of the start, not as a child that ran and
// exited with some status.
TEST_F(ProcessTest, MissingProgramIsEnoentForPathsAndBareNames) {
  RunOutput r;
  EXPECT_EQ(run_and_collect("/nonexistent/vorlux-ffmpeg", {}, {}, r), ENOENT);
  EXPECT_EQ(run_and_collect("vorlux-no-such-program-anywhere", {}, {}, r), ENOENT);
  Child c;
  EXPECT_EQ(Child::spawn("/nonexistent/x", {}, {}, c), ENOENT);
  EXPECT_FALSE(c.started());
}

TEST_F(ProcessTest, FullPipesOnBothStreamsDoNotDeadlock) {
  // Each stream gets far more than a pipe holds, alternating, so reading
  // only one of them would stall the child.
  RunOutput r = sh(
      "i=0; while [ $i -lt 8 ]; do head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; i=$((i+1)); done");
  // Eight rounds of 300000 bytes make 2400000 per stream, and even one round exceeds the usual 64
  // KiB pipe.
  EXPECT_TRUE(r.status.success());
  EXPECT_EQ(r.out.size(), 8u * 300000);
  EXPECT_EQ(r.err.size(), 8u * 300000);
}

TEST_F(ProcessTest, TimeOutKillsAndReaps) {
  RunOptions opts;
  opts.timeout = 100ms;
  // Both the read loop (output still open) and the final wait (output
  // closed) must honour the deadline.
  for (const char* script : {"echo started; exec sleep 30", "exec >&- 2>&-; exec sleep 30"}) {
    SCOPED_TRACE(script);
    RunOutput r = sh(script, opts);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status, (ExitStatus{true, SIGKILL}));
  }
  opts.timeout = 30s;
  RunOutput quick = sh("echo fine", opts);
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(quick.out, "fine\n");
}

TEST_F(ProcessTest, ChildGetsOnlyItsStandardStreams) {
  // A descriptor of ours without close-on-exec must not reach the child.
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  RunOutput r = sh("ls /proc/$$/fd");
  ::close(leaky);
  EXPECT_EQ(r.out, "0\n1\n2\n");
}

TEST_F(ProcessTest, DiscardedStreamsAreTheNullDevice) {
  RunOptions opts;
  opts.capture_stdout = true;
  RunOutput r;
  // cat ends at once because the null device gives end of file; an inherited terminal or open pipe
  // could leave it waiting. Descriptor 2 is checked too because stderr is not captured here.
  ASSERT_EQ(run_and_collect("sh", {"-c", "readlink /proc/$$/fd/0; readlink /proc/$$/fd/2; cat"}, opts, r), 0);
  EXPECT_EQ(r.out, "/dev/null\n/dev/null\n");
  EXPECT_TRUE(r.status.success());
}

TEST_F(ProcessTest, ChildStartsWithDefaultSigpipe) {
  // An ignored signal stays ignored across exec, so ignoring it here first makes the child inherit
  // that unless the spawn resets it.
  ignore_sigpipe();
  RunOutput r = sh("grep SigIgn /proc/$$/status");
  // SIGPIPE is signal 13: bit 12 of the mask, the fourth hex digit from the right.
  auto pos = r.out.find_first_of("0123456789abcdef");
  ASSERT_NE(pos, std::string::npos) << r.out;
  unsigned long long mask = std::stoull(r.out.substr(pos), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << r.out;
}

TEST_F(ProcessTest, PipedStdinRoundTripsThroughReaders) {
  constexpr std::size_t kBytes = 5 * 1024 * 1024;
  constexpr std::size_t kPipeWanted = 1024 * 1024;
  SpawnOptions so;
  so.in = Stdio::Pipe;
  so.out = Stdio::Pipe;
  so.err = Stdio::Pipe;
  so.stdin_pipe_bytes = kPipeWanted;
  Child c;
  ASSERT_EQ(Child::spawn("cat", {}, so, c), 0);
  EXPECT_GE(c.stdin_pipe_bytes(), kPipeWanted);
  PipeReader out, err;
  // Both readers must run before the write: cat echoes as it reads, so with nobody emptying its
  // stdout it would block, stop reading, and leave write_stdin stuck.
  ASSERT_EQ(out.start(c.take_stdout()), 0);
  ASSERT_EQ(err.start(c.take_stderr()), 0);
  std::string data(kBytes, '\0');
  // The first term repeats every 256 bytes; the second shifts the pattern every 2048 bytes, so a
  // lost or swapped block shows up as a difference.
  for (std::size_t i = 0; i < kBytes; ++i) data[i] = static_cast<char>(i * 131 + (i >> 11));
  ASSERT_EQ(c.write_stdin(data.data(), data.size()), 0);
  // cat ends at end of input, so waiting before this close would hang. Later writes must then fail
  // with EBADF.
  c.close_stdin();
  EXPECT_EQ(c.write_stdin("x", 1), EBADF);
  ExitStatus st;
  ASSERT_EQ(c.wait(st), 0);
  EXPECT_TRUE(st.success());
  EXPECT_TRUE(out.join() == data);
  EXPECT_EQ(err.join(), "");
}

TEST_F(ProcessTest, WriteToExitedChildIsEpipe) {
  SpawnOptions so;
  so.in = Stdio::Pipe;
  Child c;
  ASSERT_EQ(Child::spawn("true", {}, so, c), 0);
  ExitStatus st;
  // Waiting first makes sure the pipe's read end is gone. The error has to come back as EPIPE; a
  // SIGPIPE with its default action would end the test process.
  ASSERT_EQ(c.wait(st), 0);
  std::string frame(256 * 1024, 'x');
  EXPECT_EQ(c.write_stdin(frame.data(), frame.size()), EPIPE);
}

TEST_F(ProcessTest, KillGoesThroughTheHandleOnly) {
  SpawnOptions so;
  Child c;
  ASSERT_EQ(Child::spawn("sleep", {"30"}, so, c), 0);
  std::shared_ptr<ProcessHandle> h = c.handle();
  EXPECT_FALSE(h->kill_requested());
  ExitStatus st;
  // A wait that times out must leave the child running and still waitable.
  EXPECT_EQ(h->wait_for(20ms, st), ETIMEDOUT);
  // Another thread kills while the owner waits.
  std::thread killer([h] { EXPECT_EQ(h->kill(), 0); });
  ASSERT_EQ(c.wait(st), 0);
  killer.join();
  EXPECT_EQ(st, (ExitStatus{true, SIGKILL}));
  EXPECT_TRUE(h->kill_requested());
  // Once reaped, the id may belong to someone else: nothing is signalled.
  EXPECT_EQ(h->kill(), ESRCH);

  Child d;
  ASSERT_EQ(Child::spawn("true", {}, so, d), 0);
  ASSERT_EQ(d.wait(st), 0);
  EXPECT_EQ(d.kill(), ESRCH);
  // A kill refused because the child is already reaped does not count as requested, unlike the
  // delivered one above.
  EXPECT_FALSE(d.handle()->kill_requested());
}

TEST_F(ProcessTest, DroppingARunningChildKillsAndReapsIt) {
  SpawnOptions so;
  so.in = Stdio::Pipe;
  so.out = Stdio::Pipe;
  std::shared_ptr<ProcessHandle> h;
  {
    Child c;
    ASSERT_EQ(Child::spawn("sleep", {"30"}, so, c), 0);
    h = c.handle();
    // The move leaves c empty, so at the end of the scope moved alone has a child to kill and
    // reap. The handle outlives both and still gives the stored status.
    Child moved = std::move(c);
    EXPECT_FALSE(c.started());
    EXPECT_EQ(moved.pid(), h->pid());
  }
  ExitStatus st;
  EXPECT_TRUE(h->try_reap(st));
  EXPECT_EQ(st, (ExitStatus{true, SIGKILL}));
}

TEST_F(ProcessTest, KillAllChildrenEndsStartedAndWaitedRunsButNoReapedOne) {
  Child done;
  ASSERT_EQ(Child::spawn("true", {}, SpawnOptions{}, done), 0);
  ExitStatus st;
  ASSERT_EQ(done.wait(st), 0);

  Child started;
  ASSERT_EQ(Child::spawn("sleep", {"30"}, SpawnOptions{}, started), 0);
  RunOutput waited;
  std::atomic<bool> finished{false};
  std::thread runner([&] {
    run_and_collect("sleep", {"30"}, RunOptions{}, waited);
    finished = true;
  });
  // The waited run is tracked once it has started: ask until it has ended.
  const auto started_at = std::chrono::steady_clock::now();
  // One call could come before the other thread has spawned its child, hence the repeats. If the
  // kills never reach it, the loop gives up after 20 s and the sleep ends by itself at 30 s, so
  // the join still returns.
  while (!finished && std::chrono::steady_clock::now() - started_at < 20s) {
    kill_all_children();
    std::this_thread::sleep_for(10ms);
  }
  runner.join();
  ASSERT_EQ(started.wait(st), 0);
  EXPECT_EQ(st, (ExitStatus{true, SIGKILL}));
  EXPECT_EQ(waited.status, (ExitStatus{true, SIGKILL}));
  // The three children are reaped by now, so there is nothing left to count.
  EXPECT_EQ(kill_all_children(), 0u);
}

TEST_F(ProcessTest, DetachedChildOutlivesTheCloseInItsOwnSessionAndIsReaped) {
  test::TempDir dir;
  const std::string fifo = (dir.path() / "go").string();
  const std::string marker = (dir.path() / "marker").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Waits for our word, then records its session: it must still be there
  // after the close's kill of every child.
  ASSERT_EQ(start_detached("/bin/sh", {"-c", "read x < '" + fifo + "'; cut -d' ' -f6 /proc/$$/stat > '" +
                                                 marker + ".tmp'; echo $$ >> '" + marker + ".tmp'; mv '" +
                                                 marker + ".tmp' '" + marker + "'"}),
            0);
  // Zero shows that the detached child is not among those tracked, though it is alive and blocked
  // on the fifo.
  ASSERT_EQ(kill_all_children(), 0u);
  {
    UniqueFd w(::open(fifo.c_str(), O_WRONLY));  // blocks until the child reads
    ASSERT_TRUE(w.valid());
    ASSERT_EQ(::write(w.get(), "\n", 1), 1);
  }
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  std::ifstream in(marker);
  std::string session, pid;
  ASSERT_TRUE(in >> session >> pid) << "the detached child did not finish";
  EXPECT_EQ(session, pid);  // a session of its own
  // The background reaper collects it.
  while (!test::child_processes().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace
}  // namespace vorlux::platform
