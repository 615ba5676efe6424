/*
 * Sends the records of all loggers made here through one shared sink, which formats each line and
 * writes it to the log file under its own mutex. Start-up clears oversized files, opens the log
 * and hands the descriptor to the sink, so loggers created earlier begin to reach the file at that
 * moment. A LogCapture hooks into the same sink and sees lines whether or not a file is open.
 */
#include "core/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include "platform/known_folders.h"

namespace vorlux::log {
namespace fs = std::filesystem;
namespace {

constexpr int kFatalExitCode = 101;
// 21 characters; sizeof also counts the closing NUL, hence the -1. It must match the start of the
// pattern in format_log_line, or captured lines are cut in the wrong place.
constexpr std::size_t kStampPrefixLen = sizeof("[YYYY-MM-DD HH:MM:SS ") - 1;

// Formats each record itself and writes it with one write(2) loop, so a line
// is in the file when the call returns and lines of two threads never mix.
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Takes ownership of fd. The lock is the one held during sink_it_, so the old descriptor is not
  // closed in the middle of a write.
  void set_fd(int fd) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  bool has_fd() {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
  }
  void set_capture(std::vector<std::string>* lines) {
    std::lock_guard lock(mutex_);
    capture_ = lines;
  }
  std::vector<std::string> captured() {
    std::lock_guard lock(mutex_);
    return capture_ ? *capture_ : std::vector<std::string>{};
  }

 protected:
  // Called by base_sink with mutex_ held, which is what lets line_ be reused. Calling set_fd or
  // has_fd from here would deadlock.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::time_t t = std::chrono::system_clock::to_time_t(msg.time);
    std::tm local{};
    localtime_r(&t, &local);
    line_.clear();
    format_log_line(line_, msg.level, std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                    std::string_view(msg.payload.data(), msg.payload.size()), local);
    line_.push_back('\n');
    if (capture_) {
      // Drop the "[date time " prefix: tests compare the rest.
      capture_->push_back(line_.substr(kStampPrefixLen));
    }
    if (fd_ < 0) return;
    const char* p = line_.data();
    std::size_t left = line_.size();
    while (left > 0) {
      // write may take only part of the line: 60 of 100 bytes leaves 40 for the next round. EINTR
      // means nothing was written, so the same bytes are tried again.
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Goes to stderr because logging from inside the sink would lock mutex_ a second time.
        std::fprintf(stderr, "Failed to write log line: %s\n", std::strerror(errno));
        return;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  // Nothing is buffered in the process, so there is nothing to flush.
  void flush_() override {}

 private:
  int fd_ = -1;
  std::string line_;
  std::vector<std::string>* capture_ = nullptr;
};

struct Registry {
  std::shared_ptr<LineSink> sink = std::make_shared<LineSink>();
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  std::vector<std::string> capture;
};

Registry& registry() {
  static Registry* r = new Registry();  // lives until _exit; never torn down
  return *r;
}

}  // namespace

std::string_view level_word(Level level) {
  switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err: return "ERROR";
    case spdlog::level::warn: return "WARN";
    case spdlog::level::info: return "INFO";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::trace: return "TRACE";
    default: return "OFF";
  }
}

void format_log_line(std::string& out, Level level, std::string_view target, std::string_view msg,
                     const std::tm& t) {
  fmt::format_to(std::back_inserter(out), "[{:04}-{:02}-{:02} {:02}:{:02}:{:02} {} {}] ", t.tm_year + 1900,
                 t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, level_word(level), target);
  out.append(msg);
}

spdlog::logger& logger(std::string_view target) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(target);
  if (it == r.loggers.end()) {
    auto l = std::make_shared<spdlog::logger>(std::string(target), r.sink);
    l->set_level(spdlog::level::info);
    it = r.loggers.emplace(std::string(target), std::move(l)).first;
  }
  // The reference outlives the lock because entries are not erased; VX_LOG_AT relies on this when
  // it keeps it in a static.
  return *it->second;
}

fs::path log_dir() {
  if (auto local = platform::local_data_dir()) return *local / "vorlux" / "logs";
  return fs::path("logs");
}

bool init_logging_in(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::directory_iterator it(dir, ec);
  // Clean-up comes before the open: deleting vorlux.log afterwards would leave the descriptor
  // writing to a file without a name. If the folder cannot be listed, this step is skipped and the
  // open decides the result.
  if (!ec) {
    for (const auto& entry : it) {
      std::error_code e2;
      if (!fs::is_regular_file(entry.path(), e2)) continue;
      const auto size = entry.file_size(e2);
      if (e2 || size <= kMaxLogFileBytes) continue;
      // remove also returns false when the file is already gone; only a set e2 is a failure.
      if (!fs::remove(entry.path(), e2) && e2) {
        std::fprintf(stderr, "Failed to delete oversized log %s: %s\n", entry.path().c_str(), e2.message().c_str());
      }
    }
  }
  const fs::path file = dir / "vorlux.log";
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  Registry& r = registry();
  // The first file stays in use even if this call names another folder.
  if (r.sink->has_fd()) {  // a logger is already installed: keep it
    ::close(fd);
    return true;
  }
  r.sink->set_fd(fd);
  // Libraries that log through spdlog's default logger land in the same file.
  auto def = std::make_shared<spdlog::logger>("", r.sink);
  def->set_level(spdlog::level::info);
  spdlog::set_default_logger(def);
  return true;
}

void init_logging() {
  const fs::path dir = log_dir();
  if (!init_logging_in(dir)) {
    // Copied before fprintf can change errno.
    const int err = errno;
    std::fprintf(stderr, "Failed to create log file: %s\n", std::strerror(err));
    std::fflush(stderr);
    // _Exit runs no exit handlers and need not flush streams, hence the fflush above.
    std::_Exit(kFatalExitCode);
  }
}

LogCapture::LogCapture() {
  Registry& r = registry();
  // Drops lines left by an earlier capture.
  r.capture.clear();
  r.sink->set_capture(&r.capture);
}
LogCapture::~LogCapture() { registry().sink->set_capture(nullptr); }
std::vector<std::string> LogCapture::lines() const { return registry().sink->captured(); }
bool LogCapture::contains(std::string_view needle) const {
  for (const auto& l : lines())
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace vorlux::log
