// The manifest is read from outside bytes: whatever they are, it is the
// manifest that was saved, or none at all.
#include "playlist/Manifest.h"

#include <gtest/gtest.h>

#include "TestName.h"

#include <functional>

using namespace corvane;

namespace {

// Between them the two entries show each optional part both filled and left out: the first has a
// digest, a stamp and a folder digest, the second only a pending digest. The damage rows below
// search the formatted text for these very values, such as 120 and 101566879, so a change here has
// to be made there too.
TManifest Sample() {
  TManifest Manifest;
  TManifestEntry Own{"/music/Band/Album/Band - Album.m3u", "/music/Band/Album/", TDestination::OwnFolder,
                     "Band - Album", 120, DigestOf("own"), std::nullopt,
                     TChangeStamp{{65024, 77}, 1798969879, 101566879, 120}, DigestOf("folder")};
  // A path may hold any byte but NUL: tabs, line breaks and "%" travel escaped.
  TManifestEntry Central{"/central/Odd\t%name\n.m3u", "/music/Odd\tfolder/", TDestination::CentralFolder,
                         "Odd\t%name\n", 30, {}, DigestOf("new"), std::nullopt, {}};
  Manifest.Entries = {Own, Central};
  return Manifest;
}

// Entries are compared in order, so two that come back swapped count as different. A field added
// to TManifestEntry must be added here, or its loss on the way through the text goes unseen.
bool SameEntries(const TManifest& A, const TManifest& B) {
  if (A.Entries.size() != B.Entries.size()) return false;
  for (std::size_t I = 0; I < A.Entries.size(); ++I) {
    const TManifestEntry &X = A.Entries[I], &Y = B.Entries[I];
    if (X.Path != Y.Path || X.Folder != Y.Folder || X.Destination != Y.Destination || X.BaseName != Y.BaseName ||
        X.Size != Y.Size || X.Digest != Y.Digest || X.PendingDigest != Y.PendingDigest || X.Stamp != Y.Stamp ||
        X.FolderDigest != Y.FolderDigest)
      return false;
  }
  return true;
}

TEST(Manifest, EveryFieldComesBackAsItWasSaved) {
  const std::optional<TManifest> Read = ParseManifest(FormatManifest(Sample()));
  ASSERT_TRUE(Read);
  EXPECT_TRUE(SameEntries(*Read, Sample()));
  // A manifest with no entries must come back as a value, apart from the nullopt that damage
  // gives.
  EXPECT_TRUE(ParseManifest(FormatManifest(TManifest{})));
}

// Bytes made from a whole manifest by one damage.
struct TDamage {
  const char* Name;
  std::function<std::string(std::string)> Apply;
};

// The same change to an entry with the seal made again: a file that is
// whole but says what no saved manifest says.
std::string Resealed(std::string Bytes, const std::function<void(std::string&)>& Change) {
  // Searching from the back finds the seal's own "end\t", even if an earlier field ends in "end"
  // just before its separating tab.
  std::string Body = Bytes.substr(0, Bytes.rfind("end\t"));
  Change(Body);
  // The seal has to be formed as FormatManifest forms it: with a wrong one, every sealed row would
  // be refused for its seal and the change it makes would go untested.
  return Body + "end\t" + DigestOf(Body) + "\n";
}

// If From does not occur, find gives npos and replace throws std::out_of_range, so a row that no
// longer matches the format fails instead of testing undamaged text.
void ReplaceFirst(std::string& Text, const std::string& From, const std::string& To) {
  Text.replace(Text.find(From), From.size(), To);
}

class DamagedManifest : public testing::TestWithParam<TDamage> {};

TEST_P(DamagedManifest, IsReadAsNoManifest) {
  EXPECT_FALSE(ParseManifest(GetParam().Apply(FormatManifest(Sample()))));
}

// The rows up to the NUL bytes leave the seal missing or out of step with the text. Those called
// "sealed" go through Resealed, so only the check of the field itself can refuse them.
INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedManifest,
    testing::Values(
        TDamage{"an empty file", [](std::string) { return std::string(); }},
        TDamage{"cut after the header", [](std::string B) { return B.substr(0, 19); }},
        TDamage{"cut inside an entry", [](std::string B) { return B.substr(0, 80); }},
        TDamage{"cut inside the seal", [](std::string B) { return B.substr(0, B.size() - 10); }},
        TDamage{"without its last line break", [](std::string B) { return B.substr(0, B.size() - 1); }},
        TDamage{"one byte of a digest changed", [](std::string B) {
                  // The header line takes 19 bytes, so the search starts inside the first entry.
                  // Flipping the lowest bit gives a different byte whatever stood there.
                  B[B.find('\t', 20) + 3] ^= 1;
                  return B;
                }},
        TDamage{"an entry's line doubled", [](std::string B) {
                  const std::size_t Start = B.find('\n') + 1;
                  // Copies the first entry with its line break. A line break inside a name is
                  // escaped, so the next '\n' is the entry's real end.
                  return B.insert(Start, B.substr(Start, B.find('\n', Start) + 1 - Start));
                }},
        TDamage{"another header", [](std::string B) { return B.replace(0, 18, "corvane-manifest 2"); }},
        TDamage{"NUL bytes in place of the text", [](std::string B) { return std::string(B.size(), '\0'); }},
        TDamage{"a sealed entry with a field more",
                [](std::string B) { return Resealed(B, [](std::string& Body) { ReplaceFirst(Body, "\t\n", "\tx\t\n"); }); }},
        TDamage{"a sealed entry of unknown destination",
                [](std::string B) { return Resealed(B, [](std::string& Body) { ReplaceFirst(Body, "\no\t", "\nx\t"); }); }},
        TDamage{"a sealed entry whose size is not a number",
                [](std::string B) { return Resealed(B, [](std::string& Body) { ReplaceFirst(Body, "\t120\t", "\t12a\t"); }); }},
        TDamage{"a sealed digest in capitals",
                [](std::string B) {
                  return Resealed(B, [](std::string& Body) {
                    const std::string Digest = DigestOf("own");
                    std::string Upper = Digest;
                    // toupper is undefined for negative values, hence the cast to unsigned char.
                    // Digits stay as they are; only letters make the digest differ.
                    for (char& C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
                    ReplaceFirst(Body, Digest, Upper);
                  });
                }},
        TDamage{"a sealed stamp with nanoseconds past a second",
                [](std::string B) {
                  // 999999999 is the last nanosecond within a second, so this value is the first
                  // one out of range.
                  return Resealed(B, [](std::string& Body) { ReplaceFirst(Body, ":101566879:", ":1000000000:"); });
                }},
        TDamage{"a sealed stamp of four numbers",
                [](std::string B) { return Resealed(B, [](std::string& Body) { ReplaceFirst(Body, "65024:", ""); }); }},
        TDamage{"a sealed escape with no hex digits",
                [](std::string B) { return Resealed(B, [](std::string& Body) { ReplaceFirst(Body, "%09", "%G9"); }); }},
        TDamage{"a sealed escape cut at the field's end",
                [](std::string B) { return Resealed(B, [](std::string& Body) { ReplaceFirst(Body, "%0A.m3u", "%0"); }); }},
        TDamage{"a sealed relative path",
                [](std::string B) {
                  // The leading tab and the second "Band" tie the match to the entry's path, which
                  // becomes "Band - Album.m3u"; its folder field stays absolute.
                  return Resealed(B, [](std::string& Body) { ReplaceFirst(Body, "\t/music/Band/Album/Band", "\tBand"); });
                }},
        TDamage{"a sealed entry naming no bytes at all",
                [](std::string B) {
                  // The second entry's Digest is already empty, so its pending digest is the only
                  // one it has to lose.
                  return Resealed(B, [](std::string& Body) { ReplaceFirst(Body, DigestOf("new"), "-"); });
                }}),
    [](const testing::TestParamInfo<TDamage>& Info) { return TestName(Info.param.Name); });

}  // namespace
