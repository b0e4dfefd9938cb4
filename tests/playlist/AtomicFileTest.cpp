#include "io/AtomicFile.h"

#include "findfile/DirListing.h"
#include "io/FileSystemCalls.h"
#include "io/FolderHandle.h"
#include "io/TemporaryName.h"
#include "io/TemporarySweep.h"
#include "playlist/PlaylistWriter.h"
#include "playlist/WriteErrors.h"
#include "playlist/WriteFileAtomically.h"

#include "TempTree.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

using corvane::TCommitOutcome;
using corvane::TExisting;
using corvane::TFolderHandle;
using corvane::TNoReplaceWay;
using corvane::TWriteOutcome;

// Stand-ins for the two calls, as file systems answer them.
int RealRename(int FromFolder, const char* From, int ToFolder, const char* To) {
  return corvane::RealFileSystemCalls().RenameNoReplace(FromFolder, From, ToFolder, To);
}
int RealLink(int FromFolder, const char* From, int ToFolder, const char* To) {
  return corvane::RealFileSystemCalls().Link(FromFolder, From, ToFolder, To);
}
int Fail(int Error) {
  errno = Error;
  return -1;
}
// A network share's client: no rename flags at all.
int RefuseRenameFlags(int, const char*, int, const char*) { return Fail(EINVAL); }
// A FUSE daemon without hard links.
int RefuseLinks(int, const char*, int, const char*) { return Fail(EPERM); }
int RenameFailsWithIoError(int, const char*, int, const char*) { return Fail(EIO); }

// Someone else's file turns up by the target's name just before the commit.
void OtherFileAppears(int Folder, const char* Name) {
  const int Fd = ::openat(Folder, Name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(Fd, 0);
  ASSERT_EQ(::write(Fd, "theirs", 6), 6);
  ::close(Fd);
}
int AppearThenRename(int FromFolder, const char* From, int ToFolder, const char* To) {
  OtherFileAppears(ToFolder, To);
  return RealRename(FromFolder, From, ToFolder, To);
}
int AppearThenRefuseRenameFlags(int, const char*, int ToFolder, const char* To) {
  OtherFileAppears(ToFolder, To);
  return Fail(EINVAL);
}

int RenameCalls = 0;
int CountAndRefuseRenameFlags(int, const char*, int, const char*) {
  ++RenameCalls;
  return Fail(EINVAL);
}

// Every test starts and ends with the real calls and nothing remembered
// about refusing file systems.
class AtomicFileTest : public testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Use(corvane::TFileSystemCalls Calls) {
    static corvane::TFileSystemCalls Current;
    Current = Calls;
    corvane::UseFileSystemCalls(&Current);
  }

private:
  static void Reset() {
    corvane::UseFileSystemCalls(nullptr);
    corvane::ForgetRefusingFileSystems();
  }
};

struct TCommitNewCase {
  std::string Says;
  corvane::TFileSystemCalls Calls;
  bool TargetBefore;
  TCommitOutcome Outcome;
  TNoReplaceWay Way;
  bool RenameFlagsRefused;
  int Errno;
};

void PrintTo(const TCommitNewCase& Row, std::ostream* Out) { *Out << Row.Says; }

class CommitNew : public AtomicFileTest, public testing::WithParamInterface<TCommitNewCase> {};

// Whatever the file system offers, a commit that must not replace never
// does, says which way it took, and leaves no temporary file.
TEST_P(CommitNew, PutsTheFileInPlaceOnlyWhereNothingIs) {
  const TCommitNewCase& Row = GetParam();
  TTempTree Tree;
  if (Row.TargetBefore) Tree.WriteFile("list.m3u", "old");
  Use(Row.Calls);
  {
    corvane::TAtomicFile File = corvane::TAtomicFile::Create(TFolderHandle::Open(Tree.Root()), "new");
    const corvane::TCommitResult Result = File.CommitNew(File.Folder(), "list.m3u");
    EXPECT_EQ(Result.Outcome, Row.Outcome);
    EXPECT_EQ(Result.Way, Row.Way);
    EXPECT_EQ(Result.RenameFlagsRefused, Row.RenameFlagsRefused);
    EXPECT_EQ(Result.Errno, Row.Errno);
  }
  const bool Made = Row.Outcome == TCommitOutcome::Done;
  if (Made || Row.TargetBefore) { EXPECT_EQ(Tree.ReadFile("list.m3u"), Made ? "new" : "old"); }
  EXPECT_EQ(Tree.List(), Made || Row.TargetBefore ? std::vector<std::string>{"list.m3u"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CommitNew,
    testing::Values(
        TCommitNewCase{"one rename puts it where nothing was", {RealRename, RealLink}, false, TCommitOutcome::Done,
                       TNoReplaceWay::RenameFlag, false, 0},
        TCommitNewCase{"one rename finds the target there", {RealRename, RealLink}, true,
                       TCommitOutcome::TargetExists, TNoReplaceWay::RenameFlag, false, 0},
        TCommitNewCase{"refused rename flags leave it to a link where nothing was", {RefuseRenameFlags, RealLink},
                       false, TCommitOutcome::Done, TNoReplaceWay::Link, true, 0},
        TCommitNewCase{"refused rename flags leave it to a link that finds the target there",
                       {RefuseRenameFlags, RealLink}, true, TCommitOutcome::TargetExists, TNoReplaceWay::Link, true,
                       0},
        TCommitNewCase{"refused links too leave it to a look and a rename where nothing was",
                       {RefuseRenameFlags, RefuseLinks}, false, TCommitOutcome::Done, TNoReplaceWay::LookThenRename,
                       true, 0},
        TCommitNewCase{"refused links too leave it to a look that finds the target there",
                       {RefuseRenameFlags, RefuseLinks}, true, TCommitOutcome::TargetExists,
                       TNoReplaceWay::LookThenRename, true, 0},
        TCommitNewCase{"any other error fails with its errno", {RenameFailsWithIoError, RealLink}, false,
                       TCommitOutcome::Failed, TNoReplaceWay::RenameFlag, false, EIO}),
    [](const testing::TestParamInfo<TCommitNewCase>& Info) { return TestName(Info.param.Says); });

// A share refuses the flag every time: after the first refusal the commits
// on that file system go straight to the link, one round trip each.
TEST_F(AtomicFileTest, AFileSystemThatRefusedRenameFlagsIsNotAskedAgain) {
  TTempTree Tree;
  Use({CountAndRefuseRenameFlags, RealLink});
  RenameCalls = 0;
  const TFolderHandle Folder = TFolderHandle::Open(Tree.Root());
  for (const char* Name : {"a.m3u", "b.m3u", "c.m3u"}) {
    corvane::TAtomicFile File = corvane::TAtomicFile::Create(Folder, Name);
    const corvane::TCommitResult Result = File.CommitNew(Name);
    EXPECT_EQ(Result.Outcome, TCommitOutcome::Done);
    EXPECT_EQ(Result.Way, TNoReplaceWay::Link);
    EXPECT_TRUE(Result.RenameFlagsRefused);
  }
  EXPECT_EQ(RenameCalls, 1);
  EXPECT_EQ(Tree.List(), (std::vector<std::string>{"a.m3u", "b.m3u", "c.m3u"}));
  EXPECT_EQ(Tree.ReadFile("b.m3u"), "b.m3u");
}

// A playlist written ahead in a music folder may go in place in the central
// folder, on a share too. After a link its temporary name stays until the
// file written ahead goes, so that removal is not waited for by the commit.
TEST_F(AtomicFileTest, APlaylistWrittenAheadGoesInPlaceInAnotherFolderByLinkWhereRenameFlagsAreRefused) {
  TTempTree Tree;
  Tree.MakeFolder("music");
  Tree.MakeFolder("central");
  Use({RefuseRenameFlags, RealLink});
  auto Ahead = std::make_optional(corvane::TAtomicFile::Create(TFolderHandle::Open(Tree.Path("music")), "new\r\n"));
  const std::string TemporaryName = Ahead->TemporaryName();
  const corvane::TCommitResult Result = Ahead->CommitNew(TFolderHandle::Open(Tree.Path("central")), "x.m3u");
  EXPECT_EQ(Result.Outcome, TCommitOutcome::Done);
  EXPECT_EQ(Result.Way, TNoReplaceWay::Link);
  EXPECT_EQ(Tree.ReadFile("central/x.m3u"), "new\r\n");
  EXPECT_EQ(Tree.List("music"), std::vector<std::string>{TemporaryName});
  Ahead.reset();
  EXPECT_EQ(Tree.List("music"), std::vector<std::string>{});
  EXPECT_EQ(Tree.ReadFile("central/x.m3u"), "new\r\n");
}

struct TAppearsCase {
  std::string Says;
  corvane::TFileSystemCalls Calls;
};

void PrintTo(const TAppearsCase& Row, std::ostream* Out) { *Out << Row.Says; }

class KeepExisting : public AtomicFileTest, public testing::WithParamInterface<TAppearsCase> {};

// Without overwriting, a file that turns up after the folder was checked
// (another machine, a share's cached view) is the user's: it stays.
TEST_P(KeepExisting, NeverReplacesAFileThatAppearsBeforeTheCommit) {
  TTempTree Tree;
  Use(GetParam().Calls);
  const corvane::TWriteResult Result =
      corvane::WriteFileAtomically(TFolderHandle::Open(Tree.Root()), "list.m3u", "ours", TExisting::Keep);
  EXPECT_TRUE(Result.KeptExisting());
  EXPECT_EQ(Tree.ReadFile("list.m3u"), "theirs");
  EXPECT_EQ(Tree.List(), std::vector<std::string>{"list.m3u"});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KeepExisting,
    testing::Values(TAppearsCase{"on a file system with rename flags", {AppearThenRename, RealLink}},
                    TAppearsCase{"on a share that refuses rename flags", {AppearThenRefuseRenameFlags, RealLink}}),
    [](const testing::TestParamInfo<TAppearsCase>& Info) { return TestName(Info.param.Says); });

struct TReplaceCase {
  std::string Says;
  std::optional<std::string> Before;  // the target's text, if a file is there
  bool BeforeIsLink;                  // the target is a link to a file holding Before
  TWriteOutcome Outcome;
};

void PrintTo(const TReplaceCase& Row, std::ostream* Out) { *Out << Row.Says; }

class ReplaceExisting : public testing::TestWithParam<TReplaceCase> {};

// Someone else, whose playlist a run as root replaces.
constexpr unsigned OtherUser = 4321;

// Re-runs find their own playlists: one with exactly the new bytes is not
// touched at all (same inode, same time); anything else is replaced, a
// regular file keeping its mode and, where the process may give it (as
// root), its owner and group; a link is replaced itself and its file kept.
TEST_P(ReplaceExisting, LeavesTheSameBytesAloneAndReplacesAnythingElse) {
  const TReplaceCase& Row = GetParam();
  TTempTree Tree;
  const std::string Target = Row.BeforeIsLink ? "linked.m3u" : "list.m3u";
  if (Row.Before) {
    Tree.WriteFile(Target, *Row.Before);
    Tree.SetMode(Target, 0640);
    if (::geteuid() == 0) { ASSERT_EQ(::chown(Tree.Path(Target).c_str(), OtherUser, OtherUser), 0); }
    // A time well in the past, so any write would show.
    const timespec Past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Tree.Path(Target).c_str(), Past, 0), 0);
  }
  if (Row.BeforeIsLink) Tree.Link("linked.m3u", "list.m3u");
  struct stat Old{};
  if (Row.Before) { ASSERT_EQ(::stat(Tree.Path(Target).c_str(), &Old), 0); }

  const corvane::TWriteResult Result =
      corvane::WriteFileAtomically(TFolderHandle::Open(Tree.Root()), "list.m3u", "new text\r\n", TExisting::Replace);
  ASSERT_TRUE(Result.Outcome.has_value());
  EXPECT_EQ(*Result.Outcome, Row.Outcome);

  EXPECT_EQ(Tree.ReadFile("list.m3u"), "new text\r\n");
  struct stat New{};
  ASSERT_EQ(::lstat(Tree.Path("list.m3u").c_str(), &New), 0);
  if (Row.Outcome == TWriteOutcome::Unchanged) {
    EXPECT_EQ(New.st_ino, Old.st_ino);
    EXPECT_EQ(New.st_mtim.tv_sec, Old.st_mtim.tv_sec);
  } else {
    EXPECT_TRUE(S_ISREG(New.st_mode));
  }
  if (Row.Before && !Row.BeforeIsLink) { EXPECT_EQ(New.st_mode & 07777, 0640u); }
  if (Row.Before && !Row.BeforeIsLink && ::geteuid() == 0) {
    EXPECT_EQ(New.st_uid, OtherUser);
    EXPECT_EQ(New.st_gid, OtherUser);
  }
  if (Row.BeforeIsLink) { EXPECT_EQ(Tree.ReadFile("linked.m3u"), *Row.Before); }
  const std::vector<std::string> Expected =
      Row.BeforeIsLink ? std::vector<std::string>{"linked.m3u", "list.m3u"} : std::vector<std::string>{"list.m3u"};
  EXPECT_EQ(Tree.List(), Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReplaceExisting,
    testing::Values(
        TReplaceCase{"nothing there makes a new file", std::nullopt, false, TWriteOutcome::New},
        TReplaceCase{"exactly the same bytes are left untouched", "new text\r\n", false, TWriteOutcome::Unchanged},
        TReplaceCase{"other bytes of the same size are replaced", "old text\r\n", false, TWriteOutcome::Replaced},
        TReplaceCase{"the same bytes and more are replaced", "new text\r\nmore\r\n", false, TWriteOutcome::Replaced},
        TReplaceCase{"a link to the same bytes is replaced by a file", "new text\r\n", true,
                     TWriteOutcome::Replaced}),
    [](const testing::TestParamInfo<TReplaceCase>& Info) { return TestName(Info.param.Says); });

// The error a person sees names the file; the error object also says
// which call failed how, and the temporary file is gone.
TEST_F(AtomicFileTest, AFailingCommitRaisesTheCreateErrorWithPathAndErrnoAndLeavesNothing) {
  TTempTree Tree;
  Use({RenameFailsWithIoError, RealLink});
  try {
    corvane::WriteFileAtomically(TFolderHandle::Open(Tree.Root()), "list.m3u", "x", TExisting::Keep);
    FAIL() << "no error raised";
  } catch (const EFCreateError& Error) {
    EXPECT_EQ(std::string(Error.what()), "Cannot create file \"" + Tree.Path("list.m3u") + "\". Input/output error");
    EXPECT_EQ(Error.Path(), Tree.Path("list.m3u"));
    EXPECT_EQ(Error.Errno(), EIO);
    EXPECT_EQ(Error.Kind(), corvane::TFileErrorKind::CreateFile);
  }
  EXPECT_EQ(Tree.List(), std::vector<std::string>{});
}

// The folder is opened once: swapped for a link to another folder after
// that, it cannot redirect the writes.
TEST(FolderHandle, WritesGoToTheFolderOpenedEvenAfterItsPathLeadsElsewhere) {
  TTempTree Tree;
  Tree.MakeFolder("music");
  Tree.MakeFolder("elsewhere");
  const TFolderHandle Folder = TFolderHandle::Open(Tree.Path("music/"));
  ASSERT_EQ(::rename(Tree.Path("music").c_str(), Tree.Path("moved").c_str()), 0);
  Tree.Link("elsewhere", "music");

  corvane::WriteFileAtomically(Folder, "list.m3u", "x", TExisting::Keep);
  corvane::WriteFileAtomically(Folder, "list.m3u", "y", TExisting::Replace);
  EXPECT_EQ(Tree.ReadFile("moved/list.m3u"), "y");
  EXPECT_EQ(Tree.List("elsewhere"), std::vector<std::string>{});
  EXPECT_EQ(Folder.FileText("list.m3u"), Tree.Path("music/list.m3u"));
}

struct TNameCase {
  std::string Says;
  std::string Name;
  bool Temporary;
};

void PrintTo(const TNameCase& Row, std::ostream* Out) { *Out << Row.Says; }

class TemporaryName : public testing::TestWithParam<TNameCase> {};

TEST_P(TemporaryName, IsTakenForOneOnlyWhenExactlyOurs) {
  EXPECT_EQ(corvane::IsTemporaryName(GetParam().Name), GetParam().Temporary);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TemporaryName,
    testing::Values(TNameCase{"ten lower case letters and digits", ".corvane-a1b2c3d4e5", true},
                    TNameCase{"nine characters", ".corvane-a1b2c3d4e", false},
                    TNameCase{"eleven characters", ".corvane-a1b2c3d4e5f", false},
                    TNameCase{"an upper case letter", ".corvane-A1b2c3d4e5", false},
                    TNameCase{"a dot among them", ".corvane-a1b2c.d4e5", false},
                    TNameCase{"another prefix", ".corvanx-a1b2c3d4e5", false},
                    TNameCase{"a playlist", "Artist - Album.m3u", false},
                    TNameCase{"a fresh name", corvane::RandomTemporaryName(), true}),
    [](const testing::TestParamInfo<TNameCase>& Info) { return TestName(Info.param.Says); });

void SetAge(const TTempTree& Tree, const std::string& Name, std::chrono::seconds Age, int Flags = 0) {
  const auto When = std::chrono::system_clock::now() - Age;
  const timespec Time{std::chrono::system_clock::to_time_t(When), 0};
  const timespec Times[2] = {Time, Time};
  ASSERT_EQ(::utimensat(AT_FDCWD, Tree.Path(Name).c_str(), Times, Flags), 0);
}

// What a killed run left is removed; what a run going on now writes, and
// whatever only looks like it, stays.
TEST(TemporarySweep, RemovesOnlyOldTemporaryFilesOfOurOwnName) {
  TTempTree Tree;
  const std::chrono::hours Old(2);
  Tree.WriteFile(".corvane-stale00001");
  SetAge(Tree, ".corvane-stale00001", Old);
  Tree.WriteFile(".corvane-fresh00001");
  Tree.WriteFile(".corvane-short0001");
  SetAge(Tree, ".corvane-short0001", Old);
  Tree.WriteFile(".corvane-UPPER00001");
  SetAge(Tree, ".corvane-UPPER00001", Old);
  Tree.MakeFolder(".corvane-folder0001");
  SetAge(Tree, ".corvane-folder0001", Old);
  Tree.WriteFile("target.m3u");
  SetAge(Tree, "target.m3u", Old);
  Tree.Link("target.m3u", ".corvane-link000001");
  SetAge(Tree, ".corvane-link000001", Old, AT_SYMLINK_NOFOLLOW);

  const TListingSnapshot All = corvane::ReadListing(Tree.Root(), "*");
  EXPECT_EQ(corvane::SweepStaleTemporaryFiles(TFolderHandle::Open(Tree.Root()), All, std::chrono::system_clock::now()),
            1u);
  EXPECT_EQ(Tree.List(), (std::vector<std::string>{".corvane-UPPER00001", ".corvane-folder0001",
                                                   ".corvane-fresh00001", ".corvane-link000001",
                                                   ".corvane-short0001", "target.m3u"}));
}

}  // namespace
