// The toolkit's libraries keep caches for the life of the process (fontconfig's font
// patterns among them) and never free them, and the web engine's objects point at each
// other through compressed pointers the leak checker cannot follow, so they look lost at
// exit. The leak checker is told so here, so it still reports the project's own leaks.
// GLib's replaced quark tables are kept reachable instead (GLibQuarkTables.cpp).
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-6.0.so\n";
}
