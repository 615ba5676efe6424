// Installing an update: download a signed installer from the maker's site,
// verify it, and start it silently as a process of its own.
//
// Blocking; runs on the caller's thread (a blocking-pool thread). Logs
// nothing; every failure is a plain text for the page (AppError kind
// Message), and after a failure nothing is saved and nothing runs.
#pragma once

#include <array>
#include <string_view>

#include "core/result.h"
#include "update/endpoint.h"

namespace vorlux::update {

// The installer's switches for a silent install, in order.
inline constexpr std::array<std::string_view, 4> kInstallerSwitches = {"/VERYSILENT", "/SUPPRESSMSGBOXES",
                                                                       "/NORESTART", "/CLOSEAPPLICATIONS"};

// Installs the installer at `url`, which must be the endpoint's download
// base followed by one installer file name (as `parse_installer_name`
// accepts it; no "/", "\" or control character). In order:
//   1. the endpoint must hold a signing key, and `url` must be such an
//      address: else an error before any request;
//   2. GET "<url>.sig", 64 bytes of Ed25519 signature over the whole file;
//   3. GET the installer into memory, at most the endpoint's installer cap;
//   4. verify the signature with the endpoint's key;
//   5. write it, mode 0700, into a new private folder under the user's
//      cache folder, named as in the address;
//   6. start it with kInstallerSwitches, in a session of its own, standard
//      streams inherited, not waited for.
// The name is percent-encoded in the requests. On success the installer is
// running and its file stays; a failure removes the private folder.
Status download_and_install_update(const UpdateEndpoint& endpoint, std::string_view url);

}  // namespace vorlux::update
