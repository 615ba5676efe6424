// Fetching the manifest.
#include "update/check.h"

#include <fmt/format.h>

#include "platform/http/http_client.h"

namespace vorlux::update {

namespace http = platform::http;

Result<UpdateInfo> check_app_update(const UpdateEndpoint& endpoint) {
  if (!endpoint.configured) return AppError::message(std::string(kUpdatesNotConfigured));
  http::Request req;
  req.url = endpoint.manifest_url;
  req.timeout = endpoint.check_timeout;
  req.redirects = http::RedirectPolicy::SameOrigin;
  req.https_only = !endpoint.allow_http;
  req.ca_file = endpoint.ca_file;
  req.max_body_bytes = endpoint.max_manifest_bytes;

  std::string body;
  // An outcome can hold a response, an error, or both: no response means the request itself
  // failed, and a response with an error means its body could not be read in full.
  http::Outcome out = http::get_to_memory(req, body);
  if (!out.response) {
    const http::Error& err = *out.error;
    const char* format =
        err.kind == http::ErrorKind::Client ? "Failed to create HTTP client: {}" : "Failed to fetch version info: {}";
    return AppError::message(fmt::format(fmt::runtime(format), err.description()));
  }
  // The status is judged before the body error, so a refused request is reported by its HTTP
  // status even if its body failed too.
  if (!out.response->success()) {
    return AppError::message(fmt::format("Version server returned HTTP {}", http::status_text(out.response->status)));
  }
  if (out.error) return AppError::message(fmt::format("Failed to read version info: {}", out.error->description()));
  std::string text = http::body_text(body, out.response->content_type);
  // The raw body is released here, so that it and the converted text are not both held while the
  // manifest is read.
  body.clear();
  body.shrink_to_fit();
  return read_manifest(text, endpoint.download_base);
}

}  // namespace vorlux::update
