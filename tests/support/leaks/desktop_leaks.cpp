// GTK, WebKit and the libraries under them keep process-wide caches and
// type data alive to the end of the process; the leak checker of sanitizer
// builds is told to ignore whatever they allocated. A source of each window
// test program (the checker looks the function up by name at its start).
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libX11.so\n"
         "leak:libsoup-3.0.so\n"
         "leak:libgstreamer-1.0.so\n"
         "leak:libmicrohttpd.so\n";
}
