#include "tags/SafeFileName.h"

#include "base/AsciiCase.h"

#include <algorithm>
#include <array>

namespace corvane {

namespace {

bool IsForbidden(unsigned char C) {
  constexpr std::string_view Reserved = "/\\:*?\"<>|";
  return C < 0x20 || C == 0x7F || Reserved.find(static_cast<char>(C)) != std::string_view::npos;
}

bool IsDeviceName(std::string_view Stem) {
  const std::string Upper = AsciiUppered(std::string(Stem));
  static constexpr std::array<std::string_view, 4> Plain = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(Plain.begin(), Plain.end(), Upper) != Plain.end()) return true;
  return Upper.size() == 4 && (Upper.starts_with("COM") || Upper.starts_with("LPT")) && Upper[3] >= '1' &&
         Upper[3] <= '9';
}

// A byte inside a UTF-8 sequence, not its first.
bool IsContinuation(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }

// Where a cut at most At bytes in ends without splitting a character. Bytes
// that are no UTF-8 are cut anywhere: a character has at most three
// continuation bytes, so a longer run of them is not one.
std::size_t CharacterBoundary(std::string_view Text, std::size_t At) {
  if (At >= Text.size()) return Text.size();
  for (std::size_t Back = 0; Back <= 3 && At >= Back; ++Back)
    if (!IsContinuation(Text[At - Back])) return At - Back;
  return At;
}

// A C1 control (U+0080 to U+009F) written in UTF-8, as text decoded with
// the wrong code page gives: a control as much as a C0 byte is.
bool IsC1ControlAt(std::string_view Text, std::size_t At) {
  return At + 1 < Text.size() && static_cast<unsigned char>(Text[At]) == 0xC2 &&
         static_cast<unsigned char>(Text[At + 1]) >= 0x80 && static_cast<unsigned char>(Text[At + 1]) <= 0x9F;
}

}  // namespace

std::string SafeFileName(std::string_view Name) {
  std::string Safe;
  Safe.reserve(Name.size());
  for (std::size_t At = 0; At < Name.size(); ++At) {
    const unsigned char C = static_cast<unsigned char>(Name[At]);
    if (IsC1ControlAt(Name, At)) {
      Safe += '_';
      ++At;
    } else {
      Safe += IsForbidden(C) ? '_' : static_cast<char>(C);
    }
  }
  // ".." or "..." would read as a step to the parent, or as no name.
  if (Safe.find_first_not_of(". ") == std::string::npos) std::fill(Safe.begin(), Safe.end(), '_');
  const auto StemEnd = std::min(Safe.find('.'), Safe.size());
  if (!IsDeviceName(std::string_view(Safe).substr(0, StemEnd))) return Safe;
  std::string Apart;
  Apart.reserve(Safe.size() + 1);
  Apart.append(Safe, 0, StemEnd).append(1, '_').append(Safe, StemEnd);
  return Apart;
}

std::string SafeFileNameWithin(std::string_view Name, std::size_t MaxBytes) {
  std::string Safe = SafeFileName(Name);
  // Making the cut safe again keeps its length, but for a cut so short that
  // it bares a device name, which grows by one: then one character less.
  for (std::size_t Keep = MaxBytes; Safe.size() > MaxBytes; --Keep)
    Safe = SafeFileName(std::string_view(Safe).substr(0, CharacterBoundary(Safe, Keep)));
  return Safe;
}

}  // namespace corvane
