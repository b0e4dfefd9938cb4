// Sanitizer settings compiled into every test program. Test discovery hands
// a test its ENVIRONMENT property only up to the first ";", so these cannot
// travel as environment variables beside QT_QPA_PLATFORM; a variable set by
// hand still overrides them.

extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }

const char* __lsan_default_options() { return "suppressions=" CORVANE_LSAN_SUPPRESSIONS ":print_suppressions=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

}
