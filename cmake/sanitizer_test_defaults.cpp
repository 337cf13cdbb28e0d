// Linked into every test executable of the sanitized build, so that a test binary run directly
// behaves as under ctest. Leak checking is off: SDL, X11, D-Bus and Mesa keep allocations for the
// life of the process that read as leaks. ASAN_OPTIONS and UBSAN_OPTIONS in the environment still
// take precedence.

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
