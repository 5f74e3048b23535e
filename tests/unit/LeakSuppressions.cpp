// Measuring text loads fontconfig, which keeps its font patterns for the life of the
// process and never frees them; the leak checker is told so here, so it still reports
// the project's own leaks.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
