// mirelvorlux-hooks: the program with the test hooks (control channel on
// standard input and output, scripted dialogs). For tests only.
#include "app/app.h"
#include "app/hooks/control_hooks.h"

int main() {
  auto hooks = vorlux::app::make_control_hooks();
  vorlux::app::run(hooks.get());
}
