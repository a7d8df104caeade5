// Compiled into every test program: what the leak checker is not to report.
// Fontconfig keeps its font caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
