/*
 * Runs one GTK window around a WebKit view and carries traffic between its page and the shell.
 * `build` creates the widgets and connects the signals; until it has run, and again after
 * `on_destroy`, `window_` and `view_` are null and the public calls do little or nothing. A page
 * message goes from `on_message` through parsing to the `handle` overload for its type, and its
 * answer returns through a `PendingReply`. Answers may come late, so they check the shared
 * `WindowLife` and the page generation first. Both ways of closing end in `on_destroy`, which cuts
 * the callbacks loose before the shell drops the window.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>

#include "core/log.h"
#include "core/utf8.h"
#include "platform/process.h"
#include "platform/shell/page_rules.h"
#include "platform/shell/page_script.h"
#include "platform/shell/preview_server.h"
#include "platform/shell/window_impl.h"

namespace vorlux::platform::shell {

namespace {

constexpr const char* kLogTarget = "vorlux_lib::shell";
constexpr const char* kUriListTarget = "text/uri-list";

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string(kUriListTarget); }

bool offers_uri_list(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    // Atoms are interned, so equal names give equal values and no string needs comparing.
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  }
  return false;
}

}  // namespace

// ---- Pending replies -------------------------------------------------------

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context,
                           std::weak_ptr<WindowLife> life, std::uint64_t generation)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))),
      life_(std::move(life)),
      generation_(generation) {}

// Both members are emptied before anything else, so a second call finds no reply and returns. A
// request taken at generation 3 is answered only while the window lives and still counts 3; after
// the next page commits, the envelope is dropped.
void PendingReply::deliver(const std::string& envelope) {
  WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
  JSCContext* context = std::exchange(context_, nullptr);
  if (!reply) return;
  const auto life = life_.lock();
  if (life && life->window && life->window->generation() == generation_) {
    JSCValue* value = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
  // Reached whether or not the answer was sent, to give back the two references taken in the
  // constructor.
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

// ---- Window ----------------------------------------------------------------

WindowImpl::WindowImpl(ShellImpl& shell, const WindowConfig& config)
    : shell_(shell), config_(config), life_(std::make_shared<Life>()) {
  life_->window = this;
}

// A callback may hold a locked `Life` longer than this object exists, so the pointer inside it has
// to be cleared here too.
WindowImpl::~WindowImpl() { life_->window = nullptr; }

void WindowImpl::build(WebKitWebContext* context) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_default_size(window_, config_.width, config_.height);
  GdkGeometry hints{};
  // Only the minimum fields are filled in; GDK_HINT_MIN_SIZE below tells GTK to read no others.
  hints.min_width = config_.min_width;
  hints.min_height = config_.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, TRUE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The script carries the preview listener's origin and token, so that listener must exist before
  // a window is built. Injection at document start puts the interface in place before the page's
  // own scripts run, and only in the top frame.
  const std::string script = page_interface_script(shell_.preview().origin(), shell_.preview().token());
  WebKitUserScript* user_script = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, kMessageHandlerName, nullptr);
  g_signal_connect(content, "script-message-with-reply-received", G_CALLBACK(&on_message), this);

  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // These three properties can be set only while the view is being constructed, hence
  // `g_object_new` with all of them at once. The view keeps its own references, so the local ones
  // are released right after.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, "website-policies",
                                       policies, nullptr));
  g_object_unref(policies);
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  if (g_getenv("VORLUX_SHELL_CONSOLE")) {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }

  // Each handler gets `this` as a raw pointer, which `on_destroy` must disconnect before the
  // object goes. They are connected before the load below, so the first page also passes
  // `on_decide_policy`, and its commit takes `generation_` from 0 to 1.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&on_create), this);
  g_signal_connect(view_, "close", G_CALLBACK(&on_view_close), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(&on_script_dialog), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&on_load_changed), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(&on_drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(&on_drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(&on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&on_drag_data), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&on_destroy), this);

  const std::string uri = std::string(kPageOrigin) + "/" + config_.page;
  webkit_web_view_load_uri(view_, uri.c_str());
}

// Expects tightly packed RGBA rows with four bytes a pixel: a 32 by 32 icon needs exactly 4096
// bytes, and other lengths are refused. The sizes are widened before multiplying, so a large width
// and height do not overflow an int.
bool WindowImpl::set_icon_rgba(std::span<const unsigned char> rgba, int width, int height) {
  if (!window_ || width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return false;
  }
  // `g_bytes_new` copies the pixels, so the caller's buffer may go away once this returns.
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
  g_bytes_unref(bytes);
  if (!icon) return false;
  gtk_window_set_icon(window_, icon);
  g_object_unref(icon);
  return true;
}

void WindowImpl::show() {
  if (window_) gtk_widget_show(GTK_WIDGET(window_));
}

void WindowImpl::focus() {
  if (window_) gtk_window_present(window_);
}

void WindowImpl::resize(int width, int height) {
  if (window_) gtk_window_resize(window_, width, height);
}

// Does nothing once a close is under way.
void WindowImpl::request_close() {
  if (!window_ || closing_) return;
  // `gtk_widget_destroy` does not emit delete-event, so `on_delete` will not run on this path and
  // the shell has to be told here.
  shell_.window_event(config_.label, WindowEvent::CloseRequested);
  closing_ = true;
  // Runs `on_destroy` before it returns, and that ends with the shell deleting this object; no
  // member may be touched after this line.
  gtk_widget_destroy(GTK_WIDGET(window_));
}

// Without a GTK window the result holds the label alone, so readers must not count on the other
// keys.
nlohmann::json WindowImpl::facts() const {
  nlohmann::json f = nlohmann::json::object();
  f["label"] = config_.label;
  if (!window_) return f;
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  const char* title = gtk_window_get_title(window_);
  const char* uri = webkit_web_view_get_uri(view_);
  // GTK and WebKit return null for an unset title or address, which a string cannot be built from.
  f["title"] = title ? title : "";
  f["uri"] = uri ? uri : "";
  // Comparing with 0 turns the gboolean, an int, into a bool, so the JSON says true rather than 1.
  f["visible"] = gtk_widget_get_visible(GTK_WIDGET(window_)) != 0;
  f["mapped"] = gtk_widget_get_mapped(GTK_WIDGET(window_)) != 0;
  f["width"] = w;
  f["height"] = h;
  f["focused"] = gtk_window_is_active(window_) != 0;
  f["has_icon"] = gtk_window_get_icon(window_) != nullptr;
  return f;
}

// ---- Page messages ---------------------------------------------------------

gboolean WindowImpl::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<WindowImpl*>(self)->handle_message(value, reply);
  return TRUE;
}

void WindowImpl::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Made before any check, so that refusals can be answered as well. It records the generation at
  // arrival, which ties the answer to the document that asked.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), life_,
                                                generation_);
  const char* uri = webkit_web_view_get_uri(view_);
  // Judged by the address the view shows now; a view without an address is refused too.
  if (!uri || !is_page_origin(uri)) {
    pending->deliver(error_envelope("Invalid shell message: not from the page's origin"));
    return;
  }
  std::string text;
  // A string is taken as the message text itself, while any other value is first written out as
  // JSON. Both calls return memory that must be freed with `g_free`, and a null result becomes
  // empty text for the parser to judge.
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  } else {
    char* s = jsc_value_to_json(value, 0);
    text = s ? s : "";
    g_free(s);
  }
  auto request = parse_page_message(text);
  if (!request) {
    pending->deliver(error_envelope(request.error().display()));
    return;
  }
  // The type held in the parsed request picks the `handle` overload at compile time, so a new
  // request type will not build until it has one.
  std::visit([&](auto& r) { handle(r, pending); }, *request);
}

void WindowImpl::handle(CallRequest& request, const std::shared_ptr<PendingReply>& pending) {
  // The handle may be answered away from the main thread, so the callback only builds the envelope
  // where it is and posts the delivery. `deliver` uses WebKit objects and unguarded members, which
  // belong to the main thread.
  ReplyHandle handle([pending](bool ok, std::string payload) {
    std::string envelope = ok ? ok_envelope(payload) : error_envelope(payload);
    post_to_main([pending, envelope = std::move(envelope)] { pending->deliver(envelope); });
  });
  // Has to come before the next line, which moves both the name and the handle away.
  handle.set_fallback(command_not_found_text(request.name));
  CommandCall call{std::move(request.name), std::move(request.args), std::move(handle)};
  if (!shell_.dispatch(std::move(call))) {
    // The call was dropped unanswered, so its fallback answer went out.
  }
}

void WindowImpl::handle(DialogRequest& request, const std::shared_ptr<PendingReply>& pending) {
  auto options = parse_dialog_options(request.options);
  if (!options) {
    pending->deliver(error_envelope(options.error().display()));
    return;
  }
  const OpenDialogOptions opts = *options;
  // The dialog can outlive this call and even the window. The options are therefore copied into
  // the callback, and the window is reached through a weak `Life`.
  shell_.dialogs().open(window_, opts, [pending, opts, life = std::weak_ptr<Life>(life_)](
                                           std::optional<std::vector<std::string>> chosen) {
    // Comes before the answer is built, because it takes paths out of `chosen`; the page is told
    // only of those that remain. When nothing was chosen there is nothing to filter, but the page
    // still gets its answer.
    if (auto l = life.lock(); chosen && l && l->window) l->window->refuse_non_utf8(*chosen);
    pending->deliver(ok_envelope(dialog_answer_json(opts, chosen)));
  });
}

void WindowImpl::handle(LinkRequest& request, const std::shared_ptr<PendingReply>& pending) {
  const Status opened = shell_.open_link(request.url);
  pending->deliver(opened ? ok_envelope("null") : error_envelope(opened.error().display()));
}

void WindowImpl::handle(CloseRequest&, const std::shared_ptr<PendingReply>& pending) {
  pending->deliver(ok_envelope("null"));
  // After the reply has gone out, outside the message handler.
  post_idle([life = std::weak_ptr<Life>(life_)] {
    // The window may have been closed by other means before the idle callback runs, so it is
    // looked up again.
    if (auto l = life.lock(); l && l->window) l->window->request_close();
  });
}

// ---- Navigation, new views, dialogs ---------------------------------------

gboolean WindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  // A response decision is not a navigation decision, so the cast below would be wrong for it.
  // Returning FALSE leaves it to WebKit's default.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // A link with a target of its own: never a second view.
    webkit_policy_decision_ignore(decision);
    w->shell_.open_link_quietly(target);
    return TRUE;
  }
  // Pages of the shell's own origin load as usual. Other targets in this view are dropped and
  // logged, and unlike new-window links they are not passed to the opener.
  if (is_page_origin(target)) return FALSE;
  VX_LOG_WARN(kLogTarget, "[Shell] navigation refused: {}", target);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning null tells WebKit that no view was made, so a script's `window.open` yields no window
// here; its address goes to the link opener instead.
GtkWidget* WindowImpl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  w->shell_.open_link_quietly(uri ? uri : "");
  return nullptr;
}

void WindowImpl::on_view_close(WebKitWebView*, gpointer self) {
  static_cast<WindowImpl*>(self)->request_close();
}

gboolean WindowImpl::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  // Only confirm dialogs are taken over; alerts and prompts keep WebKit's own handling.
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  // The answer comes after this handler has returned, so the reference keeps the dialog alive
  // until the idle callback closes and releases it.
  webkit_script_dialog_ref(dialog);
  w->shell_.dialogs().confirm(w->window_, webkit_script_dialog_get_message(dialog),
                              [dialog](bool confirmed) {
                                // Answered from the main loop, never inside
                                // this signal's own emission.
                                post_idle([dialog, confirmed] {
                                  webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
                                  webkit_script_dialog_close(dialog);
                                  webkit_script_dialog_unref(dialog);
                                });
                              });
  return TRUE;
}

// Commit is the moment the new document replaces the old one. Counting at the start of a load
// would also cut off the current page when that load fails or is refused.
void WindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Answers to calls of an earlier document are dropped from here on.
  if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<WindowImpl*>(self)->generation_;
}

// ---- Drag and drop ---------------------------------------------------------
// Our handlers run before the web view's own (which would open a dropped
// file as a page); a drag that carries a text/uri-list is ours alone.

gboolean WindowImpl::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                    gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  if (!offers_uri_list(context)) return FALSE;
  // Motion arrives again and again while the pointer moves; the flag lets the page see one
  // drag-enter for each visit.
  if (!w->dragging_) {
    w->dragging_ = true;
    w->emit("drag-enter", nlohmann::json::object());
  }
  // A handler that returns TRUE must also state the action, or the source is not told that a drop
  // is accepted here.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void WindowImpl::on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  // A drag without a URI list never set the flag, so its leave goes on to the web view. For one of
  // ours the emission is stopped below, as the view was never shown its motion.
  if (!w->dragging_) return;
  w->dragging_ = false;
  w->emit("drag-leave", nlohmann::json::object());
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean WindowImpl::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                  guint time, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  if (!offers_uri_list(context)) return FALSE;
  w->dragging_ = false;
  // Set before the request, so that `on_drag_data` finds it however soon the data arrives. The
  // flag separates data asked for here from data the web view asked for itself.
  w->awaiting_drop_ = true;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void WindowImpl::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                              GtkSelectionData* data, guint, guint time, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  if (!w->awaiting_drop_ || gtk_selection_data_get_target(data) != uri_list_atom()) return;
  w->awaiting_drop_ = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const gint length = gtk_selection_data_get_length(data);
  const guchar* bytes = gtk_selection_data_get_data(data);
  // GTK reports a failed transfer with a negative length, which is read here as an empty list. The
  // drag is still finished below.
  const std::string_view text = length > 0 && bytes
                                    ? std::string_view(reinterpret_cast<const char*>(bytes),
                                                       static_cast<std::size_t>(length))
                                    : std::string_view();
  w->deliver_uri_list(text);
  // Ends the drag for the source. The FALSE says not to delete the originals, in keeping with the
  // copy action offered during motion.
  gtk_drag_finish(context, TRUE, FALSE, time);
}

void WindowImpl::deliver_uri_list(std::string_view uri_list) {
  std::vector<std::string> dropped = paths_from_uri_list(uri_list);
  // Must precede the JSON, which can hold only UTF-8 text. If one of three paths is refused, the
  // event lists the other two; if all are refused, the page still gets a drop event with an empty
  // list.
  refuse_non_utf8(dropped);
  nlohmann::json paths = nlohmann::json::array();
  for (auto& p : dropped) paths.push_back(std::move(p));
  emit("drop", nlohmann::json{{"paths", std::move(paths)}});
}

void WindowImpl::refuse_non_utf8(std::vector<std::string>& paths) {
  const std::vector<std::string> refused = take_non_utf8_paths(paths);
  if (refused.empty()) return;
  const std::string text = not_utf8_names_message(refused);
  VX_LOG_WARN(kLogTarget, "[Shell] {}", text);
  show_message(text);
}

void WindowImpl::show_message(const std::string& text) {
  if (window_) shell_.dialogs().message(window_, text);
}

// Sent without waiting: no callback is given, so a script error in the page goes unnoticed here.
// Without a view the event is dropped.
void WindowImpl::emit(std::string_view event, const nlohmann::json& payload) {
  if (!view_) return;
  const std::string script = event_script(event, json_for_script(payload));
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// ---- Window life -----------------------------------------------------------

gboolean WindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  if (!w->closing_) {
    // Set before the shell is told, so a `request_close` made while it handles the event returns
    // at once instead of destroying the window a second time.
    w->closing_ = true;
    w->shell_.window_event(w->config_.label, WindowEvent::CloseRequested);
  }
  return FALSE;  // never vetoed
}

void WindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  if (w->view_) {
    // The view and its content manager are separate signal sources, each holding the raw pointer,
    // and the manager can be reached only while `view_` is still set.
    g_signal_handlers_disconnect_by_data(w->view_, w);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view_), w);
  }
  g_signal_handlers_disconnect_by_data(w->window_, w);
  // Cleared before the shell is called, so anything it does with this window meanwhile, or a late
  // callback, finds it gone.
  w->window_ = nullptr;
  w->view_ = nullptr;
  w->life_->window = nullptr;
  w->shell_.window_destroyed(w->config_.label);  // deletes w
}

}  // namespace vorlux::platform::shell
