/*
 * Checks track sorting and natural name comparison with two table-driven suites. In the first,
 * each row lists tracks in their expected play order; the test shuffles that list, sorts it with
 * SortTracks and compares the names. In the second, each row gives two strings and the exact
 * result CompareNatural must return, checked in both directions. Small builders create the tagged
 * and untagged entries that the rows are made of.
 */
#include "tags/TrackOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "TestName.h"

using namespace corvane;

namespace {

using corvane::TTrackEntry;
using corvane::TTrackTag;

// With neither number given, the entry has no tag at all, which differs from a tag with empty
// fields. One number is enough to create a tag, and the other then stays unset.
TTrackEntry Entry(std::string Name, std::optional<int> Disc = {}, std::optional<int> Track = {}) {
  if (!Disc && !Track) return {std::move(Name), std::nullopt};
  TTrackTag Tag;
  Tag.Disc = Disc;
  Tag.Track = Track;
  return {std::move(Name), Tag};
}

// A record's track, numbered by side as "B2".
TTrackEntry Vinyl(std::string Name, char Side, int Track) {
  TTrackTag Tag;
  // Sides count from 1, so 'A' gives 1 and 'B' gives 2. Side must be an uppercase letter for this
  // to hold.
  Tag.Side = Side - 'A' + 1;
  Tag.Track = Track;
  return {std::move(Name), Tag};
}

// Reduces entries to their names for comparison, so names within a row must differ or a swap would
// go unnoticed.
std::vector<std::string> Names(const std::vector<TTrackEntry>& Entries) {
  std::vector<std::string> Out;
  for (const auto& E : Entries) Out.push_back(E.Name);
  return Out;
}

struct TOrderRow {
  const char* Says;
  std::vector<TTrackEntry> Expected;  // in play order
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the row type's namespace.
// Failures then show the sentence instead of raw bytes.
void PrintTo(const TOrderRow& Row, std::ostream* Out) { *Out << Row.Says; }

class TrackOrder : public testing::TestWithParam<TOrderRow> {};

// Every shuffle of the expected order sorts back into it.
TEST_P(TrackOrder, SortsAnyListingIntoPlayOrder) {
  std::vector<TTrackEntry> Tracks = GetParam().Expected;
  // The fixed seed repeats the same shuffles on every run of a given build, so a failure can be
  // reproduced.
  std::mt19937 Random(7);
  for (int Round = 0; Round < 20; ++Round) {
    std::shuffle(Tracks.begin(), Tracks.end(), Random);
    corvane::SortTracks(Tracks);
    // Since the input order is random, ties cannot be settled by keeping it: "01 A.mp3" must land
    // before "1 A.mp3" from either starting order.
    ASSERT_EQ(Names(Tracks), Names(GetParam().Expected));
  }
}

// Runs past 9 because plain text order would put "10 Song.mp3" before "2 Song.mp3".
std::vector<TTrackEntry> OneToTwelve() {
  std::vector<TTrackEntry> Out;
  for (int I = 1; I <= 12; ++I) Out.push_back(Entry(std::to_string(I) + " Song.mp3"));
  return Out;
}

// Says also supplies the test name through TestName, so the resulting names must be unique within
// the suite. Where numbers repeat on one disc, as with A1 and B1 both tagged disc 1 track 1, the
// row expects names to decide: A1, A2, B1, B2.
INSTANTIATE_TEST_SUITE_P(Rows, TrackOrder, testing::Values(
    TOrderRow{"untagged names 1 to 12 in number order", OneToTwelve()},
    TOrderRow{"numbers inside names compare as numbers",
              {Entry("Track 2.mp3"), Entry("Track 9.mp3"), Entry("track 10.mp3"), Entry("Track 100.mp3")}},
    TOrderRow{"leading zeros tie and fall back to the listing",
              {Entry("01 A.mp3"), Entry("1 A.mp3"), Entry("2 A.mp3")}},
    TOrderRow{"track numbers win over names",
              {Entry("Zebra.mp3", 1, 1), Entry("Apple.mp3", 1, 2), Entry("Mango.mp3", 1, 10)}},
    TOrderRow{"discs come before track numbers",
              {Entry("b1.flac", 1, 1), Entry("b2.flac", 1, 2), Entry("a1.flac", 2, 1), Entry("a2.flac", 2, 2)}},
    TOrderRow{"a numbered track without a disc belongs to disc one",
              {Entry("x.flac", std::nullopt, 1), Entry("y.flac", 1, 2), Entry("z.flac", 2, 1)}},
    TOrderRow{"files with a disc and no number end their disc",
              {Entry("c.flac", 1, 1), Entry("bonus.flac", 1, std::nullopt), Entry("a.flac", 2, 1)}},
    TOrderRow{"files without numbers come after every numbered one",
              {Entry("z.mp3", 1, 1), Entry("y.mp3", 2, 5), Entry("a 2.mp3"), Entry("a 10.mp3")}},
    TOrderRow{"vinyl sides play side by side",
              {Vinyl("z.flac", 'A', 1), Vinyl("y.flac", 'A', 2), Vinyl("x.flac", 'B', 1), Vinyl("w.flac", 'C', 1),
               Vinyl("v.flac", 'D', 1)}},
    TOrderRow{"numbers restarting on each side go by name",
              {Entry("A1 Intro.flac", 1, 1), Entry("A2 Song.flac", 1, 2), Entry("B1 Other.flac", 1, 1),
               Entry("B2 Last.flac", 1, 2)}},
    TOrderRow{"a hidden track numbered 0 plays after the numbered ones",
              {Entry("b.mp3", 1, 1), Entry("a.mp3", 1, 2), Entry("0 hidden.mp3", 1, 0), Entry("bonus.mp3", 1, {})}},
    TOrderRow{"a file without a readable tag plays where its name's number puts it",
              {Entry("x.mp3", 1, 1), Entry("y.mp3", 1, 2), Entry("03 - Cut Copy.mp3"), Entry("w.mp3", 1, 4)}},
    TOrderRow{"a side numbered name without a tag joins its side",
              {Vinyl("z.flac", 'A', 1), Entry("A2 Cut.flac"), Vinyl("x.flac", 'B', 1)}},
    TOrderRow{"a number read from a name goes to the one disc the folder names",
              {Entry("b.flac", 2, 1), Entry("a.flac", 2, 2), Entry("03 Cut.flac")}},
    TOrderRow{"four digits starting a name are a year not a track",
              {Entry("b.mp3", 1, 1), Entry("c.mp3", 1, 2), Entry("1999 - Live.mp3")}}),
    [](const auto& Info) { return TestName(Info.param.Says); });

struct TNaturalRow {
  const char* Says;
  std::string A, B;
  // Compared exactly, so it must be -1, 0 or 1, not just any value of the right sign.
  int Expected;
};
void PrintTo(const TNaturalRow& Row, std::ostream* Out) { *Out << Row.Says; }

class NaturalCompare : public testing::TestWithParam<TNaturalRow> {};

TEST_P(NaturalCompare, OrdersBothWays) {
  EXPECT_EQ(corvane::CompareNatural(GetParam().A, GetParam().B), GetParam().Expected);
  // Swapping the arguments must flip the sign, and a tie must stay 0.
  EXPECT_EQ(corvane::CompareNatural(GetParam().B, GetParam().A), -GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, NaturalCompare, testing::Values(
    TNaturalRow{"2 before 10", "2", "10", -1},
    TNaturalRow{"numbers longer than any integer still compare", "99999999999999999999 a", "100000000000000000000 a", -1},
    TNaturalRow{"leading zeros are equal", "007", "7", 0},
    TNaturalRow{"case does not count", "ABC 1", "abc 1", 0},
    TNaturalRow{"a prefix comes first", "Song", "Song 2", -1},
    TNaturalRow{"a number sorts where a zero would", "a1", "a-", 1}),
    [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
