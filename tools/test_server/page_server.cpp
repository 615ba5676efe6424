/*
 * Serves the page and its script interface from a libmicrohttpd daemon that gives each connection
 * its own thread. The request callback gathers a body over several calls, then hands it to a
 * router that checks Host and token and picks a handler by name. Commands block their thread until
 * the dispatcher's reply arrives through a future. Window events go the other way: a control
 * request appends a frame to the queue of each open stream, and the stream's own thread wakes and
 * writes it. The recorded calls, scripted answers and stream queues are shared between these
 * threads under one mutex, while a second one serializes the dispatcher.
 */
#include "page_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <set>

#include "platform/shell/page_messages.h"
#include "platform/shell/page_rules.h"
#include "platform/shell/page_script.h"
#include "platform/shell/preview_server.h"

namespace vorlux::tools {

namespace {

using nlohmann::json;
namespace shell = platform::shell;

// 64 MiB, or 67,108,864 bytes. A body of exactly this size is still accepted.
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;
// Longest wait of an idle event stream before it writes a comment frame instead of an event.
constexpr auto kKeepAlive = std::chrono::seconds(10);

// Template that serve_asset fills in for each request. The text put at @LISTENERS@ has to define
// `on` and `emit`, which the rest of the script uses. Undefined arguments are replaced before
// posting because JSON.stringify drops undefined members. encodePath escapes each segment but
// keeps the slashes, so "a b/c#d" becomes "a%20b/c%23d".
constexpr std::string_view kShellScript = R"JS((() => {
  'use strict';
  if (window.vorluxShell) return;
  const base = @BASE@;
  const previewBase = @PREVIEW@;
  const post = (path, body) =>
    fetch(base + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
      .then((r) => r.json())
      .then((envelope) => (envelope.ok ? envelope.value : Promise.reject(envelope.error)));
@LISTENERS@
  const events = new EventSource(base + '__events');
  events.onmessage = (m) => {
    const { event, payload } = JSON.parse(m.data);
    emit(event, payload);
  };
  const encodePath = (path) => String(path).split('/').map(encodeURIComponent).join('/');
  const shell = {
    call: (name, args) => post('__call', { name, args: args === undefined ? {} : args }),
    fileUrl: (path) => { const p = String(path); return previewBase + (p.startsWith('/') ? '' : '/') + encodePath(p); },
    openDialog: (options) => post('__dialog', { options: options === undefined ? null : options }),
    on,
    openLink: (url) => post('__link', { url: String(url) }),
  };
  Object.defineProperty(window, 'vorluxShell', { value: Object.freeze(shell), enumerable: true });
  window.close = () => { post('__close', {}).catch(() => {}); };
})();
)JS";

// Upload state of one HTTP request, kept in the daemon's per-request pointer from the first
// on_request call until on_completed deletes it.
struct Request {
  std::string body;
  bool too_big = false;
};

// One page's event stream.
struct EventClient {
  // Complete frames waiting to be written, oldest first. Guarded by Impl::mu.
  std::deque<std::string> queue;
  bool gone = false;
};

// Moves the body into a heap string that the response owns, since the daemon sends it after this
// function has returned. Queueing takes its own reference to the response, so MHD_destroy_response
// only drops ours, and the free callback deletes the string once the last reference is gone.
MHD_Result send(MHD_Connection* c, unsigned status, std::string body, const char* type) {
  auto* copy = new std::string(std::move(body));
  MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
      copy->size(), copy->data(), [](void* p) { delete static_cast<std::string*>(p); }, copy);
  if (!r) return MHD_NO;
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  const MHD_Result q = MHD_queue_response(c, status, r);
  MHD_destroy_response(r);
  return q;
}

MHD_Result not_found(MHD_Connection* c) { return send(c, MHD_HTTP_NOT_FOUND, "", "text/plain"); }

// Failures also travel with status 200; the page's script tells them apart by the envelope's `ok`
// member.
MHD_Result send_envelope(MHD_Connection* c, const std::string& envelope) {
  return send(c, MHD_HTTP_OK, envelope, "application/json");
}

}  // namespace

// State shared by the connection threads. The daemon holds this object's address, so it must stay
// in place until the daemon has stopped.
struct PageServer::Impl {
  std::span<const shell::Asset> assets;
  shell::Dispatcher dispatcher;
  std::mutex dispatch_mu;  // one call at a time, as on an event loop
  std::string preview_origin;
  std::string preview_token;
  std::string token;
  std::string host;
  std::string csp;
  std::uint16_t port = 0;
  MHD_Daemon* daemon = nullptr;

  // Guards the clients with their queues, the scripted answers and the records below. It is
  // separate from dispatch_mu, so a running command does not hold up events or state queries.
  std::mutex mu;
  std::condition_variable cv;
  // Open streams. Each entry is shared with the Stream object of its response, which removes it
  // when the response is freed.
  std::set<std::shared_ptr<EventClient>> clients;
  std::deque<json> dialog_answers;
  json dialogs = json::array();
  json links = json::array();
  int closes = 0;

  MHD_Result answer(MHD_Connection* c, std::string_view path, const char* method, const std::string& body);
  MHD_Result serve_asset(MHD_Connection* c, std::string_view name);
  std::string call(const json& message);
  std::string dialog(const json& message);
  std::string link(const json& message);
  MHD_Result events(MHD_Connection* c);
  void emit(const json& message);
};

// Turns the callback-style dispatcher into a blocking call: the reply handler fulfils a promise
// and this thread waits on its future. A message that is no object, or has no string `name`, gets
// an error envelope without reaching the dispatcher.
std::string PageServer::Impl::call(const json& message) {
  const auto name = message.find("name");
  if (!message.is_object() || name == message.end() || !name->is_string()) {
    return shell::error_envelope("Invalid shell message: no command name");
  }
  const auto args = message.find("args");
  // Shared because std::promise cannot be copied, and because the reply may come from another
  // thread after the dispatcher has returned. It can be fulfilled once only; a second set_value
  // throws.
  auto promise = std::make_shared<std::promise<std::string>>();
  std::future<std::string> answer = promise->get_future();
  ReplyHandle reply([promise](bool ok, std::string payload) {
    promise->set_value(ok ? shell::ok_envelope(payload) : shell::error_envelope(payload));
  });
  reply.set_fallback(shell::command_not_found_text(name->get<std::string>()));
  // Missing `args` become an empty object, the same default as in the page's script. The reply is
  // moved away here, so its fallback has to be set before.
  CommandCall c{name->get<std::string>(), args == message.end() ? json::object() : *args, std::move(reply)};
  {
    // Held only while the dispatcher itself runs, not while waiting for the reply below, so a
    // command that answers later does not block the next one.
    std::lock_guard lock(dispatch_mu);
    if (dispatcher) {
      dispatcher(std::move(c));
    }
  }
  return answer.get();  // no time-out, as in the window
}

// Rejected options are neither recorded nor use up an answer. With the answers ["/a", null] the
// first dialog yields "/a" and the second null; from then on the queue is empty and each further
// dialog yields null too.
std::string PageServer::Impl::dialog(const json& message) {
  const json options = message.is_object() ? message.value("options", json()) : json();
  auto parsed = shell::parse_dialog_options(options);
  if (!parsed) return shell::error_envelope(parsed.error().display());
  std::lock_guard lock(mu);
  dialogs.push_back(options);
  json next = nullptr;
  if (!dialog_answers.empty()) {
    next = std::move(dialog_answers.front());
    dialog_answers.pop_front();
  }
  return shell::ok_envelope(next.dump());
}

// A refused link returns an error envelope and leaves no record, so `links` holds accepted URLs
// only.
std::string PageServer::Impl::link(const json& message) {
  const std::string url = message.is_object() ? message.value("url", "") : "";
  if (!shell::is_openable_link(url)) return shell::error_envelope("Refused to open the link " + url);
  std::lock_guard lock(mu);
  links.push_back(url);
  return shell::ok_envelope("null");
}

// Passes on only `event` and `payload`, with "" and {} as defaults. The dump has no indentation
// and escapes line breaks inside strings, which keeps the frame to a single data line ended by a
// blank one. Invalid UTF-8 is replaced instead of throwing. Streams opened later do not see the
// event.
void PageServer::Impl::emit(const json& message) {
  const std::string data = json{{"event", message.value("event", "")},
                                {"payload", message.value("payload", json::object())}}
                               .dump(-1, ' ', true, json::error_handler_t::replace);
  std::lock_guard lock(mu);
  for (const auto& client : clients) client->queue.push_back("data: " + data + "\n\n");
  cv.notify_all();
}

// Opens an endless response fed by a callback. The client is registered before the response is
// queued, so an event emitted in between is kept for it.
MHD_Result PageServer::Impl::events(MHD_Connection* c) {
  auto client = std::make_shared<EventClient>();
  {
    std::lock_guard lock(mu);
    clients.insert(client);
  }
  struct Stream {
    Impl* impl;
    std::shared_ptr<EventClient> client;
    // Sent at once as a comment frame, so the first read does not wait for an event.
    std::string pending = ": open\n\n";
  };
  auto* stream = new Stream{this, client};
  // The unknown size keeps the response open, and the reader never reports an end. It runs on the
  // connection's own thread, so its waiting delays no other page.
  MHD_Response* r = MHD_create_response_from_callback(
      MHD_SIZE_UNKNOWN, 4096,
      [](void* cls, uint64_t, char* buf, size_t max) -> ssize_t {
        auto* s = static_cast<Stream*>(cls);
        // A new frame is fetched only when the last one is fully written. With room for 4096
        // bytes, a frame of 10000 goes out as 4096, 4096 and 1808.
        if (s->pending.empty()) {
          std::unique_lock lock(s->impl->mu);
          // The wait releases the mutex, so emit can fill the queue meanwhile. The predicate
          // returns at once for frames already queued and ignores wake-ups meant for other
          // clients.
          s->impl->cv.wait_for(lock, kKeepAlive, [&] { return !s->client->queue.empty(); });
          if (s->client->queue.empty()) {
            s->pending = ": keep-alive\n\n";
          } else {
            s->pending = std::move(s->client->queue.front());
            s->client->queue.pop_front();
          }
        }
        const size_t n = std::min(max, s->pending.size());
        std::memcpy(buf, s->pending.data(), n);
        s->pending.erase(0, n);
        return static_cast<ssize_t>(n);
      },
      stream,
      [](void* cls) {
        // Runs when the daemon frees the response. Removing the client first stops emit from
        // filling a queue nobody reads and lowers the `event_streams` count.
        auto* s = static_cast<Stream*>(cls);
        {
          std::lock_guard lock(s->impl->mu);
          s->impl->clients.erase(s->client);
        }
        delete s;
      });
  if (!r) return MHD_NO;
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
  MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  const MHD_Result q = MHD_queue_response(c, MHD_HTTP_OK, r);
  MHD_destroy_response(r);
  return q;
}

MHD_Result PageServer::Impl::serve_asset(MHD_Connection* c, std::string_view name) {
  if (name == "__shell.js") {
    std::string script(kShellScript);
    // Replaces the first occurrence of a placeholder with the value as a quoted JSON string, which
    // is also a valid script literal: token "abc" makes @BASE@ into "/abc/" with its quotes. A
    // placeholder missing from the template would make replace throw.
    auto put = [&](std::string_view key, const std::string& value) {
      script.replace(script.find(key), key.size(), json(value).dump());
    };
    // 11 is the length of "@LISTENERS@". This text goes in raw, since it is code and not a string
    // value.
    script.replace(script.find("@LISTENERS@"), 11, shell::page_listener_script());
    put("@BASE@", "/" + token + "/");
    put("@PREVIEW@", preview_origin + "/" + preview_token);
    return send(c, MHD_HTTP_OK, std::move(script), "text/javascript; charset=utf-8");
  }
  // Asset paths start with a slash, so "app.js" is looked up as "/app.js". An empty name, from the
  // bare base URL, means the index page.
  const shell::Asset* asset = shell::find_asset(assets, "/" + std::string(name.empty() ? "index.html" : name));
  if (!asset) return not_found(c);
  auto bytes = shell::decompress_asset(*asset);
  if (!bytes) return not_found(c);
  if (asset->path == "/index.html") {
    // The interface script runs before any script of the page.
    constexpr std::string_view kTag = "<script src=\"__shell.js\"></script>";
    const auto head = bytes->find("<head>");
    // 6 is the length of "<head>", so the tag lands right behind it. Without that exact text it
    // goes to the very start of the document.
    bytes->insert(head == std::string::npos ? 0 : head + 6, kTag);
  }
  auto* copy = new std::string(std::move(*bytes));
  MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
      copy->size(), copy->data(), [](void* p) { delete static_cast<std::string*>(p); }, copy);
  if (!r) return MHD_NO;
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, std::string(asset->mime).c_str());
  MHD_add_response_header(r, "Content-Security-Policy", csp.c_str());
  const MHD_Result q = MHD_queue_response(c, MHD_HTTP_OK, r);
  MHD_destroy_response(r);
  return q;
}

// Routes a complete request. Host and token are checked before the method or name is looked at, so
// a request failing either gets the same 404 whatever it asked for.
MHD_Result PageServer::Impl::answer(MHD_Connection* c, std::string_view path, const char* method,
                                    const std::string& body) {
  const char* host_header = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
  if (!host_header || host != host_header) return not_found(c);
  const std::string prefix = "/" + token + "/";
  if (path.substr(0, prefix.size()) != prefix) return not_found(c);
  const std::string_view name = path.substr(prefix.size());
  const bool post = std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
  if (!post) {
    // Methods other than GET and POST, HEAD included, get 405 here.
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0) return send(c, MHD_HTTP_METHOD_NOT_ALLOWED, "", "text/plain");
    if (name == "__events") return events(c);
    if (name == "__control/state") {
      std::lock_guard lock(mu);
      return send(c, MHD_HTTP_OK, json{{"links", links},
                                                  {"dialogs", dialogs},
                                                  {"closes", closes},
                                                  {"event_streams", clients.size()}}
                                                 .dump(),
                  "application/json");
    }
    return serve_asset(c, name);
  }
  // Parsing does not throw; bad or empty input yields a discarded value. That is not an object, so
  // the handlers below need no separate check, and __close ignores the body altogether.
  const json message = json::parse(body, nullptr, false);
  if (name == "__call") {
    if (message.is_discarded()) return send_envelope(c, shell::error_envelope("Invalid shell message: not JSON"));
    return send_envelope(c, call(message));
  }
  if (name == "__dialog") return send_envelope(c, dialog(message));
  if (name == "__link") return send_envelope(c, link(message));
  if (name == "__close") {
    std::lock_guard lock(mu);
    ++closes;
    return send_envelope(c, shell::ok_envelope("null"));
  }
  if (name == "__control/emit" && message.is_object()) {
    emit(message);
    return send_envelope(c, shell::ok_envelope("null"));
  }
  if (name == "__control/dialog" && message.is_object() && message.value("answers", json()).is_array()) {
    std::lock_guard lock(mu);
    // Replaces answers left over from an earlier call instead of adding to them.
    dialog_answers.assign(message["answers"].begin(), message["answers"].end());
    return send_envelope(c, shell::ok_envelope("null"));
  }
  return not_found(c);
}

namespace {

// The daemon calls this repeatedly for one request: first with no state, then for each piece of
// the body, and last with an upload size of 0, when the answer is made. Setting the size to 0
// marks a piece as consumed.
MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                      const char* upload, size_t* upload_size, void** con_cls) {
  auto* impl = static_cast<PageServer::Impl*>(cls);
  if (*con_cls == nullptr) {
    *con_cls = new Request();
    return MHD_YES;
  }
  auto* req = static_cast<Request*>(*con_cls);
  if (*upload_size != 0) {
    // Checked before appending, so the stored body never exceeds the limit. An oversized upload is
    // still read to its end, and the 413 follows on the last call.
    if (req->body.size() + *upload_size > kMaxBody) {
      req->too_big = true;
    } else {
      req->body.append(upload, *upload_size);
    }
    *upload_size = 0;
    return MHD_YES;
  }
  if (req->too_big) return send(c, 413, "", "text/plain");
  return impl->answer(c, url, method, req->body);
}

// Runs when a request ends, also when it was cut short, and frees what on_request allocated.
void on_completed(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
  delete static_cast<Request*>(*con_cls);
  *con_cls = nullptr;
}

}  // namespace

// Every early return destroys `server`, whose destructor stops the daemon if it was already
// started.
Result<std::unique_ptr<PageServer>> PageServer::start(std::span<const shell::Asset> assets,
                                                      shell::Dispatcher dispatcher, std::string preview_origin,
                                                      std::string preview_token) {
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<PageServer> server(new PageServer());
  server->impl_ = std::make_unique<Impl>();
  Impl& impl = *server->impl_;
  impl.assets = assets;
  impl.dispatcher = std::move(dispatcher);
  impl.preview_origin = std::move(preview_origin);
  impl.preview_token = std::move(preview_token);
  impl.token = shell::random_url_token();
  impl.csp = shell::content_security_policy(impl.preview_origin);
  if (impl.token.empty()) return AppError::system("no random bytes for the token");
  // The port stays 0, which lets the system choose a free one; it is read back from the daemon
  // below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // One thread per connection is required: call and the event reader both block, and would
  // otherwise hold up all other requests.
  impl.daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION, 0, nullptr,
                                 nullptr, &on_request, &impl, MHD_OPTION_SOCK_ADDR,
                                 reinterpret_cast<sockaddr*>(&addr), MHD_OPTION_NOTIFY_COMPLETED, &on_completed,
                                 nullptr, MHD_OPTION_END);
  if (!impl.daemon) return AppError::system("cannot start the page server");
  const MHD_DaemonInfo* info = MHD_get_daemon_info(impl.daemon, MHD_DAEMON_INFO_BIND_PORT);
  if (!info || info->port == 0) return AppError::system("the page server has no port");
  impl.port = info->port;
  impl.host = "127.0.0.1:" + std::to_string(impl.port);
  return server;
}

PageServer::~PageServer() {
  if (impl_ && impl_->daemon) {
    {
      std::lock_guard lock(impl_->mu);
      impl_->cv.notify_all();
    }
    // Must finish before impl_ is destroyed, because handlers and the streams' free callbacks
    // still use its mutex and client set.
    MHD_stop_daemon(impl_->daemon);
  }
}

std::uint16_t PageServer::port() const { return impl_->port; }
const std::string& PageServer::token() const { return impl_->token; }
std::string PageServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + impl_->token + "/";
}

}  // namespace vorlux::tools
