#include "tags/TagText.h"

#include "findfile/ssStringUtil.h"

#include <array>
#include <cstdint>

namespace corvane {

namespace {

constexpr std::size_t FieldLength = 30;  // every ID3v1 text field

// Length of the valid UTF-8 sequence that Text starts with (1 for ASCII), or
// 0 when none starts there: a stray or wrong continuation byte, a sequence
// cut short, an overlong form, a surrogate or a code beyond U+10FFFF.
std::size_t SequenceLength(std::string_view Text) {
  const auto Lead = static_cast<unsigned char>(Text[0]);
  std::size_t Length;
  std::uint32_t Min;
  if (Lead < 0x80) return 1;
  if ((Lead & 0xE0) == 0xC0) { Length = 2; Min = 0x80; }
  else if ((Lead & 0xF0) == 0xE0) { Length = 3; Min = 0x800; }
  else if ((Lead & 0xF8) == 0xF0) { Length = 4; Min = 0x10000; }
  else return 0;
  if (Length > Text.size()) return 0;
  std::uint32_t Code = Lead & (0x7F >> Length);
  for (std::size_t K = 1; K < Length; ++K) {
    const auto Next = static_cast<unsigned char>(Text[K]);
    if ((Next & 0xC0) != 0x80) return 0;
    Code = (Code << 6) | (Next & 0x3F);
  }
  if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return 0;
  return Length;
}

// Valid UTF-8 throughout, holding at least one character beyond ASCII.
bool IsUtf8BeyondAscii(std::string_view Text) {
  bool BeyondAscii = false;
  for (std::size_t I = 0; I < Text.size();) {
    const std::size_t Length = SequenceLength(Text.substr(I));
    if (Length == 0) return false;
    BeyondAscii = BeyondAscii || Length > 1;
    I += Length;
  }
  return BeyondAscii;
}

// How many bytes at the end of Text begin a multi-byte sequence that the end
// cut short: bytes that more continuation bytes would make valid. 0 if none.
std::size_t CutSequenceAtEnd(std::string_view Text) {
  for (std::size_t Tail = 1; Tail <= 3 && Tail <= Text.size(); ++Tail) {
    const std::string_view Start = Text.substr(Text.size() - Tail);
    const auto Lead = static_cast<unsigned char>(Start[0]);
    if ((Lead & 0xC0) == 0x80) continue;  // a continuation byte: the lead lies further back
    if (Lead < 0xC0) return 0;
    // The lowest and highest continuations cover every range a lead allows.
    for (const char Filler : {'\x80', '\xBF'}) {
      const std::string Completed = std::string(Start) + std::string(3, Filler);
      const std::size_t Length = SequenceLength(Completed);
      if (Length > Tail) return Tail;
    }
    return 0;
  }
  return 0;
}

void AppendUtf8(std::string& Out, std::uint32_t Code) {
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; its five unused
// codes there keep their Latin-1 (C1) meaning.
constexpr std::array<std::uint16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string_view UpToFirstNul(std::string_view Field) {
  return Field.substr(0, Field.find('\0'));
}


} // namespace

std::string ToUtf8FromTagText(std::string_view Text, TTagTextEnd End) {
  if (End == TTagTextEnd::MayBeCut) {
    const std::string_view Uncut = Text.substr(0, Text.size() - CutSequenceAtEnd(Text));
    // The space before a dropped character would end the name.
    if (Uncut.size() < Text.size() && IsUtf8BeyondAscii(Uncut)) return Trim(Uncut);
  }
  std::string Out;
  Out.reserve(Text.size() * 2);
  for (std::size_t I = 0; I < Text.size();) {
    const std::size_t Length = SequenceLength(Text.substr(I));
    if (Length > 0) {
      Out.append(Text.substr(I, Length));
      I += Length;
      continue;
    }
    const auto Byte = static_cast<unsigned char>(Text[I++]);
    AppendUtf8(Out, Byte >= 0x80 && Byte <= 0x9F ? Cp1252High[Byte - 0x80] : Byte);
  }
  return Out;
}

std::string TagFieldText(std::string_view Field) {
  // Only a field filled to its last byte can have had a character cut there;
  // a trailing byte that trimming removes is no cut character either.
  const bool FilledToTheEnd = Field.size() == FieldLength && Field.find('\0') == std::string_view::npos &&
                              static_cast<unsigned char>(Field.back()) > 32;
  std::string Text = ToUtf8FromTagText(Trim(UpToFirstNul(Field)),
                                       FilledToTheEnd ? TTagTextEnd::MayBeCut : TTagTextEnd::Complete);
  for (char& C : Text)
    if (static_cast<unsigned char>(C) < 32) C = '_';
  return Text;
}

}  // namespace corvane
