// The tag reader helper with a reader that does, for a file whose name
// says so, what a hostile file might make the tag library do.
#include "tagreader/HelperServe.h"
#include "tags/TagLibReader.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

bool Names(const std::string& Path, const char* Word) {
  return Path.find(Word, Path.rfind('/') + 1) != std::string::npos;
}

std::string Attempt(const char* What, bool Succeeded) {
  return std::string(What) + (Succeeded ? ":allowed " : std::string(":") + std::strerror(errno) + " ");
}

class THostileReader : public corvane::TTagReader {
public:
  corvane::TTagOutcome Read(const std::string& Path, corvane::TTagDetail Detail) const override {
    return FReal.Read(Path, Detail);
  }

  corvane::TTagOutcome ReadOpened(corvane::TOpenedFile File, const std::string& Path,
                                  corvane::TTagDetail Detail) const override {
    if (Names(Path, "crash")) __builtin_trap();
    if (Names(Path, "spin")) {
      unsigned long Turns = 0;
      for (;;) asm volatile("" : "+r"(Turns));
    }
    if (Names(Path, "sleep"))
      for (;;) {
        const timespec Second{1, 0};
        ::nanosleep(&Second, nullptr);
      }
    if (Names(Path, "memory")) {
      // As the tag library does: a failed allocation is a damaged file.
      try {
        std::vector<std::unique_ptr<char[]>> Held;
        for (;;) {
          Held.emplace_back(new char[16 << 20]);
          std::memset(Held.back().get(), 1, 16 << 20);
        }
      } catch (...) {
        return corvane::TTagMiss{};
      }
    }
    if (Names(Path, "sandbox")) {
      // What the filter must refuse, each tried for real: the title says how it went.
      corvane::TTrackTag Tag;
      const int Opened = ::open("/dev/null", O_RDONLY);
      Tag.Title += Attempt("open", Opened >= 0);
      Tag.Title += Attempt("write", ::write(File.Fd.Get(), "x", 1) >= 0);
      Tag.Title += Attempt("socket", ::socket(AF_INET, SOCK_STREAM, 0) >= 0);
      const pid_t Child = ::fork();
      if (Child == 0) ::_exit(0);
      Tag.Title += Attempt("fork", Child >= 0);
      return Tag;
    }
    return FReal.ReadOpened(std::move(File), Path, Detail);
  }

private:
  corvane::TTagLibReader FReal;
};

}  // namespace

int main(int Count, char** Arguments) {
  const THostileReader Reader;
  corvane::ServeTagReads(3, Reader, corvane::LimitsFromArguments(Count, Arguments));
}
