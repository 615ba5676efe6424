/*
 * Runs the desktop side of the application on the GTK main thread: it sets up the web context,
 * owns the windows and timers, answers the page's asset requests and hands links to an outside
 * program. Shell::create calls init, which must start the preview listener before the
 * content-security policy can name its port; run then builds the window through start and stays in
 * the main loop until the last window reports its destruction. Page loads come back through the
 * custom scheme to serve. The last two methods give tests asynchronous access to the page, with
 * results delivered through callbacks.
 */
#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <thread>

#include "core/log.h"
#include "platform/process.h"
#include "platform/shell/page_rules.h"
#include "platform/shell/window_impl.h"

namespace vorlux::platform::shell {

namespace {

constexpr const char* kLogTarget = "vorlux_lib::shell";

// Owned by its GLib source: free_timer deletes it when the source ends, whether it fired or was
// removed early.
struct Timer {
  ShellImpl* shell;
  std::function<void()> fn;
  std::vector<guint>* ids;
  guint id = 0;
};

gboolean fire_timer(gpointer data) {
  auto* t = static_cast<Timer*>(data);
  // The id leaves the list before the callback runs, so the list holds pending sources alone and
  // the destructor does not try to remove one that has already ended.
  std::erase(*t->ids, t->id);
  t->fn();
  return G_SOURCE_REMOVE;
}

void free_timer(gpointer data) { delete static_cast<Timer*>(data); }

void finish_not_found(WebKitURISchemeRequest* request) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds its own references to what it still needs, so both local ones are released
  // here.
  g_object_unref(response);
  g_object_unref(empty);
}

}  // namespace

ShellImpl::ShellImpl(ShellConfig config) : config_(std::move(config)) {
  if (!config_.dialogs) config_.dialogs = native_dialogs();
}

ShellImpl::~ShellImpl() {
  // Destroying a GTK window leads back to window_destroyed, which erases the map entry. The loop
  // therefore takes the first entry afresh each time instead of keeping an iterator; an entry
  // without a GTK window is erased directly.
  while (!windows_.empty()) {
    WindowImpl* w = windows_.begin()->second.get();
    if (GtkWindow* gw = w->gtk_window()) {
      gtk_widget_destroy(GTK_WIDGET(gw));  // erases it
    } else {
      windows_.erase(windows_.begin());
    }
  }
  // Removing a source also runs free_timer, so callbacks still pending are deleted without being
  // called.
  for (guint id : std::vector<guint>(timers_)) g_source_remove(id);
  if (context_) g_object_unref(context_);
}

Status ShellImpl::init() {
  // A program name that is already set, by an earlier Shell or by the host program, is left alone,
  // and the program class with it.
  const bool name_program = !config_.app_id.empty() && g_get_prgname() == nullptr;
  if (name_program) g_set_prgname(config_.app_id.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return AppError::system("cannot open the display");
  // After the toolkit's start, which derives a capitalised class of its own.
  if (name_program) gdk_set_program_class(config_.app_id.c_str());
  auto preview = PreviewServer::start(config_.preview_dir);
  if (!preview) return std::move(preview).take_error();
  preview_ = std::move(preview).value();
  // The policy has to name the listener's origin, whose port is known only once it runs.
  csp_ = content_security_policy(preview_->origin());

  const std::string data_dir = config_.website_data_dir.string();
  const std::string cache_dir = (config_.website_data_dir / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  const std::string scheme(kPageScheme);
  // The context keeps `this` as plain callback data without ownership, so the Shell has to outlive
  // the requests made through it.
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Marking the scheme as secure keeps the web view from treating the page as insecure content;
  // the CORS mark lets cross-origin requests to it follow the usual header rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return {};
}

Result<std::unique_ptr<Shell>> Shell::create(ShellConfig config) {
  auto shell = std::make_unique<ShellImpl>(std::move(config));
  VX_TRY_STATUS(shell->init());
  return std::unique_ptr<Shell>(std::move(shell));
}

void ShellImpl::start() {
  if (started_) return;
  // Set before the setup hook runs, so a hook that calls start or run does not create the window
  // twice.
  started_ = true;
  auto window = std::make_unique<WindowImpl>(*this, config_.window);
  WindowImpl* w = window.get();
  // The window enters the map before it is built, so that lookups by label already find it during
  // build and in the setup hook.
  windows_.emplace(config_.window.label, std::move(window));
  w->build(context_);
  if (config_.setup) config_.setup(*this);
}

void ShellImpl::run() {
  start();
  // The setup hook may already have destroyed the window. Nothing would then end the loop, because
  // window_destroyed calls gtk_main_quit only while in_main_loop_ is set.
  if (finished()) return;
  in_main_loop_ = true;
  gtk_main();
  in_main_loop_ = false;
}

ShellWindow* ShellImpl::window(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void ShellImpl::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto* t = new Timer{this, std::move(fn), &timers_};
  // The id is filled in after the source exists. This is in time because the timer fires on this
  // same thread, on a later turn of the main loop.
  t->id = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), &fire_timer, t,
                             &free_timer);
  timers_.push_back(t->id);
}

bool ShellImpl::dispatch(CommandCall call) {
  if (!config_.dispatcher) return false;
  return config_.dispatcher(std::move(call));
}

void ShellImpl::window_event(const std::string& label, WindowEvent event) {
  if (config_.on_window_event) config_.on_window_event(*this, label, event);
}

void ShellImpl::window_destroyed(const std::string& label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Moving the window out keeps the object alive until this function returns, while window(label)
  // already gives null and finished can already be true inside the Destroyed hook. A second report
  // for the same label finds nothing and returns above.
  std::unique_ptr<WindowImpl> gone = std::move(it->second);
  windows_.erase(it);
  window_event(label, WindowEvent::Destroyed);
  if (windows_.empty() && in_main_loop_) gtk_main_quit();
}

Status ShellImpl::open_link(const std::string& url) {
  if (!is_openable_link(url)) return AppError::message("Refused to open the link " + url);
  Child child;
  // A zero result means that the opener was started, not that it opened the link; its exit status
  // is collected below and discarded.
  const int err = Child::spawn(config_.link_opener, {url}, SpawnOptions{}, child);
  if (err != 0) {
    return AppError::system("cannot start " + config_.link_opener + ": " + std::strerror(err));
  }
  // Reaped in the background; the page does not wait for the browser.
  std::thread([c = std::move(child)]() mutable {
    // The wait is needed because an ended child stays behind as a zombie until its parent collects
    // it. The thread owns the Child and touches nothing of the Shell, so it may outlast it.
    ExitStatus status;
    c.wait(status);
  }).detach();
  return {};
}

void ShellImpl::open_link_quietly(const std::string& url) {
  if (const Status s = open_link(url); !s) VX_LOG_WARN(kLogTarget, "[Shell] {}", s.error().display());
}

// ---- Page assets ----------------------------------------------------------

void ShellImpl::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<ShellImpl*>(self)->serve(request);
}

// A foreign origin, an unknown path and an asset that fails to decompress all end in the same 404,
// so every request is finished exactly once.
void ShellImpl::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!uri || !path || !is_page_origin(uri)) return finish_not_found(request);
  const Asset* asset = find_asset(config_.assets, path);
  if (!asset) return finish_not_found(request);
  auto bytes = decompress_asset(*asset);
  if (!bytes) return finish_not_found(request);

  // The web view reads the body after this function has returned, so the text moves to the heap.
  // GBytes owns it from there and deletes it when the stream drops the last reference.
  auto* body = new std::string(std::move(*bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
  g_bytes_unref(gbytes);
  const std::string mime(asset->mime);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", csp_.c_str());
  // Makes the web view go by the declared type instead of guessing one from the content, so the
  // asset's `mime` has to be right for scripts and styles to load.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "vorlux://localhost");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- Test and control helpers ---------------------------------------------

void WindowImpl::run_script(const std::string& body, ScriptDone done) {
  // With no view left, `done` is called at once, before this function returns; otherwise it is
  // called later from the main loop. Callers must cope with both.
  if (!view_) {
    done(AppError::message("the window is gone"));
    return;
  }
  // The C callback can carry one pointer, so the function moves to the heap and the callback takes
  // it back into a unique_ptr. It does not use the window object, which may be gone by then.
  auto* holder = new ScriptDone(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::string text = error ? error->message : "script failed";
          if (error) g_error_free(error);
          (*done)(AppError::message(std::move(text)));
          return;
        }
        // Stays "null" for undefined and also when the value has no JSON form and the conversion
        // returns nothing.
        std::string json = "null";
        if (!jsc_value_is_undefined(value)) {
          if (char* s = jsc_value_to_json(value, 0)) {
            json = s;
            g_free(s);
          }
        }
        g_object_unref(value);
        (*done)(std::move(json));
      },
      holder);
}

void WindowImpl::snapshot(const std::filesystem::path& png, std::function<void(Status)> done) {
  if (!view_) {
    done(AppError::message("the window is gone"));
    return;
  }
  // Carries its own copy of the path, since the caller's reference may have ended when the
  // snapshot is ready.
  struct Job {
    std::filesystem::path png;
    std::function<void(Status)> done;
  };
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          std::string text = error ? error->message : "snapshot failed";
          if (error) g_error_free(error);
          job->done(AppError::message(std::move(text)));
          return;
        }
        // The status is kept so that the surface can be freed before `done` runs; a failed write,
        // for instance into a folder that does not exist, reaches the caller as cairo's message.
        const cairo_status_t st = cairo_surface_write_to_png(surface, job->png.c_str());
        cairo_surface_destroy(surface);
        if (st != CAIRO_STATUS_SUCCESS) {
          job->done(AppError::message(cairo_status_to_string(st)));
        } else {
          job->done(Status{});
        }
      },
      new Job{png, std::move(done)});
}

}  // namespace vorlux::platform::shell
