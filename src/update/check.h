// The update check: fetch the maker's version manifest, read it in its
// object, array or plain-text form, and choose the newest installer.
//
// Blocking; runs on the caller's thread (a blocking-pool thread, never an
// async worker or the main thread). Keeps nothing between calls: every call
// fetches again, and calls may run at the same time. Logs nothing; every
// failure is a plain text for the page (AppError kind Message).
#pragma once

#include <string_view>

#include "core/result.h"
#include "update/endpoint.h"
#include "update/update_info.h"

#ifndef VORLUX_VERSION
#error "VORLUX_VERSION is the program's version, set by the build from ui/page/version.js"
#endif

namespace vorlux::update {

// The program's version, the one the page shows and a manifest's versions
// are compared with.
inline constexpr std::string_view kCurrentVersion = VORLUX_VERSION;
inline constexpr std::string_view kVersionInfoNotFound = "Mirel SWF to Video Converter version info not found";
inline constexpr std::string_view kUpdatesNotConfigured = "Update checks are not configured in this build";

// A build that names no update site (`configured` false) answers the
// not-configured text at once, asking nothing. Otherwise: GET the manifest
// (the endpoint's time-out for the whole exchange, its body cap, https only
// unless the endpoint allows http, redirects only to the same scheme, host
// and port), then `read_manifest`. Errors:
//   kUpdatesNotConfigured,
//   "Failed to create HTTP client: {}", "Failed to fetch version info: {}",
//   "Version server returned HTTP {}", "Failed to read version info: {}",
//   and those of read_manifest.
Result<UpdateInfo> check_app_update(const UpdateEndpoint& endpoint);

// Reads a manifest's text (UTF-8) and builds the result, with download
// addresses below `download_base`; the not-found error when no form names
// an installer or a version.
Result<UpdateInfo> read_manifest(std::string_view text, std::string_view download_base);

}  // namespace vorlux::update
