// Settings compiled into every test program: the sanitizers' options, and
// a home of its own for each test process. Test discovery hands a test its
// ENVIRONMENT property only up to the first ";", so these cannot travel as
// environment variables beside QT_QPA_PLATFORM; a sanitizer variable set
// by hand still overrides them.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }

const char* __lsan_default_options() { return "suppressions=" CORVANE_LSAN_SUPPRESSIONS ":print_suppressions=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// The C++ library is not built with ThreadSanitizer, so the reference count
// of an exception handed from a pool thread through a future is invisible
// to it: the last release, on whichever thread, looks like a race with the
// catching thread's reads.
const char* __tsan_default_suppressions() {
  return "race:std::__exception_ptr::exception_ptr::_M_release\n"
         "race:std::runtime_error::~runtime_error\n";
}

}

namespace {

// Qt and anything else that keeps settings or caches writes below HOME and
// the XDG folders; a test must never touch the real ones. Each process
// gets a temporary home, removed when the process that made it exits
// (children forked by tests end with _exit and leave it alone).
class TTemporaryHome {
public:
  TTemporaryHome() : FOwner(::getpid()) {
    const char* Base = std::getenv("TMPDIR");
    std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/corvane-home-XXXXXX";
    if (::mkdtemp(Template.data()) == nullptr) return;
    FHome = Template;
    ::setenv("HOME", FHome.c_str(), 1);
    for (const char* Name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
      const std::string Folder = FHome + "/" + Name;
      std::error_code Ignored;
      std::filesystem::create_directory(Folder, Ignored);
      ::setenv(Name, Folder.c_str(), 1);
    }
  }
  ~TTemporaryHome() {
    if (FHome.empty() || ::getpid() != FOwner) return;
    std::error_code Ignored;
    std::filesystem::remove_all(FHome, Ignored);
  }
  TTemporaryHome(const TTemporaryHome&) = delete;
  TTemporaryHome& operator=(const TTemporaryHome&) = delete;

private:
  pid_t FOwner;
  std::string FHome;
};

const TTemporaryHome GHome;

}  // namespace
