#include "app/GraphicalSession.h"

#include "base/UniqueFd.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

using namespace corvane;

namespace {

std::string_view Environment(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value ? std::string_view(Value) : std::string_view();
}

struct TLibraryCloser {
  void operator()(void* Library) const { dlclose(Library); }
};

// Opens and closes a connection through the X client library the display
// plugin itself uses, loaded at run time so that building needs no X headers.
// Where the library is missing the question is left to Qt.
bool XServerAnswers(std::string_view Display) {
  const std::unique_ptr<void, TLibraryCloser> Xcb(dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL));
  if (!Xcb) return true;
  using TConnect = void* (*)(const char*, int*);
  using THasError = int (*)(void*);
  using TDisconnect = void (*)(void*);
  const auto Connect = reinterpret_cast<TConnect>(dlsym(Xcb.get(), "xcb_connect"));
  const auto HasError = reinterpret_cast<THasError>(dlsym(Xcb.get(), "xcb_connection_has_error"));
  const auto Disconnect = reinterpret_cast<TDisconnect>(dlsym(Xcb.get(), "xcb_disconnect"));
  if (!Connect || !HasError || !Disconnect) return true;
  void* Connection = Connect(std::string(Display).c_str(), nullptr);
  const bool Answers = HasError(Connection) == 0;
  Disconnect(Connection);  // also frees a connection that failed
  return Answers;
}

// A Wayland compositor listens on a socket named by WAYLAND_DISPLAY, relative
// to XDG_RUNTIME_DIR unless the name is absolute.
bool CompositorAnswers(std::string_view Name) {
  std::string Path(Name);
  if (!Name.starts_with('/')) {
    const std::string_view RuntimeFolder = Environment("XDG_RUNTIME_DIR");
    if (RuntimeFolder.empty()) return false;
    Path = std::string(RuntimeFolder) + "/" + Path;
  }
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  if (Path.size() >= sizeof(Address.sun_path)) return false;
  std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
  const TUniqueFd Socket(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return Socket.IsOpen() &&
         connect(Socket.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0;
}

std::string Message(std::string_view Reason) {
  return "corvane: needs a graphical session (" + std::string(Reason) +
         "); corvane-cli makes playlists without one";
}

}  // namespace

std::optional<std::string> MissingGraphicalSession() {
  // QT_QPA_PLATFORM may name a list ("xcb;wayland"); its first entry decides.
  const std::string_view Platform = Environment("QT_QPA_PLATFORM");
  const std::string_view First = Platform.substr(0, Platform.find_first_of(";:"));
  const bool AnyPlatform = First.empty();
  const bool X = AnyPlatform || First == "xcb";
  const bool Wayland = AnyPlatform || First.starts_with("wayland");
  if (!X && !Wayland) return std::nullopt;

  const std::string_view Display = X ? Environment("DISPLAY") : std::string_view();
  const std::string_view WaylandDisplay = Wayland ? Environment("WAYLAND_DISPLAY") : std::string_view();
  if (Display.empty() && WaylandDisplay.empty())
    return Message(X && Wayland ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                   : X          ? "DISPLAY is not set"
                                : "WAYLAND_DISPLAY is not set");
  if ((!Display.empty() && XServerAnswers(Display)) || (!WaylandDisplay.empty() && CompositorAnswers(WaylandDisplay)))
    return std::nullopt;
  return Message("the display " + std::string(!Display.empty() ? Display : WaylandDisplay) + " cannot be reached");
}
