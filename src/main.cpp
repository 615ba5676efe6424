#include "core/startup.h"

int main() { return vorlux::run(); }
