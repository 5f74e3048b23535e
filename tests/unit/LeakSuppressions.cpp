// Measuring text loads fontconfig, which keeps its font patterns for the life of the
// process and never frees them; the leak checker is told so here, so it still reports
// the project's own leaks.
//
// GLib keeps its quark table in blocks: once a process has more quarks than the table
// holds, the table is replaced and the old one left, on purpose, to readers that may
// still hold it. How many quarks a run makes depends on which media elements it used.
// Without frame pointers in GLib the checker sees such a block only as "taken by
// g_malloc", so memory GLib itself allocated is passed over, as in the e2e tests.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n";
}
