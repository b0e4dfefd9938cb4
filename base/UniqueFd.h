#pragma once

#include <unistd.h>

#include <utility>

namespace corvane {

// Owns a file descriptor and closes it on every path out. Close() is there for
// the callers that must know whether the close itself failed (a write's data
// can be reported lost only there).
class TUniqueFd {
public:
  explicit TUniqueFd(int Fd = -1) noexcept : FFd(Fd) {}
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;
  TUniqueFd(TUniqueFd&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
  TUniqueFd& operator=(TUniqueFd&& Other) noexcept {
    if (this != &Other) {
      Close();
      FFd = std::exchange(Other.FFd, -1);
    }
    return *this;
  }
  ~TUniqueFd() { Close(); }

  int Get() const noexcept { return FFd; }
  bool IsOpen() const noexcept { return FFd >= 0; }

  // True when there was nothing to close or the close succeeded.
  bool Close() noexcept {
    if (FFd < 0) return true;
    const int Result = ::close(FFd);
    FFd = -1;
    return Result == 0;
  }

private:
  int FFd;
};

}  // namespace corvane
