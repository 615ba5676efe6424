/*
 * Drives the running program from JSON lines on standard input and writes the replies to standard
 * output. A GLib watch on descriptor 0 reads one line per call and passes the parsed request to
 * handle(), which acts on the scripted dialogs, the shell's window or the recorded timing. The
 * same ScriptedDialogs object is given to the shell's configuration, so an answer stored by one
 * request is what a later dialog returns. Configuration has to come before after_setup(), which
 * stores the shell that handle() uses.
 */
#include "app/hooks/control_hooks.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "commands/app_state.h"
#include "platform/shell/shell.h"
#include "update/endpoint.h"

#ifndef VORLUX_TEST_HOOKS
#error "the control hooks belong to the test-hooks build alone"
#endif

namespace vorlux::app {

namespace {

using nlohmann::json;
using platform::shell::DialogHost;
using platform::shell::OpenDialogOptions;
using platform::shell::Shell;
using Clock = std::chrono::steady_clock;

// Answers at once, calling done before open() or confirm() returns, so no real dialog blocks the
// loop. A stored answer is not used up: it serves later dialogs too until another request changes
// it. Before any such request, open() reports no selection and confirm() reports false.
class ScriptedDialogs final : public DialogHost {
 public:
  std::optional<std::vector<std::string>> open_answer;
  bool confirm_answer = false;

  void open(GtkWindow*, const OpenDialogOptions&, OpenDone done) override { done(open_answer); }
  void confirm(GtkWindow*, const std::string&, std::function<void(bool)> done) override {
    done(confirm_answer);
  }
  std::vector<std::string> messages;
  void message(GtkWindow*, const std::string& text) override { messages.push_back(text); }
};

void write_line(const json& line) {
  // Line breaks inside strings are escaped by the dump, so a reply stays on one line. The replace
  // handler substitutes invalid UTF-8, where the default handler would throw.
  const std::string text = line.dump(-1, ' ', true, json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Standard output is usually fully buffered on a pipe; without the flush the reader could wait
  // for a reply that is still in the buffer.
  std::fflush(stdout);
}

void answer(const json& id, const Result<json>& r) {
  if (r.ok()) {
    write_line({{"id", id}, {"ok", true}, {"value", r.value()}});
  } else {
    write_line({{"id", id}, {"ok", false}, {"error", r.error().display()}});
  }
}

class ControlHooks final : public AppHooks {
 public:
  void configure(platform::shell::ShellConfig& config) override { config.dialogs = dialogs_; }

  // The update commands talk to the loopback server that the override
  // names (http allowed, 127.0.0.1 only); an invalid one is refused.
  void configure_state(AppState& state) override {
    const char* text = std::getenv(update::kTestEndpointVariable);
    if (!text) return;
    if (auto e = update::parse_endpoint_override(text, state.update_endpoint)) {
      state.update_endpoint = std::move(*e);
    } else {
      std::fprintf(stderr, "%s ignored: not a loopback endpoint\n", update::kTestEndpointVariable);
    }
  }

  void after_setup(Shell& shell) override {
    shell_ = &shell;
    // Taken while the window is still hidden: setup_app has so far only armed its showing, so the
    // map signal connected below comes after this moment.
    setup_at_ = Clock::now();
    if (auto* w = shell.window(kMainWindowLabel)) {
      g_signal_connect(w->gtk_window(), "map", G_CALLBACK(&on_map), this);
    }
    GIOChannel* in = g_io_channel_unix_new(0);
    // The callbacks receive a bare pointer to this object, which must therefore outlive the event
    // loop.
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &on_input, this);
    // The watch holds its own reference to the channel; this drops the one from its creation.
    g_io_channel_unref(in);
  }

 private:
  static void on_map(GtkWidget*, gpointer self) {
    auto* h = static_cast<ControlHooks*>(self);
    // Keeps the time of the first mapping; a window that is hidden and mapped again does not
    // change it.
    if (!h->shown_after_) {
      h->shown_after_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - h->setup_at_).count();
    }
  }

  static gboolean on_input(GIOChannel* channel, GIOCondition, gpointer self) {
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus st = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (st == G_IO_STATUS_NORMAL && line) {
      // With exceptions turned off, malformed text parses to a discarded value, which handle()
      // then turns away as not being an object.
      const json request = json::parse(std::string(line, length), nullptr, false);
      g_free(line);
      static_cast<ControlHooks*>(self)->handle(request);
      return TRUE;
    }
    g_free(line);
    // Returning false removes the watch, so end of input or a read error ends the channel while
    // the program itself runs on.
    return st == G_IO_STATUS_AGAIN;  // end of input: stop watching
  }

  void handle(const json& request) {
    if (!request.is_object()) return answer(nullptr, AppError::message("not a JSON object"));
    const json id = request.value("id", json());
    const std::string op = request.value("op", "");
    platform::shell::ShellWindow* w = shell_->window(kMainWindowLabel);
    if (op == "open_answer") {
      // A missing "answer" reads as null, so both clear the stored answer and the next open dialog
      // reports no selection. A list such as ["/tmp/a.swf"] is stored as it stands.
      const json& a = request.value("answer", json());
      if (a.is_null()) {
        dialogs_->open_answer.reset();
      } else {
        dialogs_->open_answer = a.get<std::vector<std::string>>();
      }
      return answer(id, json());
    }
    if (op == "confirm_answer") {
      dialogs_->confirm_answer = request.value("answer", false);
      return answer(id, json());
    }
    // Reading does not empty the list; each reply holds the messages collected since the start.
    if (op == "messages") return answer(id, json(dialogs_->messages));
    if (op == "facts") {
      json f = w ? w->facts() : json{{"gone", true}};
      // Null until the window has been mapped, which tells "not shown yet" from a time of 0 ms.
      f["shown_after_setup_ms"] = shown_after_ ? json(*shown_after_) : json();
      return answer(id, f);
    }
    // The operations above also work after the window has gone; those below need it, so this check
    // has to stay between them.
    if (!w) return answer(id, AppError::message("the window is gone"));
    if (op == "script") {
      // The reply is written from the callback, which carries its own copy of the id. It may come
      // after replies to later requests, so a reader should match replies by id and not by order.
      w->run_script(request.value("body", ""), [id](Result<std::string> r) {
        if (!r) return answer(id, r.error());
        answer(id, json::parse(r.value(), nullptr, false));
      });
    } else if (op == "resize") {
      w->resize(request.value("width", 0), request.value("height", 0));
      answer(id, json());
    } else if (op == "snapshot") {
      w->snapshot(request.value("path", ""), [id](Status s) {
        if (!s) return answer(id, s.error());
        answer(id, json());
      });
    } else if (op == "drop") {
      w->deliver_uri_list(request.value("uri_list", ""));
      answer(id, json());
    } else if (op == "close") {
      // The reply goes out before the close, because the close leads to the end of the loop and of
      // the process.
      answer(id, json());
      w->request_close();
    } else {
      answer(id, AppError::message("unknown op " + op));
    }
  }

  std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
  Shell* shell_ = nullptr;
  Clock::time_point setup_at_;
  std::optional<long long> shown_after_;
};

}  // namespace

std::unique_ptr<AppHooks> make_control_hooks() { return std::make_unique<ControlHooks>(); }

}  // namespace vorlux::app
