/*
 * Runs the program through app::run with no hooks, and exits with status 0 once it returns.
 */
#include "app/app.h"

int main() { vorlux::app::run(); }
