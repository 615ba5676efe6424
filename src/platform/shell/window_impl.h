// Inside the shell: the GTK window with its web view, and the Shell that
// owns the windows, the web context and the preview listener. Main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "platform/shell/preview_server.h"
#include "platform/shell/shell.h"

namespace vorlux::platform::shell {

class ShellImpl;
class WindowImpl;

// Shared with every pending reply: whether the window still exists.
struct WindowLife {
  WindowImpl* window = nullptr;
};

// One page request waiting for its answer. Made and answered on the main
// thread; answering twice, or after the window's page changed or the window
// went away, delivers nothing.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context,
               std::weak_ptr<WindowLife> life, std::uint64_t generation);
  void deliver(const std::string& envelope);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::weak_ptr<WindowLife> life_;
  std::uint64_t generation_;
};

class WindowImpl final : public ShellWindow {
 public:
  using Life = WindowLife;

  WindowImpl(ShellImpl& shell, const WindowConfig& config);
  ~WindowImpl() override;

  void build(WebKitWebContext* context);
  std::uint64_t generation() const { return generation_; }

  const std::string& label() const override { return config_.label; }
  GtkWindow* gtk_window() override { return window_; }
  WebKitWebView* web_view() override { return view_; }
  bool set_icon_rgba(std::span<const unsigned char> rgba, int width, int height) override;
  void show() override;
  void focus() override;
  void resize(int width, int height) override;
  void request_close() override;
  void deliver_uri_list(std::string_view uri_list) override;
  void show_message(const std::string& text) override;
  void emit(std::string_view event, const nlohmann::json& payload) override;
  void run_script(const std::string& body, ScriptDone done) override;
  void snapshot(const std::filesystem::path& png, std::function<void(Status)> done) override;
  nlohmann::json facts() const override;

 private:
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void handle(CallRequest& request, const std::shared_ptr<PendingReply>& pending);
  void handle(DialogRequest& request, const std::shared_ptr<PendingReply>& pending);
  void handle(LinkRequest& request, const std::shared_ptr<PendingReply>& pending);
  void handle(CloseRequest& request, const std::shared_ptr<PendingReply>& pending);
  // Takes the paths that are not valid UTF-8 out of `paths` and names them
  // in a message box.
  void refuse_non_utf8(std::vector<std::string>& paths);

  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                             gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_view_close(WebKitWebView*, gpointer);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint,
                           guint, gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);

  ShellImpl& shell_;
  const WindowConfig config_;
  std::shared_ptr<Life> life_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::uint64_t generation_ = 0;
  bool closing_ = false;
  bool dragging_ = false;
  bool awaiting_drop_ = false;
};

class ShellImpl final : public Shell {
 public:
  explicit ShellImpl(ShellConfig config);
  ~ShellImpl() override;

  Status init();

  void start() override;
  void run() override;
  bool finished() const override { return started_ && windows_.empty(); }
  ShellWindow* window(std::string_view label) override;
  const PreviewServer& preview_server() const override { return *preview_; }
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override;

  const PreviewServer& preview() const { return *preview_; }
  DialogHost& dialogs() { return *config_.dialogs; }
  bool dispatch(CommandCall call);
  void window_event(const std::string& label, WindowEvent event);
  void window_destroyed(const std::string& label);
  // Hands an allowed link to the opener; a refused one is an error.
  Status open_link(const std::string& url);
  // The same, for links the page did not ask for by name (window.open and
  // links with a target): a refusal is only logged.
  void open_link_quietly(const std::string& url);

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request);

  ShellConfig config_;
  std::unique_ptr<PreviewServer> preview_;
  std::string csp_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<WindowImpl>, std::less<>> windows_;
  std::vector<guint> timers_;
  bool started_ = false;
  bool in_main_loop_ = false;
};

}  // namespace vorlux::platform::shell
