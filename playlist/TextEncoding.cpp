#include "playlist/TextEncoding.h"

#include "base/AsciiCase.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <map>

namespace corvane {

namespace {

bool AllAscii(std::string_view Text) {
  return std::all_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

// One converter per thread and pair: opening one loads tables, and the
// planner runs on workers too.
class TConverter {
public:
  TConverter(const std::string& To, const std::string& From) : FHandle(::iconv_open(To.c_str(), From.c_str())) {}
  ~TConverter() {
    if (Valid()) ::iconv_close(FHandle);
  }
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;
  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

  // Converts Text; a character with no form gives Marker, or none without one.
  std::optional<std::string> Convert(std::string_view Text, std::optional<char> Marker) {
    ::iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    std::string Out(Text.size() * 4 + 8, '\0');
    char* In = const_cast<char*>(Text.data());
    std::size_t InLeft = Text.size();
    char* OutAt = Out.data();
    std::size_t OutLeft = Out.size();
    while (InLeft > 0) {
      // A conversion iconv calls irreversible (a transliteration) reads
      // back as other text: for a name, another file.
      const std::size_t Result = ::iconv(FHandle, &In, &InLeft, &OutAt, &OutLeft);
      if (Result != static_cast<std::size_t>(-1)) {
        if (Result > 0 && !Marker) return std::nullopt;
        break;
      }
      if (errno == E2BIG) {
        const std::size_t Used = static_cast<std::size_t>(OutAt - Out.data());
        Out.resize(Out.size() * 2);
        OutAt = Out.data() + Used;
        OutLeft = Out.size() - Used;
        continue;
      }
      // A converter told to skip what has no form says so only at the end.
      if (!Marker || OutLeft == 0 || InLeft == 0) return std::nullopt;
      // Past the whole character that has no form, not only its first byte.
      std::size_t Skip = 1;
      while (Skip < InLeft && (static_cast<unsigned char>(In[Skip]) & 0xC0) == 0x80) ++Skip;
      In += Skip;
      InLeft -= Skip;
      *OutAt++ = *Marker;
      --OutLeft;
    }
    // A shift sequence some encodings end with.
    ::iconv(FHandle, nullptr, nullptr, &OutAt, &OutLeft);
    Out.resize(static_cast<std::size_t>(OutAt - Out.data()));
    return Out;
  }

private:
  iconv_t FHandle;
};

TConverter& ConverterFor(const std::string& To, const std::string& From) {
  thread_local std::map<std::pair<std::string, std::string>, TConverter> Converters;
  auto Found = Converters.find({To, From});
  if (Found == Converters.end())
    Found = Converters.emplace(std::piecewise_construct, std::forward_as_tuple(To, From), std::forward_as_tuple(To, From))
                .first;
  return Found->second;
}

// Encodings that write ASCII as ASCII, so that ASCII text passes
// unconverted. Asked of the converter, as names do not tell (UTF16, UCS2,
// WCHAR_T, the EBCDIC code pages).
bool AsciiCompatible(const std::string& Encoding) {
  thread_local std::map<std::string, bool> Known;
  if (const auto Found = Known.find(Encoding); Found != Known.end()) return Found->second;
  std::string Ascii;
  for (char C = 1; C < 0x7f; ++C) Ascii += C;
  TConverter& Converter = ConverterFor(Encoding, "UTF-8");
  const bool Compatible = Converter.Valid() && Converter.Convert(Ascii, std::nullopt) == Ascii;
  Known.emplace(Encoding, Compatible);
  return Compatible;
}

}  // namespace

bool KnownEncoding(const std::string& Encoding) {
  // "//TRANSLIT" and "//IGNORE" would write a name as another's, or drop it.
  return Encoding.find("//") == std::string::npos && TConverter(Encoding, "UTF-8").Valid() &&
         TConverter("UTF-8", Encoding).Valid() && AsciiCompatible(Encoding);
}

bool IsUtf8Encoding(const std::string& Encoding) {
  const std::string Name = AsciiUppered(Encoding);
  return Name == "UTF-8" || Name == "UTF8";
}

std::optional<std::string> Encoded(std::string_view Utf8, const std::string& Encoding) {
  if (AllAscii(Utf8) && AsciiCompatible(Encoding)) return std::string(Utf8);
  TConverter& Converter = ConverterFor(Encoding, "UTF-8");
  if (!Converter.Valid()) return std::nullopt;
  return Converter.Convert(Utf8, std::nullopt);
}

std::string EncodedOrMarked(std::string_view Utf8, const std::string& Encoding) {
  if (AllAscii(Utf8) && AsciiCompatible(Encoding)) return std::string(Utf8);
  TConverter& Converter = ConverterFor(Encoding, "UTF-8");
  if (!Converter.Valid()) return std::string(Utf8);
  return Converter.Convert(Utf8, '?').value_or(std::string());
}

std::optional<std::string> DecodedToUtf8(std::string_view Text, const std::string& Encoding) {
  if (AllAscii(Text) && AsciiCompatible(Encoding)) return std::string(Text);
  TConverter& Converter = ConverterFor("UTF-8", Encoding);
  if (!Converter.Valid()) return std::nullopt;
  return Converter.Convert(Text, std::nullopt);
}

}  // namespace corvane
