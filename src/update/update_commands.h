// The work of the two update commands, "check_app_update_cmd" and
// "install_app_update", as their replies: the JSON text, or a plain text on
// failure (AppError kind Message: no error-kind prefix). The dispatcher runs
// both on its blocking pool (never an async worker or the main thread: both
// block on the network). Nothing is kept between calls, and several calls
// may run at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "update/endpoint.h"

namespace vorlux::update {

// The check's UpdateInfo as JSON, or its error.
Result<std::string> check_command_reply(const UpdateEndpoint& endpoint);

// The application's request to end its event loop with an exit code; it
// only hands the request over and returns.
using ExitRequest = std::function<void(int exit_code)>;

// Installs from `download_url`; on success asks `request_exit` for exit
// code 0 and only then returns the reply "null". On failure the install's
// error text, no exit request, and the program keeps running.
Result<std::string> install_command_reply(const UpdateEndpoint& endpoint, std::string_view download_url,
                                          const ExitRequest& request_exit);

}  // namespace vorlux::update
