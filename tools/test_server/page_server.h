// The front end and the page interface over plain HTTP on 127.0.0.1, for
// browser tests: the same assets, a `window.vorluxShell` that reaches the
// real dispatcher through fetch(), window events that the test sends in,
// scripted answers of the open dialog, and a record of links and closes.
//
// Every URL begins with a random token: "/<token>/index.html". Under it:
//   GET  <asset>                 the embedded front end (index.html loads
//                                the interface script first)
//   GET  __shell.js              the page interface
//   POST __call {name, args}     a command; answers the envelope
//                                {"ok":true,"value":V} or {"ok":false,"error":T}
//   POST __dialog {options}      the next scripted open-dialog answer
//   POST __link {url}            recorded when the link rule allows it
//   POST __close                 recorded (window.close())
//   GET  __events                server-sent window events
//   POST __control/emit {event, payload}   sends a window event to every page
//   POST __control/dialog {answers: [...]} the next open-dialog answers
//   GET  __control/state         {links, dialogs, closes, event_streams}
//                                (event_streams: open __events streams)
// Anything else, a wrong token or a wrong Host answers 404.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/result.h"
#include "platform/shell/assets.h"
#include "platform/shell/shell.h"

namespace vorlux::tools {

class PageServer {
 public:
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // `dispatcher` is called one call at a time; `preview_origin` and
  // `preview_token` are those of the listener that serves fileUrl().
  static Result<std::unique_ptr<PageServer>> start(std::span<const platform::shell::Asset> assets,
                                                   platform::shell::Dispatcher dispatcher,
                                                   std::string preview_origin,
                                                   std::string preview_token);

  std::uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:<port>/<token>/"
  std::string base_url() const;

  struct Impl;

 private:
  PageServer() = default;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlux::tools
