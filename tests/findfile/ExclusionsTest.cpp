// What .nomedia, .ignore, .ndignore and --exclude leave out of a tree.
#include "findfile/Exclusions.h"

#include "findfile/SsFindFile.h"

#include <gtest/gtest.h>

#include "TempTree.h"
#include "TestName.h"

using namespace corvane;

namespace {

// One question to TExclusions and its answer. IgnoreFiles stands last with a default, so that just
// the row for --no-ignore-files has to spell it out.
struct TExclusionRow {
  const char* Name;
  std::vector<std::string> Patterns;  // --exclude
  std::string Folder;                 // relative to the root, ending "/" unless the root
  std::string File;                   // empty: the folder itself is asked about
  bool LeftOut;
  bool IgnoreFiles = true;
};

// Each lettered folder from A to G holds its own ignore files, so the rows about one folder are
// not touched by the patterns of another. Rock and X hold none and serve the --exclude rows.
class ExclusionRows : public testing::TestWithParam<TExclusionRow> {
protected:
  ExclusionRows() {
    Tree.WriteFile("A/.nomedia");
    Tree.WriteFile("B/.ignore");
    // Order counts in this file, because the last pattern that matches decides. x.flac matches
    // only the first line and is left out; keep.flac matches it too, but the second line takes it
    // back.
    Tree.WriteFile("C/.ndignore", "*.flac\n!keep.flac\nDemos/\nlive take.mp3   \n");
    Tree.WriteFile("D/.ignore", "# nothing but a comment\n\n");
    // The leading slash ties the pattern to E itself: E/Live is left out and E/Sub/Live stays.
    Tree.WriteFile("E/.ignore", "/Live\n");
    Tree.WriteFile("F/.ignore", "**/bonus/*.mp3\n[Ss]kit?.mp3\n");
    Tree.WriteFile("G/.ignore", "*.mp3\n");
    // G/.ignore covers t.mp3 in this folder as well, but the deeper file is asked last and takes
    // it back.
    Tree.WriteFile("G/Sub/.ignore", "!*.mp3\n");
    for (const char* Folder : {"A/Sub", "C/Demos", "E/Live", "E/Sub/Live", "F/a/bonus", "Rock/Demos", "X/Rock/Demos"})
      Tree.MakeFolder(Folder);
  }
  TTempTree Tree;
};

// No listing is handed over here, so TExclusions has to find the ignore files in the storage by
// itself.
TEST_P(ExclusionRows, LeavesOutWhatTheRulesCover) {
  const TExclusionRow& Row = GetParam();
  TExclusions Exclusions({Row.IgnoreFiles, Row.Patterns}, {Tree.Root()});
  const std::string Folder = Tree.Root() + Row.Folder;
  EXPECT_EQ(Row.File.empty() ? Exclusions.FolderLeftOut(Folder) : Exclusions.FileLeftOut(Folder, Row.File),
            Row.LeftOut);
}

// The same answer when the walk's listings of the folders on the way tell
// which ignore files are there.
TEST_P(ExclusionRows, LeavesOutTheSameWhenListingsTellTheIgnoreFiles) {
  const TExclusionRow& Row = GetParam();
  TExclusions Exclusions({Row.IgnoreFiles, Row.Patterns}, {Tree.Root()});
  const std::string Folder = Tree.Root() + Row.Folder;
  // Steps through the folders from the root down, as a walk would list them. With the root /r/ and
  // the folder /r/C/Demos/, At takes the values 3, 5 and 11, which cut out /r/, /r/C/ and
  // /r/C/Demos/.
  for (std::size_t At = Tree.Root().size(); At <= Folder.size(); At = Folder.find('/', At) + 1) {
    const std::string OnTheWay = Folder.substr(0, At);
    Exclusions.FolderListed(OnTheWay, ReadListing(OnTheWay, "*.*"));
    // Past the last slash find returns npos, and adding 1 wraps it to 0, so without this break the
    // loop would begin again and not end.
    if (At == Folder.size()) break;
  }
  EXPECT_EQ(Row.File.empty() ? Exclusions.FolderLeftOut(Folder) : Exclusions.FileLeftOut(Folder, Row.File),
            Row.LeftOut);
}

// Some rows come in pairs that differ in one point. C/Demos/ is left out as a folder, while a file
// named Demos in C stays, because the pattern ends in a slash. keep.flac is taken back by
// C/.ndignore but stays left out when --exclude names it.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExclusionRows,
    testing::Values(
        TExclusionRow{"a folder holding .nomedia", {}, "A/", "", true},
        TExclusionRow{"a folder below one holding .nomedia", {}, "A/Sub/", "", true},
        TExclusionRow{"a file in a folder holding .nomedia", {}, "A/", "x.mp3", true},
        TExclusionRow{"with --no-ignore-files .nomedia counts for nothing", {}, "A/", "x.mp3", false, false},
        TExclusionRow{"a folder whose .ignore is empty", {}, "B/", "", true},
        TExclusionRow{"a folder whose .ignore holds only a comment", {}, "D/", "", true},
        TExclusionRow{"a file a pattern names", {}, "C/", "x.flac", true},
        TExclusionRow{"a file a later negated pattern takes back", {}, "C/", "keep.flac", false},
        TExclusionRow{"a file no pattern names", {}, "C/", "z.mp3", false},
        TExclusionRow{"a name with a space, trailing spaces gone", {}, "C/", "live take.mp3", true},
        TExclusionRow{"a folder a pattern ending in a slash names", {}, "C/Demos/", "", true},
        TExclusionRow{"a file named as a folder pattern is not a folder", {}, "C/", "Demos", false},
        TExclusionRow{"an anchored pattern at its own folder", {}, "E/Live/", "", true},
        TExclusionRow{"an anchored pattern is not found deeper", {}, "E/Sub/Live/", "", false},
        TExclusionRow{"a double star spans folders", {}, "F/a/bonus/", "t.mp3", true},
        TExclusionRow{"a class and a question mark", {}, "F/", "skit1.mp3", true},
        TExclusionRow{"a question mark stands for one byte", {}, "F/", "skit12.mp3", false},
        TExclusionRow{"a deeper ignore file has the last word", {}, "G/Sub/", "t.mp3", false},
        TExclusionRow{"a shallower one still covers its own folder", {}, "G/", "t.mp3", true},
        TExclusionRow{"--exclude with a slash names a path from the root", {"Rock/Demos"}, "Rock/Demos/", "", true},
        TExclusionRow{"--exclude with a slash is not found deeper", {"Rock/Demos"}, "X/Rock/Demos/", "", false},
        TExclusionRow{"--exclude without a slash names a file anywhere", {"*.wav"}, "X/Rock/", "a.wav", true},
        TExclusionRow{"--exclude is not undone by an ignore file", {"keep.flac"}, "C/", "keep.flac", true},
        TExclusionRow{"a root holding nothing leaves nothing out", {}, "", "a.mp3", false}),
    [](const testing::TestParamInfo<TExclusionRow>& Info) { return TestName(Info.param.Name); });

// Every look at the storage, by path.
class TCountingLook : public TIgnoreFileLook {
public:
  // Notes the path and then lets the base class give the real answer, so counting does not change
  // the outcome.
  bool Exists(const std::string& Path) const override {
    Looks.push_back(Path);
    return TIgnoreFileLook::Exists(Path);
  }
  std::optional<std::string> Text(const std::string& Path, bool& Present) const override {
    Looks.push_back(Path);
    return TIgnoreFileLook::Text(Path, Present);
  }
  // Mutable because the overridden methods are const and still have to add to it.
  mutable std::vector<std::string> Looks;
};

// On a share every look is a round trip: a folder whose listing holds no
// ignore file costs none, and one that holds one reads just that, once.
TEST(Exclusions, LookOnlyAtTheIgnoreFilesTheWalksListingsHold) {
  TTempTree Tree;
  Tree.WriteFile("Plain/a.mp3");
  Tree.WriteFile("Plain/Sub/b.mp3");
  Tree.WriteFile("Some/.ignore", "*.flac\n");
  Tree.WriteFile("Some/a.flac");
  Tree.WriteFile("Some/b.mp3");
  Tree.WriteFile("Some/Deeper/c.flac");
  Tree.WriteFile("Gone/.nomedia");
  Tree.WriteFile("Gone/d.mp3");
  TCountingLook Look;
  // Look is passed by address and declared first, so it outlives Exclusions.
  TExclusions Exclusions({}, {Tree.Root()}, &Look);
  TFindFile Finder;
  Finder.SetFileMask("*.*");
  Finder.EnterHiddenFolders = false;
  // Passes on each listing as the walk reads it. Exclusions needs it before the files of that
  // folder are asked about, or it would have to look in the storage.
  Finder.OnFolderListed = [&](TFindFile&, const std::string& Dir, const TListingSnapshot& Listing) {
    Exclusions.FolderListed(Dir, Listing);
  };
  std::vector<std::string> Kept;
  Finder.OnFileFound = [&](TFindFile&, const std::string& Name, const std::string&, const std::string& Path,
                           auto&&...) {
    // The mask *.* also reports .ignore and .nomedia themselves, so names with a leading dot are
    // dropped here.
    if (!Name.starts_with('.') && !Exclusions.FileLeftOut(Path, Name))
      Kept.push_back(Path.substr(Tree.Root().size()) + Name);
  };
  Finder.SearchRoots({Tree.Root()});
  EXPECT_EQ(Kept, (std::vector<std::string>{"Plain/a.mp3", "Plain/Sub/b.mp3", "Some/b.mp3"}));
  // Gone/.nomedia causes no look, since its presence in the listing is enough. Some/.ignore has to
  // be read for its patterns, and that one reading also serves Some/Deeper.
  EXPECT_EQ(Look.Looks, std::vector<std::string>{Tree.Path("Some/.ignore")});
}

}  // namespace

namespace {

// A pattern of many stars is matched in time of the order of its length
// times the path's, not in one of its ways to split the path: an ignore
// file in a shared tree must not stall the walk.
TEST(IgnorePatterns, OfManyStarsAnswerAtOnce) {
  const std::string Name = std::string(80, 'a') + ".mp3";
  // The name does not end in b, so a matcher that tries each way to share the letters among the
  // stars would have to go through them all before saying no. No time is measured; such a matcher
  // would show by the test not coming to an end.
  EXPECT_FALSE(IgnorePatternCovers("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", Name, false));
  EXPECT_TRUE(IgnorePatternCovers("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*.mp3", Name, false));
  std::string Deep;
  for (int Level = 0; Level < 40; ++Level) Deep += "d/";
  // The same for double stars: the path is 40 folders named d and then y, so the closing x cannot
  // match however the folders are shared out.
  EXPECT_FALSE(IgnorePatternCovers("**/d/**/d/**/d/**/d/**/d/**/d/**/d/**/d/**/d/**/x", Deep + "y", false));
  EXPECT_TRUE(IgnorePatternCovers("**/d/**/d/**/d/**/d/**/d/**/d/**/d/**/d/**/d/**/y", Deep + "y", false));
}

}  // namespace
