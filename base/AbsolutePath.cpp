/*
 * Makes a relative path absolute by joining it, as text, to the process's current folder; the path
 * need not exist, and ".." parts stay in the result.
 */
#include "base/AbsolutePath.h"

#include <algorithm>
#include <string_view>
#include <unistd.h>

namespace corvane {

std::string AbsolutePath(const std::string& Path) {
  if (Path.empty() || Path.front() == '/') return Path;
  std::string Absolute(4096, '\0');
  if (::getcwd(Absolute.data(), Absolute.size()) == nullptr) return Path;
  Absolute.resize(std::char_traits<char>::length(Absolute.c_str()));
  std::size_t From = 0;
  while (From <= Path.size()) {
    const std::size_t To = std::min(Path.find('/', From), Path.size());
    const std::string_view Part = std::string_view(Path).substr(From, To - From);
    // Doubled or trailing slashes give empty parts: in /home, "a//./b/" becomes "/home/a/b".
    if (!Part.empty() && Part != ".") {
      // At the root folder, "/", the slash is already there.
      if (Absolute.back() != '/') Absolute += '/';
      Absolute += Part;
    }
    From = To + 1;
  }
  return Absolute;
}

}  // namespace corvane
