// The font library keeps caches for the life of the process; they are not
// the program's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
