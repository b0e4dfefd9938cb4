#include "tags/Id3v2Pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

const std::string Picture = std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + "\x03" + std::string(1, '\0') +
                             std::string(40000, '\xAB');
const std::string SmallPicture = std::string(1, '\0') + "image/png" + std::string(3, '\0') + std::string(200, '\xAB');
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
  std::vector<bool> WasRead(Row.Body.size(), false);
  const auto Read = [&](char* To, long Offset, long Length) {
    const long Got = std::min(Length, static_cast<long>(Row.Body.size()) - Offset);
    Row.Body.copy(To, static_cast<std::size_t>(Got), static_cast<std::size_t>(Offset));
    std::fill(WasRead.begin() + Offset, WasRead.begin() + Offset + Got, true);
    return Got;
  };
  const corvane::TId3v2Body Body = corvane::ReadId3v2BodyLeavingPictures(Header, Read, 16384, 1L << 30);
  ASSERT_TRUE(Body.Complete);
  EXPECT_EQ(Body.PicturesLeft, Row.Left);
  EXPECT_EQ(Body.LeftPadding, Row.LeavesPadding);

  std::string Expected = Row.Body;
  long Unread = 0;
  for (const long Size : Row.Left) {
    const std::size_t At = Expected.find(Picture);
    ASSERT_NE(At, std::string::npos);
    Expected.replace(At, Picture.size(), std::string(static_cast<std::size_t>(Size), '\0'));
    Unread += Size;
  }
  // Of the padding only its first ten bytes are read, where a frame's header
  // would be, and the body ends with them.
  if (Row.LeavesPadding) {
    const std::size_t FramesEnd = Expected.find_last_not_of('\0') + 1;
    Unread += static_cast<long>(Expected.size() - FramesEnd) - 10;
    Expected.resize(FramesEnd + 10);
  }
  EXPECT_EQ(Body.Bytes, Expected);
  EXPECT_EQ(std::count(WasRead.begin(), WasRead.end(), false), Unread);
}

const std::string Padding(3000, '\0');

// A text frame, then a private one whose size is written as a plain
// integer (256, which as a syncsafe one is 128) holding zeros where the
// syncsafe size would end it, then the album.
const std::string PlainSizedTag = Frame(4, "TIT2", Text("Title")) + "PRIV" + Size4(256, false) +
                                   std::string(2, '\0') + std::string(256, '\0') + Frame(4, "TALB", Text("Album"));

INSTANTIATE_TEST_SUITE_P(
    Rows, Id3v2Walk,
    testing::Values(
        TWalkRow{"a version 4 picture between texts is left", 4, 0,
                 Frame(4, "TIT2", Text("Title")) + Frame(4, "APIC", Picture) + Frame(4, "TALB", Text("Album")),
                 {static_cast<long>(Picture.size())}},
        TWalkRow{"a version 3 picture first is left and the padding after the texts too", 3, 0,
                 Frame(3, "APIC", Picture) + Frame(3, "TPE1", Text("Artist")) + Padding,
                 {static_cast<long>(Picture.size())}, true},
        TWalkRow{"two pictures are both left", 4, 0,
                 Frame(4, "APIC", Picture) + Frame(4, "TIT2", Text("T")) + Frame(4, "APIC", Picture),
                 {static_cast<long>(Picture.size()), static_cast<long>(Picture.size())}},
        TWalkRow{"a picture smaller than a window is read", 4, 0,
                 Frame(4, "APIC", SmallPicture) + Frame(4, "TIT2", Text("T")), {}},
        TWalkRow{"a compressed picture is read", 4, 0, Frame(4, "APIC", Picture, '\x08') + Frame(4, "TIT2", Text("T")),
                 {}},
        TWalkRow{"a picture after a text with a data length indicator is read", 4, 0,
                 Frame(4, "TIT2", Text("T"), '\x01') + Frame(4, "APIC", Picture), {}},
        TWalkRow{"a picture after a compressed version 3 text is read", 3, 0,
                 Frame(3, "TIT2", Text("T"), '\x80') + Frame(3, "APIC", Picture), {}},
        TWalkRow{"a picture before a compressed text is still left", 4, 0,
                 Frame(4, "APIC", Picture) + Frame(4, "TIT2", Text("T"), '\x08'),
                 {static_cast<long>(Picture.size())}},
        TWalkRow{"a large frame of another kind is read", 3, 0,
                 Frame(3, "GEOB", Picture) + Frame(3, "TIT2", Text("T")), {}},
        TWalkRow{"an unsynchronised tag is read whole", 3, 0x80, Frame(3, "APIC", Picture), {}},
        TWalkRow{"a tag with an extended header is read whole", 4, 0x40, Frame(4, "APIC", Picture), {}},
        TWalkRow{"version 2.2 is read whole", 2, 0, "PIC" + std::string(3, '\0') + Picture, {}},
        TWalkRow{"a size that is not syncsafe ends the walk and the rest is read", 4, 0,
                 Frame(4, "TIT2", Text("T")) + "APIC" + Size4(static_cast<long>(Picture.size()), false) +
                     std::string(2, '\0') + Picture,
                 {}},
        TWalkRow{"a frame longer than the tag ends the walk", 3, 0,
                 Frame(3, "APIC", Picture).substr(0, Picture.size() / 2), {}},
        TWalkRow{"a version 4 frame sized as a plain integer is walked as TagLib reads it", 4, 0,
                 PlainSizedTag, {}},
        TWalkRow{"a version 4 size that only a plain integer makes end at a frame is taken so", 4, 0,
                 "PRIV" + Size4(256, false) + std::string(2, '\0') + std::string(256, '\0') + Frame(4, "APIC", Picture),
                 {static_cast<long>(Picture.size())}}),
    [](const auto& Info) { return TestName(Info.param.Says); });

TEST(Id3v2Walk, AShortReadFails) {
  const std::string Body = Frame(4, "TIT2", Text("Title")) + Frame(4, "APIC", Picture) + Frame(4, "TALB", Text("A"));
  const auto ReadHalf = [&](char* To, long Offset, long Length) {
    const long Got = std::max(0L, std::min(Length, static_cast<long>(Body.size() / 2) - Offset));
    Body.copy(To, static_cast<std::size_t>(Got), static_cast<std::size_t>(Offset));
    return Got;
  };
  EXPECT_FALSE(
      corvane::ReadId3v2BodyLeavingPictures({4, 0, static_cast<long>(Body.size())}, ReadHalf, 16384, 1L << 30).Complete);
}

// The texts' frames walked past, so that a reader's parse that went
// elsewhere shows; none when part of the body was read as it is.
TEST(Id3v2Walk, CountsTheTextFramesItWalked) {
  const auto Walk = [](int Version, std::uint8_t Flags, const std::string& Body) {
    const auto Read = [&](char* To, long Offset, long Length) {
      const long Got = std::max(0L, std::min(Length, static_cast<long>(Body.size()) - Offset));
      if (Got > 0) Body.copy(To, static_cast<std::size_t>(Got), static_cast<std::size_t>(Offset));
      return Got;
    };
    return corvane::ReadId3v2BodyLeavingPictures({Version, Flags, static_cast<long>(Body.size())}, Read, 16384,
                                                 1L << 30)
        .NamingFrames;
  };
  EXPECT_EQ(Walk(4, 0, PlainSizedTag), 2);
  EXPECT_EQ(Walk(3, 0, Frame(3, "TPE1", Text("A")) + Frame(3, "APIC", Picture) + Frame(3, "TXXX", Text("B")) + Padding),
            2);
  EXPECT_EQ(Walk(3, 0x80, Frame(3, "TPE1", Text("A"))), std::nullopt);
  EXPECT_EQ(Walk(4, 0, Frame(4, "TIT2", Text("T"), '\x01') + Frame(4, "TALB", Text("A"))), std::nullopt);
}

// A hostile or damaged tag declaring the largest size there is, on a sparse
// file of zeros, costs the first frame header and nothing more; real
// frames past the most asked for are cut off there.
TEST(Id3v2Walk, ReadsNoMoreThanTheTagHoldsOrTheMostAskedFor) {
  long BytesRead = 0;
  const auto Zeros = [&](char* To, long, long Length) {
    std::fill(To, To + Length, '\0');
    BytesRead += Length;
    return Length;
  };
  const corvane::TId3v2Body Empty =
      corvane::ReadId3v2BodyLeavingPictures({4, 0, 256L * 1024 * 1024}, Zeros, 16384, 16L * 1024 * 1024);
  EXPECT_TRUE(Empty.Complete);
  EXPECT_EQ(Empty.Bytes, std::string(10, '\0'));
  EXPECT_EQ(BytesRead, 10);

  const std::string Frames = Frame(4, "TIT2", Text("Title")) + Frame(4, "TALB", std::string(5000, 'a'));
  const auto Read = [&](char* To, long Offset, long Length) {
    const long Got = std::max(0L, std::min(Length, static_cast<long>(Frames.size()) - Offset));
    if (Got > 0) Frames.copy(To, static_cast<std::size_t>(Got), static_cast<std::size_t>(Offset));
    std::fill(To + Got, To + Length, '\0');
    return Length;
  };
  const corvane::TId3v2Body Cut = corvane::ReadId3v2BodyLeavingPictures({4, 0, 256L * 1024 * 1024}, Read, 16384, 1000);
  EXPECT_EQ(Cut.Bytes, Frames.substr(0, 1000));
  EXPECT_EQ(Cut.NamingFrames, 1);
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
