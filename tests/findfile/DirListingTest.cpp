/*
 * Checks directory listings and the folder helpers against a real temporary tree of files, folders
 * and links. The tree is built once per suite and shared through a static pointer, so the tests
 * only read it; a new entry at its top changes the expected names and the count of 13. Listings
 * are made from a folder and a pattern, stepped with Next() and then asked about the current
 * entry. The parameterised suite inherits the same set-up and gets its own build of the tree.
 */
#include "findfile/DirListing.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "TempTree.h"
#include "TestName.h"

using namespace corvane;

namespace {

// Drains the listing. Next() comes before the first Name(), and names are stored as strings of
// their own, so they do not depend on the listing's current entry.
std::vector<std::string> NamesOf(TDirListing& Listing) {
  std::vector<std::string> Names;
  while (Listing.Next()) Names.emplace_back(Listing.Name());
  return Names;
}

class DirListingTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Tree = std::make_unique<TTempTree>();
    // The names differ in letter case and include an underscore to exercise the sort order; the
    // five bytes of content are the size that the status test expects.
    for (const char* Name : {"b.mp3", "A.mp3", "a.mp3", "_x.mp3", "C.MP3", "notes.txt"}) Tree->WriteFile(Name, "12345");
    Tree->MakeFolder("dir.mp3");
    Tree->Link("a.mp3", "tofile.mp3");
    Tree->Link("dir.mp3", "todir.mp3");
    // The target is never created, so this entry has a name but is neither a folder nor a regular
    // file once the link is followed.
    Tree->Link("missing", "dangling.mp3");
    // A folder, not a file, carries the playlist name here, so a match on the name alone would be
    // wrong.
    Tree->MakeFolder("m3u/folderonly/x.m3u");
    Tree->MakeFolder("m3u/linked");
    Tree->WriteFile("m3u/target.txt");
    // The link text is resolved from the link's own folder, so it leads to m3u/target.txt. The
    // link's name matches "*.m3u" while the target's does not.
    Tree->Link("../target.txt", "m3u/linked/list.m3u");
    Tree->MakeFolder("m3u/plain");
    Tree->WriteFile("m3u/plain/MIX.M3U");
  }
  static void TearDownTestSuite() {
    // Releases the tree at the end of the suite instead of at program exit, and leaves the pointer
    // empty for the next suite that uses this set-up.
    Tree.reset();
  }
  static std::unique_ptr<TTempTree> Tree;
};
std::unique_ptr<TTempTree> DirListingTest::Tree;

TEST_F(DirListingTest, SortsByUpperCasedBytesThenRawBytes) {
  TDirListing Listing(Tree->RootWithoutSlash(), "*.mp3");
  // Upper-casing puts letters before "_" (0x5F); "A" and "a" tie and raw bytes put "A" first.
  EXPECT_EQ(NamesOf(Listing), (std::vector<std::string>{"A.mp3", "a.mp3", "b.mp3", "C.MP3", "dangling.mp3",
                                                        "dir.mp3", "todir.mp3", "tofile.mp3", "_x.mp3"}));
}

TEST_F(DirListingTest, StarDotStarListsEverythingWithTheDotEntriesFirst) {
  TDirListing Listing(Tree->Root(), "*.*");
  const std::vector<std::string> Names = NamesOf(Listing);
  // Stops the test here if the list is too short, because the next checks index into it.
  ASSERT_GE(Names.size(), 3u);
  EXPECT_EQ(Names[0], ".");
  EXPECT_EQ(Names[1], "..");
  // Read after the listing has been drained, so it is the total number of entries and not the
  // number still to come.
  EXPECT_EQ(Listing.Count(), 13u);  // ten files and links, "m3u", and the two dot entries
}

TEST_F(DirListingTest, AFolderThatCannotBeOpenedListsNothing) {
  // One path does not exist and the other exists but is a file; both have to behave like a closed,
  // empty listing.
  for (const std::string& Dir : {Tree->Path("absent"), Tree->Path("notes.txt")}) {
    TDirListing Listing(Dir, "*.*");
    EXPECT_FALSE(Listing.IsOpen()) << Dir;
    EXPECT_FALSE(Listing.Next()) << Dir;
  }
}

TEST_F(DirListingTest, AnEmptyPatternListsNothing) {
  TDirListing Listing(Tree->RootWithoutSlash(), "");
  EXPECT_FALSE(Listing.Next());
}

TEST_F(DirListingTest, APatternWithAFolderListsThatFolder) {
  // The folder part of the pattern is applied below the listing's own folder, and the name comes
  // back without it. The match ignores letter case, since "*.m3u" finds MIX.M3U.
  TDirListing Listing(Tree->RootWithoutSlash(), "m3u/plain/*.m3u");
  EXPECT_EQ(NamesOf(Listing), std::vector<std::string>{"MIX.M3U"});
}

TEST_F(DirListingTest, LinksAreFollowedForTheKindOfEntry) {
  struct TKind {
    bool Directory;
    bool Regular;
  };
  const std::vector<std::pair<std::string, TKind>> Expected = {
      {"a.mp3", {false, true}},       {"dir.mp3", {true, false}},      {"todir.mp3", {true, false}},
      {"tofile.mp3", {false, true}},  {"dangling.mp3", {false, false}},
  };
  for (const auto& [Name, Kind] : Expected) {
    // The entry's name serves as the whole pattern, and the first match is the one examined.
    TDirListing Listing(Tree->RootWithoutSlash(), Name);
    ASSERT_TRUE(Listing.Next()) << Name;
    EXPECT_EQ(Listing.IsDirectory(), Kind.Directory) << Name;
    EXPECT_EQ(Listing.IsRegularFile(), Kind.Regular) << Name;
  }
}

TEST_F(DirListingTest, StatusDescribesTheTargetOfALink) {
  TDirListing Listing(Tree->RootWithoutSlash(), "tofile.mp3");
  ASSERT_TRUE(Listing.Next());
  const TEntryStatus& Status = Listing.Status();
  EXPECT_TRUE(Status.Valid);
  // A symbolic link is not itself a regular file, so true here has to come from the target.
  EXPECT_TRUE(Status.RegularFile);
  EXPECT_EQ(Status.Size, 5u);
  EXPECT_NE(Status.LastWrite.Seconds, 0);
  EXPECT_NE(Status.Creation.Seconds, 0);
}

TEST_F(DirListingTest, FolderIdentityFollowsLinksAndRejectsFiles) {
  const auto Real = corvane::FolderIdentity(Tree->Path("dir.mp3"));
  // Needed before the comparison below, since two empty optionals would also compare equal.
  ASSERT_TRUE(Real.has_value());
  EXPECT_EQ(corvane::FolderIdentity(Tree->Path("todir.mp3")), Real);
  EXPECT_FALSE(corvane::FolderIdentity(Tree->Path("a.mp3")).has_value());
  EXPECT_FALSE(corvane::FolderExists(""));
  EXPECT_FALSE(corvane::FolderExists(Tree->Path("absent")));
  EXPECT_TRUE(corvane::FolderExists(Tree->Root()));
}

struct THoldsRow {
  const char* Says;
  const char* Folder;
  bool Holds;
};
void PrintTo(const THoldsRow& Row, std::ostream* Out) { *Out << Row.Says; }

// Inherits the static tree, so the row folders are resolved below the same layout as in the plain
// tests.
class FolderHoldsFileTest : public DirListingTest, public testing::WithParamInterface<THoldsRow> {};

TEST_P(FolderHoldsFileTest, CountsRegularFilesOnly) {
  EXPECT_EQ(corvane::FolderHoldsFile(Tree->Path(GetParam().Folder), "*.m3u"), GetParam().Holds);
}

// Only direct entries count: m3u/plain/MIX.M3U makes "m3u/plain/" hold a playlist but not its
// parent "m3u". A missing folder gives false and not an error.
const THoldsRow HoldsRows[] = {
    {"a playlist in another letter case counts", "m3u/plain/", true},
    {"a link to a file counts", "m3u/linked", true},
    {"a folder named like a playlist does not count", "m3u/folderonly", false},
    {"the parent of playlists does not count", "m3u", false},
    {"a missing folder holds nothing", "m3u/absent", false},
};

INSTANTIATE_TEST_SUITE_P(Rows, FolderHoldsFileTest, testing::ValuesIn(HoldsRows),
                         [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
