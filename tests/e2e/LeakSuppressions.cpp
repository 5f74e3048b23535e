// The toolkit's libraries keep caches for the life of the process (fontconfig's font
// patterns among them) and never free them, and the web engine's objects point at each
// other through compressed pointers the leak checker cannot follow, so they look lost at
// exit. The leak checker is told so here, so it still reports the project's own leaks.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-6.0.so\n"
           // GLib never frees a full quark table when it grows (readers take no lock); the
           // media library's names outgrow the first one, allocated at start-up.
           "leak:libglib-2.0.so\n";
}
