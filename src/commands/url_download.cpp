/*
 * Fetches one SWF over HTTP and leaves it in the download folder under a randomly prefixed name.
 * The HTTP client pushes the body piece by piece into a BodyWriter, which counts bytes, checks the
 * signature and writes the part file. When the transfer has ended, the outcome is sorted into
 * errors first, and only a clean outcome reaches finish(), which renames the file. Any earlier
 * return leaves the cleanup to the writer's destructor.
 */
#include "commands/url_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include <curl/curl.h>

#include "commands/dispatch.h"
#include "commands/import.h"
#include "core/log.h"
#include "core/uuid.h"
#include "platform/http/http_client.h"
#include "platform/known_folders.h"

namespace vorlux::commands {

namespace fs = std::filesystem;
namespace http = platform::http;

namespace {

constexpr std::string_view kUserAgent = "MirelVorluxConverter/1.0";
constexpr int kMaxRedirects = 10;
constexpr std::size_t kSignatureBytes = 3;
constexpr std::size_t kPrefixChars = 8;
constexpr mode_t kFileMode = 0600;
constexpr std::string_view kPartSuffix = ".part";
constexpr std::uint64_t kMiB = 1024 * 1024;
// The client refuses a body this much past the cap, by its announced
// length; bytes read are checked here first, since no piece handed to the
// sink is longer than this.
constexpr std::uint64_t kClientSlack = CURL_MAX_WRITE_SIZE;

AppError too_large(std::uint64_t cap) {
  // Whole MiB by integer division: 536870912 bytes gives 512, and a cap that is not a multiple of
  // a MiB is rounded down in the text.
  return AppError::job(fmt::format("Failed to read download body: file larger than {} MiB", cap / kMiB));
}

bool is_swf_signature(std::string_view head) {
  // The size test comes first because the three indexed reads need at least three characters.
  return head.size() >= kSignatureBytes && (head[0] == 'F' || head[0] == 'C' || head[0] == 'Z') && head[1] == 'W' &&
         head[2] == 'S';
}

// The saved file's name: the URL's last segment when it names an SWF file,
// else a random one, made safe and given a random prefix.
std::string saved_name(std::string_view url) {
  const std::size_t slash = url.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? url : url.substr(slash + 1);
  std::string name = url_file_name(segment).value_or(new_uuid_v4() + ".swf");
  // The prefix is the first eight hex digits of a fresh UUID, so two downloads of movie.swf
  // normally get different names and do not replace each other.
  return new_uuid_v4().substr(0, kPrefixChars) + "_" + safe_file_name(name);
}

// The body on its way to disk: the first bytes are held until the signature
// can be checked, then the part file is made and everything goes there.
class BodyWriter {
 public:
  BodyWriter(fs::path folder, std::string name, std::uint64_t cap)
      : folder_(std::move(folder)), name_(std::move(name)), cap_(cap) {}
  ~BodyWriter() { discard(); }
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;

  // Returning false tells the client to stop, with the reason kept in failure_. A negative fd_
  // means that the signature is still pending. If the pieces are "F", "W" and "S" plus data, the
  // first two are only held; the third completes the signature, opens the part file and writes all
  // held bytes at once. Later pieces go straight to disk.
  bool take(std::string_view bytes) {
    total_ += bytes.size();
    // Counted before anything is held or written, so bytes past the cap do not reach the disk. A
    // body of exactly cap_ bytes is accepted.
    if (total_ > cap_) {
      failure_ = too_large(cap_);
      return false;
    }
    if (fd_ < 0) {
      head_.append(bytes);
      if (head_.size() < kSignatureBytes) return true;
      if (!is_swf_signature(head_)) {
        failure_ = not_swf();
        return false;
      }
      if (!open_part()) return false;
      const std::string held = std::move(head_);
      return write_all(held);
    }
    return write_all(bytes);
  }

  // After the whole body: checks what was not yet checked and moves the
  // part file to its name.
  Result<fs::path> finish() {
    // No part file was opened, as with an empty body or one of two bytes, so there is nothing to
    // flush or rename.
    if (fd_ < 0) {
      if (head_.size() < kSignatureBytes) return AppError::job("Downloaded file is too small to be a SWF");
      return not_swf();
    }
    // The data is flushed before the rename, so the final name does not appear ahead of the
    // contents it stands for.
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
      fd_ = -1;
      return AppError::io_errno(errno);
    }
    fd_ = -1;
    const fs::path target = folder_ / name_;
    if (::rename(part_path().c_str(), target.c_str()) != 0) return AppError::io_errno(errno);
    // From here on the destructor leaves the disk alone; if the rename failed, the flag stays
    // false and the part file is removed.
    renamed_ = true;
    return target;
  }

  std::optional<AppError> take_failure() { return std::exchange(failure_, std::nullopt); }
  std::uint64_t total() const { return total_; }

 private:
  static AppError not_swf() {
    return AppError::job("Downloaded content is not a valid SWF (expected FWS/CWS/ZWS header)");
  }
  // Creating, renaming and removing all rebuild the path here, so folder_ and name_ must not
  // change once the part file exists.
  fs::path part_path() const { return folder_ / (name_ + std::string(kPartSuffix)); }

  bool open_part() {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) {
      failure_ = AppError::io(ec);
      return false;
    }
    fd_ = ::open(part_path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd_ < 0) {
      failure_ = AppError::io_errno(errno);
      return false;
    }
    // Set only after a successful exclusive create. If the name was already taken, the flag stays
    // false and discard() does not delete a file that this writer did not make.
    created_ = true;
    return true;
  }

  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        failure_ = AppError::io_errno(errno);
        return false;
      }
      // A write may accept fewer bytes than offered: if 4096 of 16384 are taken, the loop goes on
      // with the remaining 12288.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (created_ && !renamed_) ::unlink(part_path().c_str());
  }

  fs::path folder_;
  std::string name_;
  std::string head_;
  int fd_ = -1;
  bool created_ = false;
  bool renamed_ = false;
  std::uint64_t cap_;
  std::uint64_t total_ = 0;
  std::optional<AppError> failure_;
};

AppError transfer_error(const http::Error& e) {
  switch (e.kind) {
    case http::ErrorKind::Client: return AppError::job("HTTP client error: " + e.description());
    case http::ErrorKind::Builder:
    case http::ErrorKind::Send:
    case http::ErrorKind::Redirect: return AppError::job("Download failed: " + e.description());
    case http::ErrorKind::Body:
    case http::ErrorKind::BodyTimeout:
    case http::ErrorKind::Sink: break;
  }
  return AppError::job("Failed to read download body: " + e.description());
}

}  // namespace

fs::path download_folder() {
  const fs::path base = platform::local_data_dir().value_or(fs::temp_directory_path());
  return base / "mirelvorluxconverter" / "downloads";
}

Result<fs::path> download_swf_from_url(const std::string& url, const DownloadOptions& options) {
  http::Request request;
  request.url = url;
  request.timeout = options.timeout;
  request.redirects = http::RedirectPolicy::AnyHttp;
  request.max_redirects = kMaxRedirects;
  request.user_agent = std::string(kUserAgent);
  // The limit lies above the writer's own cap, so a body that grows too long while being read is
  // refused by take() with the text that names the cap.
  request.max_body_bytes = options.max_bytes + kClientSlack;

  BodyWriter writer(options.folder.value_or(download_folder()), saved_name(url), options.max_bytes);
  const http::Outcome outcome = http::get(request, [&writer](std::string_view bytes) { return writer.take(bytes); });

  if (outcome.error && !outcome.response) return transfer_error(*outcome.error);
  // Tested before the body error, so when an error page was also refused as not being an SWF, the
  // user still sees the HTTP status.
  if (!outcome.response->success()) {
    return AppError::job("Download failed with HTTP " + http::status_text(outcome.response->status));
  }
  if (outcome.error) {
    // The writer's reason comes first because it is more exact than the client's report that the
    // sink stopped.
    if (auto own = writer.take_failure()) return *own;
    const auto& announced = outcome.response->content_length;
    // A body refused by its announced length gets the same text as one that ran over the cap while
    // being read.
    if (outcome.error->kind == http::ErrorKind::Body && announced && *announced > options.max_bytes) {
      return too_large(options.max_bytes);
    }
    return transfer_error(*outcome.error);
  }
  const fs::path saved = VX_TRY(writer.finish());
  VX_LOG_INFO(kLogTargetCommands, "[URL Import] Saved {} bytes -> {}", writer.total(), saved.string());
  return saved;
}

}  // namespace vorlux::commands
