#include "tags/Id3v2Pictures.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "TestName.h"

namespace {

using corvane::TId3v2Header;

std::string Size4(long Value, bool Syncsafe) {
  std::string Out(4, '\0');
  for (int I = 3; I >= 0; --I, Value >>= Syncsafe ? 7 : 8)
    Out[static_cast<std::size_t>(I)] = static_cast<char>(Value & (Syncsafe ? 0x7F : 0xFF));
  return Out;
}

// One frame as version Version writes it; Format is the second flags byte.
std::string Frame(int Version, const std::string& Id, const std::string& Payload, char Format = 0) {
  return Id + Size4(static_cast<long>(Payload.size()), Version == 4) + std::string(1, '\0') + std::string(1, Format) +
         Payload;
}

const std::string kPicture = std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + "\x03" + std::string(1, '\0') +
                             std::string(40000, '\xAB');
const std::string kSmallPicture = std::string(1, '\0') + "image/png" + std::string(3, '\0') + std::string(200, '\xAB');
std::string Text(const std::string& S) { return std::string(1, '\3') + S; }

struct TWalkRow {
  std::string Says;
  int Version;
  std::uint8_t Flags;
  std::string Body;
  std::vector<long> Left;  // the pictures' payload sizes left unread
  bool LeavesPadding = false;
};

void PrintTo(const TWalkRow& Row, std::ostream* Out) { *Out << Row.Says; }

class Id3v2Walk : public testing::TestWithParam<TWalkRow> {};

// The body comes back as it is on disk but for the payloads of the
// pictures left (and padding), which are zero and never read.
TEST_P(Id3v2Walk, LeavesLargePicturesUnreadAndReadsEverythingElse) {
  const TWalkRow& Row = GetParam();
  const TId3v2Header Header{Row.Version, Row.Flags, static_cast<long>(Row.Body.size())};
  std::string Out(Row.Body.size(), '\0');
  long BytesRead = 0;
  const auto Read = [&](char* To, long Offset, long Length) {
    const long Got = std::min(Length, static_cast<long>(Row.Body.size()) - Offset);
    Row.Body.copy(To, static_cast<std::size_t>(Got), static_cast<std::size_t>(Offset));
    BytesRead += Got;
    return Got;
  };
  std::vector<long> Left;
  ASSERT_TRUE(corvane::ReadId3v2BodyLeavingPictures(Header, Out.data(), Read, 16384, Left));
  EXPECT_EQ(Left, Row.Left);

  std::string Expected = Row.Body;
  long Unread = 0;
  for (const long Size : Row.Left) {
    const std::size_t At = Expected.find(kPicture);
    ASSERT_NE(At, std::string::npos);
    Expected.replace(At, kPicture.size(), std::string(static_cast<std::size_t>(Size), '\0'));
    Unread += Size;
  }
  // Of the padding only its first ten bytes are read, where a frame's header would be.
  if (Row.LeavesPadding) Unread += static_cast<long>(Expected.size() - Expected.find_last_not_of('\0') - 1) - 10;
  EXPECT_EQ(Out, Expected);
  EXPECT_EQ(BytesRead, static_cast<long>(Row.Body.size()) - Unread);
}

const std::string kPadding(3000, '\0');

INSTANTIATE_TEST_SUITE_P(
    Rows, Id3v2Walk,
    testing::Values(
        TWalkRow{"a version 4 picture between texts is left", 4, 0,
                 Frame(4, "TIT2", Text("Title")) + Frame(4, "APIC", kPicture) + Frame(4, "TALB", Text("Album")),
                 {static_cast<long>(kPicture.size())}},
        TWalkRow{"a version 3 picture first is left and the padding after the texts too", 3, 0,
                 Frame(3, "APIC", kPicture) + Frame(3, "TPE1", Text("Artist")) + kPadding,
                 {static_cast<long>(kPicture.size())}, true},
        TWalkRow{"two pictures are both left", 4, 0,
                 Frame(4, "APIC", kPicture) + Frame(4, "TIT2", Text("T")) + Frame(4, "APIC", kPicture),
                 {static_cast<long>(kPicture.size()), static_cast<long>(kPicture.size())}},
        TWalkRow{"a picture smaller than a window is read", 4, 0,
                 Frame(4, "APIC", kSmallPicture) + Frame(4, "TIT2", Text("T")), {}},
        TWalkRow{"a compressed picture is read", 4, 0, Frame(4, "APIC", kPicture, '\x08') + Frame(4, "TIT2", Text("T")),
                 {}},
        TWalkRow{"a picture after a text with a data length indicator is read", 4, 0,
                 Frame(4, "TIT2", Text("T"), '\x01') + Frame(4, "APIC", kPicture), {}},
        TWalkRow{"a picture after a compressed version 3 text is read", 3, 0,
                 Frame(3, "TIT2", Text("T"), '\x80') + Frame(3, "APIC", kPicture), {}},
        TWalkRow{"a picture before a compressed text is still left", 4, 0,
                 Frame(4, "APIC", kPicture) + Frame(4, "TIT2", Text("T"), '\x08'),
                 {static_cast<long>(kPicture.size())}},
        TWalkRow{"a large frame of another kind is read", 3, 0,
                 Frame(3, "GEOB", kPicture) + Frame(3, "TIT2", Text("T")), {}},
        TWalkRow{"an unsynchronised tag is read whole", 3, 0x80, Frame(3, "APIC", kPicture), {}},
        TWalkRow{"a tag with an extended header is read whole", 4, 0x40, Frame(4, "APIC", kPicture), {}},
        TWalkRow{"version 2.2 is read whole", 2, 0, "PIC" + std::string(3, '\0') + kPicture, {}},
        TWalkRow{"a size that is not syncsafe ends the walk and the rest is read", 4, 0,
                 Frame(4, "TIT2", Text("T")) + "APIC" + Size4(static_cast<long>(kPicture.size()), false) +
                     std::string(2, '\0') + kPicture,
                 {}},
        TWalkRow{"a frame longer than the tag ends the walk", 3, 0,
                 Frame(3, "APIC", kPicture).substr(0, kPicture.size() / 2), {}}),
    [](const auto& Info) { return TestName(Info.param.Says); });

TEST(Id3v2Walk, AShortReadFails) {
  const std::string Body = Frame(4, "TIT2", Text("Title")) + Frame(4, "APIC", kPicture) + Frame(4, "TALB", Text("A"));
  std::string Out(Body.size(), '\0');
  std::vector<long> Left;
  const auto ReadHalf = [&](char* To, long Offset, long Length) {
    const long Got = std::max(0L, std::min(Length, static_cast<long>(Body.size() / 2) - Offset));
    Body.copy(To, static_cast<std::size_t>(Got), static_cast<std::size_t>(Offset));
    return Got;
  };
  EXPECT_FALSE(corvane::ReadId3v2BodyLeavingPictures({4, 0, static_cast<long>(Body.size())}, Out.data(), ReadHalf,
                                                     16384, Left));
}

TEST(Id3v2Header, IsTenBytesWithASyncsafeSize) {
  const std::string Header = std::string("ID3\x04", 4) + std::string(1, '\0') + "\x10" + Size4(300000, true);
  const auto Parsed = corvane::ParseId3v2Header(Header.data(), 10);
  ASSERT_TRUE(Parsed);
  EXPECT_EQ(Parsed->Version, 4);
  EXPECT_EQ(Parsed->Flags, 0x10);
  EXPECT_EQ(Parsed->BodySize, 300000);
  EXPECT_FALSE(corvane::ParseId3v2Header(Header.data(), 9));
  EXPECT_FALSE(corvane::ParseId3v2Header((std::string("ID3\x04", 4) + std::string(1, '\0') + "\x10" +
                                          Size4(300000, false)).data(), 10));
  EXPECT_FALSE(corvane::ParseId3v2Header("TAG\x04\0\0\0\0\0\0", 10));
}

}  // namespace
