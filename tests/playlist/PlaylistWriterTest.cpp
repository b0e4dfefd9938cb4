#include "playlist/PlaylistWriter.h"

#include "io/AtomicFile.h"

#include "ChildProcess.h"
#include "TempTree.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

// Writes Lines as FileName, replacing what is there, as every playlist of a
// run with overwriting on is written.
void WritePlaylist(const std::string& FileName, const std::vector<std::string>& Lines) {
  const std::size_t Slash = FileName.rfind('/');
  corvane::WriteFileAtomically(corvane::TFolderHandle::Open(FileName.substr(0, Slash + 1)),
                               FileName.substr(Slash + 1), corvane::PlaylistText(Lines),
                               corvane::TExisting::Replace);
}

TEST(PlaylistWriter, WritesEveryLineWithCrLfAndNothingElse) {
  TTempTree Tree;
  WritePlaylist(Tree.Path("list.m3u"), {"/m/a/01 One.mp3", "/m/a/02 Two.mp3"});
  EXPECT_EQ(Tree.ReadFile("list.m3u"), "/m/a/01 One.mp3\r\n/m/a/02 Two.mp3\r\n");
  EXPECT_EQ(Tree.List(), std::vector<std::string>{"list.m3u"});
}

struct TReadyCase {
  std::string Says;
  std::optional<std::string> Before;  // the target's text before the write, if there was one
  bool Committed;                     // else dropped once ready
};

void PrintTo(const TReadyCase& Row, std::ostream* Out) { *Out << Row.Says; }

class PlaylistWriterInTwoSteps : public testing::TestWithParam<TReadyCase> {};

// A write made ready on one thread and committed on another: dropped
// before its commit, it leaves the folder as it found it.
TEST_P(PlaylistWriterInTwoSteps, EndsWithTheNewTextOnlyOnceCommitted) {
  const TReadyCase& Row = GetParam();
  TTempTree Tree;
  if (Row.Before) Tree.WriteFile("list.m3u", *Row.Before);
  struct stat Old{};
  if (Row.Before) {
    ASSERT_EQ(::stat(Tree.Path("list.m3u").c_str(), &Old), 0);
  }
  {
    corvane::TReadyWrite Ready = corvane::ReadyWrite(corvane::TFolderHandle::Open(Tree.Root()), "list.m3u",
                                                     "new\r\n", corvane::TExisting::Replace);
    if (Row.Committed) {
      const corvane::TWriteResult Result = corvane::CommitWrite(std::move(Ready));
      EXPECT_EQ(Result.Outcome, !Row.Before                ? corvane::TWriteOutcome::New
                                : *Row.Before == "new\r\n" ? corvane::TWriteOutcome::Unchanged
                                                           : corvane::TWriteOutcome::Replaced);
    }
  }
  if (Row.Committed) {
    EXPECT_EQ(Tree.ReadFile("list.m3u"), "new\r\n");
  } else if (Row.Before) {
    EXPECT_EQ(Tree.ReadFile("list.m3u"), *Row.Before);
  }
  EXPECT_EQ(Tree.List(), Row.Before || Row.Committed ? std::vector<std::string>{"list.m3u"} : std::vector<std::string>{});
  // An old file that is kept, or already holds the text, is the same file.
  if (Row.Before && (!Row.Committed || *Row.Before == "new\r\n")) {
    struct stat Now{};
    ASSERT_EQ(::stat(Tree.Path("list.m3u").c_str(), &Now), 0);
    EXPECT_EQ(Now.st_ino, Old.st_ino);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PlaylistWriterInTwoSteps,
                         testing::Values(TReadyCase{"a new playlist committed", std::nullopt, true},
                                         TReadyCase{"a new playlist dropped before its commit leaves nothing",
                                                    std::nullopt, false},
                                         TReadyCase{"a replacement committed", "old\r\n", true},
                                         TReadyCase{"a replacement dropped before its commit keeps the old text",
                                                    "old\r\n", false},
                                         TReadyCase{"the same text already there is left alone",
                                                    "new\r\n", true}),
                         [](const testing::TestParamInfo<TReadyCase>& Info) { return TestName(Info.param.Says); });

TEST(PlaylistWriter, ReplacesAnExistingPlaylistAndKeepsItsPermissions) {
  TTempTree Tree;
  Tree.WriteFile("list.m3u", "old\r\nlonger old text\r\n");
  ::chmod(Tree.Path("list.m3u").c_str(), 0640);
  WritePlaylist(Tree.Path("list.m3u"), {"new"});
  EXPECT_EQ(Tree.ReadFile("list.m3u"), "new\r\n");
  struct stat Info{};
  ASSERT_EQ(::stat(Tree.Path("list.m3u").c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0640u);
  EXPECT_EQ(Tree.List(), std::vector<std::string>{"list.m3u"});
}

TEST(PlaylistWriter, MissingFolderRaisesTheCreateErrorWithTheSystemReason) {
  TTempTree Tree;
  const std::string Target = Tree.Path("missing/list.m3u");
  try {
    WritePlaylist(Target, {"x"});
    FAIL() << "no error raised";
  } catch (const EFCreateError& Error) {
    EXPECT_EQ(std::string(Error.what()), "Cannot create file \"" + Target + "\". No such file or directory");
  }
}

TEST(PlaylistWriter, FolderInTheWayOfTheTargetRaisesTheCreateErrorAndLeavesNoTemporaryFile) {
  TTempTree Tree;
  Tree.MakeFolder("list.m3u/inside");
  EXPECT_THROW(WritePlaylist(Tree.Path("list.m3u"), {"x"}), EFCreateError);
  // A write that keeps what is there still does not take a folder for a playlist.
  EXPECT_THROW(corvane::WriteFileAtomically(corvane::TFolderHandle::Open(Tree.Root()), "list.m3u", "x",
                                            corvane::TExisting::Keep),
               EFCreateError);
  EXPECT_EQ(Tree.List(), std::vector<std::string>{"list.m3u"});
  EXPECT_EQ(Tree.List("list.m3u"), std::vector<std::string>{"inside"});
}

// Runs WritePlaylist in a child and tells how it ended: 0 written, 1 the
// create error, 2 the write error, 3 another error; 128 + n a signal.
int WriteInChild(const std::string& FileName, const std::vector<std::string>& Lines,
                 const std::function<void()>& Prepare) {
  return RunInChild([&] {
    Prepare();
    try {
      WritePlaylist(FileName, Lines);
      return 0;
    } catch (const EFCreateError&) {
      return 1;
    } catch (const EWriteError& Error) {
      // The window shows only the text; a log also learns the file and the reason.
      const bool Described = Error.Kind() == corvane::TFileErrorKind::WriteFile && Error.Errno() != 0 &&
                             Error.Path() == FileName;
      return std::string(Error.what()) == "Stream write error" && Described ? 2 : 3;
    } catch (...) {
      return 3;
    }
  });
}

// A disk that fills part-way through: the file-size limit makes the write
// fail after a few bytes, and must not kill the program (SIGXFSZ) either.
TEST(PlaylistWriter, WriteFailingPartWayKeepsTheOldPlaylistAndLeavesNoTemporaryFile) {
  TTempTree Tree;
  Tree.WriteFile("list.m3u", "old\r\n");
  const std::vector<std::string> ManyLines(1000, std::string(100, 'x'));
  const int Outcome = WriteInChild(Tree.Path("list.m3u"), ManyLines, [] {
    const rlimit Limit{512, 512};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
  });
  EXPECT_EQ(Outcome, 2) << "0 written, 1 create error, 3 other error, 128 + n signal n";
  EXPECT_EQ(Tree.ReadFile("list.m3u"), "old\r\n");
  EXPECT_EQ(Tree.List(), std::vector<std::string>{"list.m3u"});
}

struct TWrittenAheadCase {
  std::string Says;
  std::optional<std::string> Before;  // the target's text before, if there was one
  bool PutInPlace;
};

void PrintTo(const TWrittenAheadCase& Row, std::ostream* Out) { *Out << Row.Says; }

class PlaylistWrittenAhead : public testing::TestWithParam<TWrittenAheadCase> {};

// A playlist written ahead goes in place only where nothing is, and once
// dropped nothing of it is left but what was put in place.
TEST_P(PlaylistWrittenAhead, EndsWithTheNewTextOnlyWhereNothingWas) {
  const TWrittenAheadCase& Row = GetParam();
  TTempTree Tree;
  if (Row.Before) Tree.WriteFile("list.m3u", *Row.Before);
  {
    corvane::TAtomicFile Ahead = corvane::TAtomicFile::Create(corvane::TFolderHandle::Open(Tree.Root()), "new\r\n");
    if (Row.PutInPlace) {
      EXPECT_EQ(Ahead.CommitNew(corvane::TFolderHandle::Open(Tree.Root()), "list.m3u").Outcome,
                Row.Before ? corvane::TCommitOutcome::TargetExists : corvane::TCommitOutcome::Done);
    }
  }
  const bool Made = Row.PutInPlace && !Row.Before;
  if (Made) {
    EXPECT_EQ(Tree.ReadFile("list.m3u"), "new\r\n");
  } else if (Row.Before) {
    EXPECT_EQ(Tree.ReadFile("list.m3u"), *Row.Before);
  }
  EXPECT_EQ(Tree.List(), Made || Row.Before ? std::vector<std::string>{"list.m3u"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlaylistWrittenAhead,
    testing::Values(TWrittenAheadCase{"put in place where nothing was", std::nullopt, true},
                    TWrittenAheadCase{"never put over an existing playlist", "old\r\n", true},
                    TWrittenAheadCase{"dropped before it was put in place", std::nullopt, false}),
    [](const testing::TestParamInfo<TWrittenAheadCase>& Info) { return TestName(Info.param.Says); });

// A disk that fills while a playlist is written ahead: the write fails,
// nothing is left, and the program lives on.
TEST(PlaylistWrittenAhead, DiskFillingPartWayFailsAndLeavesNothing) {
  TTempTree Tree;
  const std::string Text(100000, 'x');
  const int Outcome = RunInChild([&] {
    const rlimit Limit{512, 512};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    try {
      corvane::TAtomicFile::Create(corvane::TFolderHandle::Open(Tree.Root()), Text);
    } catch (const corvane::TFileError& Error) {
      return Error.Errno() == EFBIG ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(Outcome, 0) << "1 written anyway, 2 another error, 128 + n signal n";
  EXPECT_EQ(Tree.List(), std::vector<std::string>{});
}

// The temporary file's name is longer than a short target's, so a target
// whose whole path is as long as a path may be still needs room for it.
TEST(PlaylistWriter, WritesAndReplacesATargetWhosePathIsAsLongAsAPathMayBe) {
  TTempTree Tree;
  std::string Folder;
  while (Tree.Root().size() + Folder.size() + 211 < PATH_MAX - 1) Folder += std::string(200, 'f') + "/";
  Folder += std::string(PATH_MAX - 1 - Tree.Root().size() - Folder.size() - 6, 'g');
  Tree.MakeFolder(Folder);
  const std::string Target = Tree.Path(Folder + "/x.m3u");
  ASSERT_EQ(Target.size(), static_cast<std::size_t>(PATH_MAX - 1));

  WritePlaylist(Target, {"first"});
  WritePlaylist(Target, {"second"});
  EXPECT_EQ(Tree.ReadFile(Folder + "/x.m3u"), "second\r\n");
  EXPECT_EQ(Tree.List(Folder), std::vector<std::string>{"x.m3u"});
}

// Replacing needs no write access to the old file, only to its folder; the
// new text is synced before it takes the old read-only mode. As root the
// body runs as an ordinary user, for whom the mode is binding.
TEST(PlaylistWriter, AnOrdinaryUserReplacesAReadOnlyPlaylistAndItStaysReadOnly) {
  TTempTree Tree;
  Tree.SetMode("", 0777);
  Tree.WriteFile("list.m3u", "old\r\n");
  Tree.SetMode("list.m3u", 0444);
  const int Outcome = WriteInChild(Tree.Path("list.m3u"), {"new"}, [] {
    if (!BecomeOrdinaryUser()) ::_exit(4);
  });
  EXPECT_EQ(Outcome, 0) << "1 create error, 2 write error, 3 other error, 4 still root";
  EXPECT_EQ(Tree.ReadFile("list.m3u"), "new\r\n");
  struct stat Info{};
  ASSERT_EQ(::stat(Tree.Path("list.m3u").c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0444u);
  EXPECT_EQ(Tree.List(), std::vector<std::string>{"list.m3u"});
}

} // namespace
