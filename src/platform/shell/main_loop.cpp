#include <glib.h>

#include "platform/shell/shell.h"

namespace vorlux::platform::shell {

namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_idle(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, new std::function<void()>(std::move(fn)),
                  &free_posted);
}

void post_to_main(std::function<void()> fn) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    fn();
    return;
  }
  // An idle source rather than g_main_context_invoke: invoke would run the
  // function right here on a worker whenever it can acquire the context
  // (for instance after the main loop has ended).
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &run_posted, new std::function<void()>(std::move(fn)),
                        &free_posted);
  g_source_attach(source, main);
  g_source_unref(source);
}

}  // namespace vorlux::platform::shell
