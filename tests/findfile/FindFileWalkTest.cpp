/*
 * Runs TFindFile over real folder trees and checks what its callbacks report: which folders are
 * searched, which files are found, in what order and with what details. Each test sets the
 * callbacks and properties first, starts the search with Execute or SearchRoots, and compares what
 * was gathered after that call has returned. The tests on events, root texts and file details
 * share the music tree of FinderTreeTest. The tests on links and depth build trees of their own,
 * because their shape is what is being tested.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "FinderFixture.h"
#include "TestName.h"
#include "TimeZone.h"

using namespace corvane;

namespace {

using TEvents = std::vector<std::string>;

// Expected is the whole log of one search in order: a before and an after line around each scan of
// a folder, and a file line for each file reported between them.
struct TWalkRow {
  const char* Says;
  const char* Root;
  const char* Mask;
  bool Recurse;
  TEvents Expected;
};
void PrintTo(const TWalkRow& Row, std::ostream* Out) { *Out << Row.Says; }

// FinderTreeTest is already a GoogleTest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class FinderWalkTest : public FinderTreeTest, public testing::WithParamInterface<TWalkRow> {};

TEST_P(FinderWalkTest, ReportsEventsInOrder) {
  const TWalkRow& Row = GetParam();
  TFindFile Finder;
  TRecorder Recorder;
  Recorder.Attach(Finder);
  Finder.RootDirectory = At(Row.Root);
  Finder.SetFileMask(Row.Mask);
  Finder.RecurseDirectories = Row.Recurse;
  Finder.Execute();
  EXPECT_EQ(Recorder.Events, Row.Expected);
  // A search that ran to its end must leave neither flag set.
  EXPECT_FALSE(Finder.Searching());
  EXPECT_FALSE(Finder.Aborted());
}

// Masks may be parted by a comma or a semicolon, and each one scans the folder again with its own
// before and after events. In the second row *.mp3 runs before *.wav although it was given last,
// and more/ gets an empty pair for *.wav. Names sort without regard to case, so B.MP3 comes
// between a.mp3 and linkfile.mp3. From music/sub/deep the walk enters more/, but from music it
// does not, and inner.mp3 is reported under x.mp3/ instead.
const TWalkRow WalkRows[] = {
    {"a folder reports its files before entering its subfolder", "music/sub/deep", "*.mp3", true,
     {"before music/sub/deep/", "file music/sub/deep/d.mp3", "after music/sub/deep/",
      "before music/sub/deep/more/", "file music/sub/deep/more/inner.mp3", "after music/sub/deep/more/"}},
    {"two masks scan each folder once per mask in sorted order", "music/sub/deep", "*.wav,*.mp3", true,
     {"before music/sub/deep/", "file music/sub/deep/d.mp3", "after music/sub/deep/",
      "before music/sub/deep/", "file music/sub/deep/e.wav", "after music/sub/deep/",
      "before music/sub/deep/more/", "file music/sub/deep/more/inner.mp3", "after music/sub/deep/more/",
      "before music/sub/deep/more/", "after music/sub/deep/more/"}},
    {"the whole tree reports hidden files and links to files, enters hidden folders, "
     "never reports a folder, does not follow a loop and walks a linked folder of the tree by its own path",
     "music", "*.mp3", true,
     {"before music/", "file music/.hidden.mp3", "file music/a.mp3", "file music/B.MP3",
      "file music/linkfile.mp3", "file music/ro.mp3", "after music/",
      "before music/.hiddendir/", "file music/.hiddendir/h.mp3", "after music/.hiddendir/",
      "before music/.y.mp3/", "after music/.y.mp3/",
      "before music/sub/", "file music/sub/s.mp3", "file music/sub/t.mp3", "after music/sub/",
      "before music/sub/deep/", "file music/sub/deep/d.mp3", "after music/sub/deep/",
      "before music/x.mp3/", "file music/x.mp3/inner.mp3", "after music/x.mp3/"}},
    {"without recursion only the root is scanned", "music/sub", "*.mp3", false,
     {"before music/sub/", "file music/sub/s.mp3", "file music/sub/t.mp3", "after music/sub/"}},
    {"an empty mask reports nothing but still fires the folder events", "music/sub", ";", false,
     {"before music/sub/", "after music/sub/"}},
    {"a wildcard in the mask extension reports nothing", "music/sub", "*.mp?", false,
     {"before music/sub/", "after music/sub/"}},
    {"star dot star reports every file and no folder or folder link", "music/sub", "*.*", false,
     {"before music/sub/", "file music/sub/s.mp3", "file music/sub/s.wav", "file music/sub/t.mp3",
      "file music/sub/u.wav", "after music/sub/"}},
    {"a mask without extension reports only names without one", "music", "*", false,
     {"before music/", "file music/README", "after music/"}},
    {"a repeated mask reports the files again", "music/sub/deep", "*.mp3;*.MP3", false,
     {"before music/sub/deep/", "file music/sub/deep/d.mp3", "after music/sub/deep/",
      "before music/sub/deep/", "file music/sub/deep/d.mp3", "after music/sub/deep/"}},
};

// GoogleTest allows only letters, digits and underscores in these names, so the sentence cannot be
// used as it stands and goes through TestName.
INSTANTIATE_TEST_SUITE_P(Rows, FinderWalkTest, testing::ValuesIn(WalkRows),
                         [](const auto& Info) { return TestName(Info.param.Says); });

// The rows are built before the paths of the tree are known, so both the root text and the
// expected folders use marks that Expand fills in.
struct TRootRow {
  const char* Says;
  std::string RootText;  // {S} music/sub, {H} music/.hiddendir, {F} a file, {M} missing
  TEvents Searched;      // the folders whose scan began, in order
};
void PrintTo(const TRootRow& Row, std::ostream* Out) { *Out << Row.Says; }

class FinderRootTextTest : public FinderTreeTest, public testing::WithParamInterface<TRootRow> {
protected:
  static std::string Expand(std::string Text) {
    const std::map<std::string, std::string> Names = {{"{S}", At("music/sub")},
                                                      {"{H}", At("music/.hiddendir")},
                                                      {"{F}", At("music/a.mp3")},
                                                      {"{M}", At("music/absent")}};
    // Replaces each mark as often as it occurs, searching from the start again after each
    // replacement. This ends because the paths put in do not contain the marks.
    for (const auto& [Key, Value] : Names)
      for (std::size_t At = Text.find(Key); At != std::string::npos; At = Text.find(Key))
        Text.replace(At, Key.size(), Value);
    return Text;
  }
};

TEST_P(FinderRootTextTest, SearchesTheRootsAsTheRowSays) {
  TFindFile Finder;
  TEvents Searched;
  Finder.OnFileFound = [](auto&&...) {};
  Finder.OnBeforeDirSearched = [&Searched](TFindFile&, const std::string& Dir) { Searched.push_back(Dir); };
  // Without recursion the folder event fires for the roots alone, so Searched is the list of roots
  // that were accepted.
  Finder.RecurseDirectories = false;
  Finder.SetFileMask("*.mp3");
  Finder.RootDirectory = Expand(GetParam().RootText);
  Finder.Execute();
  TEvents Expected;
  for (const std::string& Dir : GetParam().Searched) Expected.push_back(Expand(Dir));
  EXPECT_EQ(Searched, Expected);
}

// An empty entry and an unusable one act differently. "{S};;{H}" stops at the empty entry and does
// not reach {H}, whereas a missing folder or a file is passed over and the next root is still
// searched. A searched folder is reported with one closing slash, whether the text had none, one
// or, for the file system root, two.
const TRootRow RootRows[] = {
    {"one root", "{S}", {"{S}/"}},
    {"a trailing separator names the same folder", "{S}/", {"{S}/"}},
    {"two roots are searched in order", "{S};{H}", {"{S}/", "{H}/"}},
    {"blanks around a root are trimmed", " {S} ;\t{H} ", {"{S}/", "{H}/"}},
    {"an empty root ends the list", "{S};;{H}", {"{S}/"}},
    {"a blank first root searches nothing", " ;{S}", {}},
    {"a lone separator searches nothing", ";", {}},
    {"an empty text searches nothing", "", {}},
    {"a trailing separator adds no root", "{S};", {"{S}/"}},
    {"a missing folder is passed over", "{M};{S}", {"{S}/"}},
    {"a file is not a root", "{F};{S}", {"{S}/"}},
    {"the file system root stays the root", "/", {"/"}},
    {"a doubled root separator is the root too", "//", {"/"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, FinderRootTextTest, testing::ValuesIn(RootRows),
                         [](const auto& Info) { return TestName(Info.param.Says); });

// Holds the arguments of OnFileFound apart from the long name, which is the key in TFoundFiles.
struct TFound {
  std::string Short;
  std::string Path;
  TFileType Attributes;
  TDateTime Creation = 0;
  TDateTime LastWrite = 0;
  TDateTime LastAccess = 0;
  std::uint32_t Size = 0;
};
using TFoundFiles = std::map<std::string, TFound>;

// Runs a finder over Folder alone for "*.mp3" and keeps what it reports of each file, by long name.
TFoundFiles FindMp3Files(const std::string& Folder, bool ReportFileDetails) {
  TFindFile Finder;
  TFoundFiles Found;
  Finder.OnFileFound = [&Found](TFindFile&, const std::string& Long, const std::string& Short,
                                const std::string& Path, TFileType Attributes, TDateTime Creation,
                                TDateTime LastWrite, TDateTime LastAccess, std::uint32_t Size) {
    // The long name is enough as a key because the search stays in one folder, where names are
    // unique.
    Found[Long] = {Short, Path, Attributes, Creation, LastWrite, LastAccess, Size};
  };
  Finder.ReportFileDetails = ReportFileDetails;
  Finder.RecurseDirectories = false;
  Finder.SetFileMask("*.mp3");
  Finder.RootDirectory = Folder;
  Finder.Execute();
  return Found;
}

TEST_F(FinderTreeTest, ReportsAttributesTimesAndSizeOfEachFile) {
  // The expected times below are worked out in UTC, so the test must not depend on the zone of the
  // machine.
  const TTimeZone Zone("UTC");
  const timespec Times[2] = {{315532800, 0}, {981173107, 0}};  // access 1980-01-01, write 2001-02-03 04:05:07
  ASSERT_EQ(utimensat(AT_FDCWD, At("music/a.mp3").c_str(), Times, 0), 0);

  TFoundFiles Found = FindMp3Files(At("music"), /*ReportFileDetails=*/true);
  // The reference stays good although later lines use Found[...] and may insert, because a
  // std::map does not move its elements.
  const TFound& Plain = Found["a.mp3"];
  EXPECT_EQ(Plain.Short, "a.mp3");
  EXPECT_EQ(Plain.Path, At("music") + "/");
  EXPECT_EQ(Plain.Attributes, TFileType{ftNormal});
  EXPECT_EQ(Plain.Size, 5u);
  // TDateTime counts days from 1899-12-30, which makes 1970-01-01 day 25569. The access time of
  // 315532800 seconds is 3652 days, and 25569 + 3652 = 29221.
  EXPECT_DOUBLE_EQ(Plain.LastAccess, 29221);
  // The write time is 11356 days and 14707 seconds, so the day is 25569 + 11356 = 36925. The file
  // was given 04:05:07 but 04:05:06 is expected: the odd second comes out as the even one below
  // it.
  EXPECT_DOUBLE_EQ(Plain.LastWrite, 36925 + (4 * 3600 + 5 * 60 + 6) / 86400.0);
  // utimensat sets only the access and write times, so the creation time can only be checked
  // against a lower bound.
  EXPECT_GT(Plain.Creation, 36925);  // made during this test run

  EXPECT_EQ(Found["linkfile.mp3"].Size, 5u) << "a link to a file reports its target";
  EXPECT_DOUBLE_EQ(Found["linkfile.mp3"].LastWrite, Plain.LastWrite);
  EXPECT_EQ(Found[".hidden.mp3"].Attributes, TFileType{ftHidden});
  EXPECT_EQ(Found["ro.mp3"].Attributes, TFileType{ftReadOnly});
  // These two are folders whose names match the mask. Count is used because Found[...] would add
  // the entry it is meant to find absent.
  EXPECT_EQ(Found.count("x.mp3"), 0u);
  EXPECT_EQ(Found.count(".y.mp3"), 0u);
}

TEST_F(FinderTreeTest, WithoutFileDetailsReportsTheSameFilesWithNameAndTypeOnly) {
  TFoundFiles Found = FindMp3Files(At("music"), /*ReportFileDetails=*/false);
  for (const char* Name : {"a.mp3", "linkfile.mp3", "ro.mp3"}) {
    // Found[...] makes a blank record for a name that was not reported, and its size and times are
    // zero too, so the zeros alone would not prove that the file was found. ro.mp3 counts as
    // normal here, though with details it is read-only.
    EXPECT_EQ(Found[Name].Attributes, TFileType{ftNormal}) << Name;
    EXPECT_EQ(Found[Name].Size, 0u) << Name;
    EXPECT_EQ(Found[Name].LastWrite, 0) << Name;
    EXPECT_EQ(Found[Name].Creation, 0) << Name;
    EXPECT_EQ(Found[Name].LastAccess, 0) << Name;
  }
  // The hidden mark is still expected without details, unlike the read-only one.
  EXPECT_EQ(Found[".hidden.mp3"].Attributes, TFileType{ftHidden});
  EXPECT_EQ(Found.count("x.mp3"), 0u) << "a folder stays unreported";
  EXPECT_EQ(Found.count(".y.mp3"), 0u);
}

// A folder linked from inside the roots is walked once, by its own path,
// whichever sorts first; a link out of the roots is followed.
struct TLinkRow {
  const char* Says;
  std::vector<std::string> Roots;
  // Target is the text of the symbolic link, so it is read from the folder that holds the link.
  // From music/By Genre/Ambient, ../../Albums/Night Swim leads to music/Albums/Night Swim.
  std::string Link, Target;  // the link's path and what it holds
  bool EnterHidden;
  TEvents Found;
};
void PrintTo(const TLinkRow& Row, std::ostream* Out) { *Out << Row.Says; }

class FinderLink : public testing::TestWithParam<TLinkRow> {};

TEST_P(FinderLink, IntoARootIsNotEnteredAndOutOfTheRootsIs) {
  const TLinkRow& Row = GetParam();
  TTempTree Tree;
  Tree.WriteFile("music/Albums/Night Swim/1.mp3");
  Tree.WriteFile("music/.stash/Old/1.mp3");
  // The folder that is to hold the link must exist before the link can be made. In some rows that
  // is music itself, which the files above have already created.
  Tree.MakeFolder(std::filesystem::path(Row.Link).parent_path().string());
  Tree.Link(Row.Target, Row.Link);

  TEvents Found;
  TFindFile Finder;
  // Cuts off the temporary root so that the found paths can be compared with the row.
  Finder.OnFileFound = [&](TFindFile&, const std::string& Long, const std::string&, const std::string& Path, TFileType,
                           TDateTime, TDateTime, TDateTime,
                           std::uint32_t) { Found.push_back(Path.substr(Tree.Root().size()) + Long); };
  Finder.SetFileMask("*.mp3");
  Finder.EnterHiddenFolders = Row.EnterHidden;
  std::vector<std::string> Roots;
  for (const std::string& Root : Row.Roots) Roots.push_back(Tree.Path(Root));
  Finder.SearchRoots(Roots);
  EXPECT_EQ(Found, Row.Found);
}

// What decides is whether the walk reaches the target by its own path. The link music/By
// Genre/Night Swim is followed when By Genre is the only root, but not when music/Albums is a root
// as well. In the same way the link to .stash/Old is followed while hidden folders are passed
// over, and not once the walk enters them.
INSTANTIATE_TEST_SUITE_P(Rows, FinderLink, testing::Values(
    TLinkRow{"a link sorting after its target is not entered", {"music"},
             "music/By Genre/Ambient/Night Swim", "../../Albums/Night Swim", false,
             {"music/Albums/Night Swim/1.mp3"}},
    TLinkRow{"a link sorting before its target is not entered", {"music"},
             "music/0 By Genre/Night Swim", "../Albums/Night Swim", false,
             {"music/Albums/Night Swim/1.mp3"}},
    TLinkRow{"a link to a folder above its target's is not entered either", {"music"},
             "music/0 All", "Albums", false, {"music/Albums/Night Swim/1.mp3"}},
    TLinkRow{"a link into another root being walked is not entered", {"music/By Genre", "music/Albums"},
             "music/By Genre/Night Swim", "../Albums/Night Swim", false,
             {"music/Albums/Night Swim/1.mp3"}},
    TLinkRow{"a link out of the roots is followed", {"music/By Genre"},
             "music/By Genre/Night Swim", "../Albums/Night Swim", false,
             {"music/By Genre/Night Swim/1.mp3"}},
    TLinkRow{"a link into a hidden folder the walk passes over is followed", {"music"},
             "music/Old", ".stash/Old", false, {"music/Albums/Night Swim/1.mp3", "music/Old/1.mp3"}},
    TLinkRow{"a link into a hidden folder the walk enters is not", {"music"},
             "music/Old", ".stash/Old", true, {"music/.stash/Old/1.mp3", "music/Albums/Night Swim/1.mp3"}}),
    [](const auto& Info) { return TestName(Info.param.Says); });

// Depth must not cost open descriptors: a chain of folders deeper than the
// descriptor limit is walked to its bottom.
TEST(FinderDepth, WalksAChainOfFoldersDeeperThanTheDescriptorLimit) {
  constexpr int Levels = 100;
  TTempTree Tree;
  std::string Folder = "top";
  // Counting starts at 1 because top is the first level; 99 more make a chain of 100 folders.
  for (int Level = 1; Level < Levels; ++Level) Folder += "/d";
  Tree.MakeFolder(Folder);
  Tree.WriteFile(Folder + "/bottom.mp3");

  std::vector<std::string> Found;
  TFindFile Finder;
  Finder.OnFileFound = [&Found](TFindFile&, const std::string& Long, const std::string&, const std::string& Path,
                                TFileType, TDateTime, TDateTime, TDateTime,
                                std::uint32_t) { Found.push_back(Path + Long); };
  Finder.SetFileMask("*.mp3");
  Finder.RootDirectory = Tree.Path("top");

  rlimit Saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &Saved), 0);
  // Copying Saved keeps the hard limit as it was, and only the soft limit is lowered. That is what
  // lets the process raise it again afterwards.
  rlimit Low = Saved;
  // 64 has to stay below Levels: a walk that keeps one descriptor open per level would run out
  // before the bottom, while the files the test program already has open still fit.
  Low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Low), 0);
  Finder.Execute();
  // The limit belongs to the whole process, so it is put back right after the search and before
  // the result is checked; otherwise later tests would run under it.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Saved), 0);

  EXPECT_EQ(Found, std::vector<std::string>{Tree.Path(Folder + "/bottom.mp3")});
}

}  // namespace
