// Measuring text loads fontconfig, which keeps its font patterns for the life of the
// process and never frees them; the leak checker is told so here, so it still reports
// the project's own leaks. GLib loses 32 bytes while playbin frees a structure holding an
// element after some failed plays; the stack shows it only when unwound in full, which the
// media tests do.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:gst_structure_free\n";
}
