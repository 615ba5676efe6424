// The desktop shell: one GTK window per configured label, each holding a
// web view that shows the embedded front end from vorlux://localhost/ and
// talks to the back end through the page interface (`window.vorluxShell`).
//
// Threads: every method here, every hook and the dispatcher run on the
// thread that created the Shell (the main thread), which also runs the GTK
// main loop. Only the answer of a command call (its ReplyHandle) may be
// given on any thread; it reaches the page through the main loop and is
// dropped when the page has been reloaded or the window is gone meanwhile.
//
// Order: Shell::create (opens the display, starts the preview listener),
// then start (creates the windows hidden, begins loading the page, calls the
// setup hook), then the main loop (run does both). When the last window is
// gone, run returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "core/result.h"
#include "platform/shell/assets.h"
#include "platform/shell/page_messages.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vorlux::platform::shell {

class Shell;
class PreviewServer;

// Takes one command call of the page; returns whether it took it. A call it
// does not take (it drops it unanswered) is answered "Command {} not found".
using Dispatcher = std::function<bool(CommandCall call)>;

enum class WindowEvent {
  CloseRequested,  // the window manager or window.close() asks to close
  Destroyed,
};

// The native dialogs the page may open. The test-hooks build scripts them.
// Called on the main thread; `done` is called once, on the main thread.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  using OpenDone = std::function<void(std::optional<std::vector<std::string>> chosen)>;
  virtual void open(GtkWindow* parent, const OpenDialogOptions& options, OpenDone done) = 0;
  virtual void confirm(GtkWindow* parent, const std::string& message,
                       std::function<void(bool)> done) = 0;
  // A message box with one button to close it; returns at once.
  virtual void message(GtkWindow* parent, const std::string& text) = 0;
};

// GtkFileChooserNative and GtkMessageDialog.
std::shared_ptr<DialogHost> native_dialogs();

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 1280;
  int height = 820;
  int min_width = 1100;
  int min_height = 700;
  std::string page = "index.html";
};

struct ShellConfig {
  // The application identifier, given to GLib as the program name and to
  // GDK as the program class: both parts of the X11 window class and the
  // Wayland app id, by which the desktop matches the windows to the desktop
  // entry of that name. Set once per process, by the first Shell that has
  // one; empty: the toolkit's defaults. Nothing here makes the program
  // single-instance.
  std::string app_id;
  WindowConfig window;
  std::span<const Asset> assets;
  // The web view's website data (local storage, cache), kept across runs.
  std::filesystem::path website_data_dir;
  // The one folder whose files the page may load through fileUrl().
  std::filesystem::path preview_dir;
  Dispatcher dispatcher;
  std::function<void(Shell&, const std::string& label, WindowEvent)> on_window_event;
  std::function<void(Shell&)> setup;
  // The program links are handed to, the URL as its one argument.
  std::string link_opener = "xdg-open";
  std::shared_ptr<DialogHost> dialogs;  // null: native_dialogs()
};

// One window and its web view. Owned by the Shell; gone once destroyed.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual const std::string& label() const = 0;
  virtual GtkWindow* gtk_window() = 0;
  virtual WebKitWebView* web_view() = 0;

  // Uses a straight-alpha RGBA image as the window's icon.
  virtual bool set_icon_rgba(std::span<const unsigned char> rgba, int width, int height) = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
  virtual void resize(int width, int height) = 0;
  // As a close request of the window manager: the hook, then the close.
  virtual void request_close() = 0;

  // What a drop of a text/uri-list delivers to the page: the dropped paths,
  // those whose names are not valid UTF-8 left out and named in a message
  // box (as are such paths chosen in the open dialog).
  virtual void deliver_uri_list(std::string_view uri_list) = 0;
  // Shows `text` in a message box over the window.
  virtual void show_message(const std::string& text) = 0;
  // Sends a window event ("drag-enter", "drag-leave", "drop") to the page.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

  // Runs `body` as the body of an async function in the page and hands its
  // awaited value as JSON text ("null" for undefined), or the error.
  using ScriptDone = std::function<void(Result<std::string>)>;
  virtual void run_script(const std::string& body, ScriptDone done) = 0;
  // Writes the visible page as a PNG file.
  virtual void snapshot(const std::filesystem::path& png, std::function<void(Status)> done) = 0;
  // label, title, uri, visible, width, height (the window's size), focused.
  virtual nlohmann::json facts() const = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Opens the display (an error when there is none) and starts the preview
  // listener. The windows are created by start().
  static Result<std::unique_ptr<Shell>> create(ShellConfig config);

  virtual void start() = 0;
  // start() unless done, then the main loop until no window is left.
  virtual void run() = 0;
  // Whether every window is gone.
  virtual bool finished() const = 0;

  virtual ShellWindow* window(std::string_view label) = 0;
  virtual const PreviewServer& preview_server() const = 0;
  // Calls `fn` once on the main loop after `delay`, unless the Shell is gone.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

// Runs `fn` on the main loop: at once when this thread owns the main
// context, else queued (never on the calling thread).
void post_to_main(std::function<void()> fn);
// Runs `fn` on a later turn of the main loop. Main thread.
void post_idle(std::function<void()> fn);

}  // namespace vorlux::platform::shell
