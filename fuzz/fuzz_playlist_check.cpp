// A playlist Corvane did not write, read back as each reader reads it
// (first byte: the reader, whether the file is .m3u8, and which paths
// exist), and its lines recoded through the code pages the readers assume.
#include "playlist/PlaylistCheck.h"
#include "playlist/ReaderProfiles.h"
#include "playlist/TextEncoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  const std::uint8_t Choice = Data[0];
  const std::string_view Bytes(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  const std::vector<corvane::TReaderProfile>& Profiles = corvane::ReaderProfiles();
  const std::size_t Pick = Choice % (Profiles.size() + 1);
  const corvane::TReadRules& Rules = Pick == Profiles.size() ? corvane::PlainM3uRules() : Profiles[Pick].Reads;
  corvane::TCheckContext Context;
  if (Choice & 0x20) Context.MusicFolder = "/music/";
  if (Choice & 0x40) Context.Maps = {{"/music/", "D:\\Music\\"}, {"/srv/", "/"}};
  // Some paths exist, so that the reasons a found name was missed are reached too.
  Context.Exists = [](const std::string& Path) { return Path.size() % 3 == 0; };
  (void)corvane::CheckPlaylist(Choice & 0x80 ? "/music/A/list.m3u8" : "list.m3u", Bytes, Rules, Context);
  for (const char* Encoding : {"WINDOWS-1252", "ISO-8859-1", "UTF-8"}) {
    (void)corvane::DecodedToUtf8(Bytes, Encoding);
    (void)corvane::Encoded(Bytes, Encoding);
    (void)corvane::EncodedOrMarked(Bytes, Encoding);
  }
  return 0;
}
