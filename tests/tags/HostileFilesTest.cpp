// Damaged and hostile files through the TagLib reader: each is a miss or a
// tag, quickly, in bounded memory, and never ends the process. The large
// ones are sparse: they declare gigabytes and take none on the disk. Each
// read runs in a child with an alarm, so a read that never ends fails the
// row instead of the whole test program.
#include "tags/TagLibReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "AudioFixtures.h"
#include "ChildProcess.h"
#include "TempTree.h"
#include "TestName.h"

namespace {

using corvane::TTagDetail;
using corvane::TTagOutcome;
using corvane::TTrackTag;

constexpr long long GiB = 1024LL * 1024 * 1024;

std::string BigEndian32(std::uint32_t Value) {
  return {static_cast<char>(Value >> 24), static_cast<char>(Value >> 16), static_cast<char>(Value >> 8),
          static_cast<char>(Value)};
}

std::string BigEndian64(std::uint64_t Value) {
  return BigEndian32(static_cast<std::uint32_t>(Value >> 32)) + BigEndian32(static_cast<std::uint32_t>(Value));
}

std::string LittleEndian(std::uint32_t Value, int Bytes) {
  std::string Out;
  for (int I = 0; I < Bytes; ++I) Out += static_cast<char>((Value >> (8 * I)) & 0xFF);
  return Out;
}

std::string Syncsafe(std::uint32_t Value) {
  return {static_cast<char>((Value >> 21) & 0x7F), static_cast<char>((Value >> 14) & 0x7F),
          static_cast<char>((Value >> 7) & 0x7F), static_cast<char>(Value & 0x7F)};
}

std::string Atom(const std::string& Name, const std::string& Body) {
  return BigEndian32(static_cast<std::uint32_t>(8 + Body.size())) + Name + Body;
}

const std::string Ftyp = Atom("ftyp", "M4A " + std::string(4, '\0') + "M4A ");

std::string Id3v2Frame(const std::string& Id, const std::string& Size, const std::string& Payload) {
  return Id + Size + std::string(2, '\0') + Payload;
}

std::string Id3v2Tag(int Version, const std::string& Frames, std::uint32_t BodySize) {
  std::string Body = Frames;
  Body.resize(BodySize, '\0');
  return "ID3" + std::string(1, static_cast<char>(Version)) + std::string(2, '\0') + Syncsafe(BodySize) + Body;
}

std::string Text(const std::string& Value) { return std::string(1, '\3') + Value; }

struct THostileRow {
  std::string Says;
  std::string Name;
  // The file's first bytes, and the length it is then made (sparse); 0 keeps it as it is.
  std::function<std::string()> Bytes;
  long long Length = 0;
  TTagDetail Detail = TTagDetail::Texts;
  // What the read must give, when it is a tag.
  std::function<void(const TTagOutcome&)> Check = [](const TTagOutcome&) {};
};

void PrintTo(const THostileRow& Row, std::ostream* Out) { *Out << Row.Says; }

class HostileFile : public testing::TestWithParam<THostileRow> {};

TEST_P(HostileFile, IsAMissOrATagAndTheReadEnds) {
  const THostileRow& Row = GetParam();
  TTempTree Dir;
  Dir.WriteFile(Row.Name, Row.Bytes());
  if (Row.Length > 0) {
    ASSERT_EQ(::truncate(Dir.Path(Row.Name).c_str(), Row.Length), 0);
  }
  const int Code = RunInChild([&] {
    ::alarm(60);
    const TTagOutcome Outcome = corvane::TTagLibReader().Read(Dir.Path(Row.Name), Row.Detail);
    Row.Check(Outcome);
    return testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(Code, 0) << "1: a check failed; 142: the read did not end within a minute; above 128: a signal";
}

void ExpectTexts(const TTagOutcome& Outcome, const std::string& Title, const std::string& Album) {
  ASSERT_TRUE(std::holds_alternative<TTrackTag>(Outcome));
  EXPECT_EQ(std::get<TTrackTag>(Outcome).Title, Title);
  EXPECT_EQ(std::get<TTrackTag>(Outcome).Album, Album);
}

const THostileRow HostileRows[] = {
    {"an m4a atom whose 64 bit size overflows the next offset", "a.m4a",
     [] { return Ftyp + BigEndian32(1) + "free" + BigEndian64(0x7FFFFFFFFFFFFFF0ULL) + std::string(72, '\0'); }},
    {"an m4a item declaring 5 GiB of text", "a.m4a",
     [] {
       const std::string Item = BigEndian32(1) + "\xA9nam" + BigEndian64(5 * GiB);
       return Ftyp + Atom("moov", Atom("udta", Atom("meta", std::string(4, '\0') + Atom("ilst", Item))));
     },
     // to the end of the item's 5 GiB
     20 + 8 + 8 + 8 + 4 + 8 + 5 * GiB},
    {"a 4 GiB mp3 of zeros", "a.mp3", [] { return std::string(); }, 4 * GiB},
    {"a 4 GiB mp3 of zeros asked for its length", "a.mp3", [] { return std::string(); }, 4 * GiB,
     TTagDetail::WithDuration},
    {"a version 4 tag with plain integer frame sizes keeps the texts after a long frame", "a.mp3",
     [] {
       const std::string Frames = Id3v2Frame("TIT2", Syncsafe(6), Text("Title")) +
                                  Id3v2Frame("PRIV", BigEndian32(256), std::string(256, '\0')) +
                                  Id3v2Frame("TALB", Syncsafe(6), Text("Album"));
       return Id3v2Tag(4, Frames, 20000) + fixture::MpegAudio(1);
     },
     0, TTagDetail::Texts, [](const TTagOutcome& Outcome) { ExpectTexts(Outcome, "Title", "Album"); }},
    {"an id3v2 tag of chapters nested 100,000 deep keeps the texts beside them", "a.mp3",
     [] {
       // Each level a CHAP frame's header, its element id and times, then the next level.
       constexpr int Levels = 100000;
       constexpr std::uint32_t LevelBytes = 10 + 2 + 16;
       const std::string Inner = Id3v2Frame("TIT2", BigEndian32(2), Text("c"));
       std::string Chapter;
       for (int Level = 0; Level < Levels; ++Level) {
         const auto Payload = static_cast<std::uint32_t>((Levels - Level - 1) * LevelBytes + 18 + Inner.size());
         Chapter += Id3v2Frame("CHAP", BigEndian32(Payload), std::string("c\0", 2) + std::string(16, '\0'));
       }
       Chapter += Inner;
       const std::string Frames = Id3v2Frame("TIT2", BigEndian32(6), Text("Title")) +
                                  Id3v2Frame("TALB", BigEndian32(6), Text("Album")) + Chapter;
       return Id3v2Tag(3, Frames, static_cast<std::uint32_t>(Frames.size() + 64)) + fixture::MpegAudio(1);
     },
     0, TTagDetail::Texts, [](const TTagOutcome& Outcome) { ExpectTexts(Outcome, "Title", "Album"); }},
    {"an mp3 whose tag comes after 40 KiB of other bytes keeps its texts", "a.mp3",
     [] {
       const std::string Frames =
           Id3v2Frame("TIT2", BigEndian32(6), Text("Title")) + Id3v2Frame("TALB", BigEndian32(6), Text("Album"));
       return std::string(40 * 1024, 'x') + Id3v2Tag(3, Frames, 200) + fixture::MpegAudio(1);
     },
     0, TTagDetail::Texts, [](const TTagOutcome& Outcome) { ExpectTexts(Outcome, "Title", "Album"); }},
    {"an m4a item declaring 5 GiB of text in a sparse file is a miss or a tag at once", "a.m4a",
     [] {
       const std::string Item = BigEndian32(1) + "\xA9nam" + BigEndian64(5 * GiB);
       return Ftyp + Atom("moov", Atom("udta", Atom("meta", std::string(4, '\0') + Atom("ilst", Item)))) +
              std::string(8192, 'x');
     },
     20 + 8 + 8 + 8 + 4 + 8 + 5 * GiB},
    {"a wav file just short of the longest length an int holds", "a.wav",
     [] {
       const std::uint32_t Data = 2147483600u;  // 8 bit mono at 1000 Hz: milliseconds
       return "RIFF" + LittleEndian(36 + Data, 4) + "WAVE" + "fmt " + LittleEndian(16, 4) + LittleEndian(1, 2) +
              LittleEndian(1, 2) + LittleEndian(1000, 4) + LittleEndian(1000, 4) + LittleEndian(1, 2) +
              LittleEndian(8, 2) + "data" + LittleEndian(Data, 4);
     },
     44 + 2147483600LL, TTagDetail::WithDuration,
     [](const TTagOutcome& Outcome) {
       ASSERT_TRUE(std::holds_alternative<TTrackTag>(Outcome));
       EXPECT_EQ(std::get<TTrackTag>(Outcome).DurationSeconds, 2147484);
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, HostileFile, testing::ValuesIn(HostileRows),
                         [](const testing::TestParamInfo<THostileRow>& Info) { return TestName(Info.param.Says); });

// A tag declaring the largest size an ID3v2 header holds, on a sparse file:
// its texts, read from the front, without reading or holding 256 MiB.
TEST(HostileFile, AnId3v2TagDeclaringTheLargestSizeKeepsItsTexts) {
  TTempTree Dir;
  const std::string Frames = Id3v2Frame("TIT2", BigEndian32(6), Text("Title"));
  const std::uint32_t Largest = (1u << 28) - 1;
  std::string Bytes = "ID3\x03" + std::string(2, '\0') + Syncsafe(Largest) + Frames;
  Dir.WriteFile("a.mp3", Bytes);
  ASSERT_EQ(::truncate(Dir.Path("a.mp3").c_str(), 10 + Largest + 4096), 0);
  ExpectTexts(corvane::TTagLibReader().Read(Dir.Path("a.mp3"), TTagDetail::Texts), "Title", "");
}

}  // namespace
