// The toolkit's libraries keep caches for the life of the process (fontconfig's font
// patterns among them) and never free them, and the web engine's objects point at each
// other through compressed pointers the leak checker cannot follow, so they look lost at
// exit. The leak checker is told so here, so it still reports the project's own leaks.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-6.0.so\n"
           // The toolkit leaves small GLib allocations of its own behind at exit, whose
           // stacks end in GLib. (GLib's replaced quark tables are kept reachable by
           // GLibQuarkTables.cpp in both test programs, not suppressed.)
           "leak:libglib-2.0.so\n";
}
