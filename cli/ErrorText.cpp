/*
 * Joins a message, a path and the system's reason with ": ", adding either part only when it is
 * non-empty and not already inside the message.
 */
#include "cli/ErrorText.h"

#include <cstring>

std::string corvane::CauseText(int Errno) {
  return Errno == 0 ? std::string() : std::string(std::strerror(Errno));
}

std::string corvane::ErrorText(const std::string& Message, const std::string& Path, int Errno) {
  std::string Text = Message;
  if (!Path.empty() && Message.find(Path) == std::string::npos) Text += ": " + Path;
  const std::string Cause = CauseText(Errno);
  if (!Cause.empty() && Message.find(Cause) == std::string::npos) Text += ": " + Cause;
  return Text;
}
