/*
 * Shows the GTK file chooser, confirmation and warning dialogs without blocking: each method shows
 * its dialog and returns, and the answer arrives later through the "response" signal. For the
 * chooser and the confirmation, a heap-allocated state carries the callback to the response
 * handler. That handler takes the callback out, frees the state, releases the dialog and only then
 * makes the call. The warning has no callback and is destroyed on any response.
 */
#include <gtk/gtk.h>

#include "platform/shell/shell.h"

namespace vorlux::platform::shell {

namespace {

struct OpenState {
  OpenDialogOptions options;
  DialogHost::OpenDone done;
};

void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<OpenState*>(data);
  std::optional<std::vector<std::string>> chosen;
  // Any other response, such as cancelling, leaves `chosen` without a value, which
  // dialog_answer_json turns into null.
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    // The caller owns both the list and its strings, so each name is freed once copied and the
    // list's nodes after the loop.
    for (GSList* f = files; f; f = f->next) {
      paths.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    chosen = std::move(paths);
  }
  // Moved out first because deleting the state would destroy it, and called last so that nothing
  // here is touched after the callback runs.
  DialogHost::OpenDone done = std::move(state->done);
  delete state;
  g_object_unref(dialog);
  done(std::move(chosen));
}

struct ConfirmState {
  std::function<void(bool)> done;
};

void on_confirm_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<ConfirmState*>(data);
  std::function<void(bool)> done = std::move(state->done);
  delete state;
  // GTK itself holds a reference to a toplevel window, so it must be destroyed, whereas the native
  // chooser above is just unreferenced.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Closing the window gives a different response from OK and so counts as a refusal.
  done(response == GTK_RESPONSE_OK);
}

class NativeDialogs final : public DialogHost {
 public:
  void open(GtkWindow* parent, const OpenDialogOptions& options, OpenDone done) override {
    const GtkFileChooserAction action =
        options.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.folder ? "Select Folder" : "Open", parent, action, "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (options.start_folder) {
      gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
    }
    for (const FileFilter& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& ext : f.extensions) {
        // Extensions are widened to match either letter case, while the patterns below go in
        // unchanged.
        gtk_file_filter_add_pattern(filter, case_folded_pattern(ext).c_str());
      }
      for (const std::string& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating ref
    }
    auto* state = new OpenState{options, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_open_response), state);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  void confirm(GtkWindow* parent, const std::string& message,
               std::function<void(bool)> done) override {
    // The message is passed as an argument to "%s", so a percent sign in it is shown literally.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s", message.c_str());
    auto* state = new ConfirmState{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_confirm_response), state);
    gtk_widget_show(dialog);
  }

  void message(GtkWindow* parent, const std::string& text) override {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", text.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  }
};

}  // namespace

std::shared_ptr<DialogHost> native_dialogs() { return std::make_shared<NativeDialogs>(); }

}  // namespace vorlux::platform::shell
