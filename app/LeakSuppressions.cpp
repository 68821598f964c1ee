// Built into the program in sanitizer builds only, and into every test. The
// font and message-bus libraries keep caches for the life of the process;
// they are not the program's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus\n"; }
