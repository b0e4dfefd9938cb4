#include "playlist/PlaylistWriter.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(PlaylistWriter, WritesEveryLineWithCrLfAndNothingElse) {
  TTempTree Tree;
  WritePlaylist(Tree.Path("list.m3u"), {"/m/a/01 One.mp3", "/m/a/02 Two.mp3"});
  EXPECT_EQ(Tree.ReadFile("list.m3u"), "/m/a/01 One.mp3\r\n/m/a/02 Two.mp3\r\n");
  EXPECT_EQ(Tree.List(), std::vector<std::string>{"list.m3u"});
}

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
  EXPECT_EQ(Tree.List(), std::vector<std::string>{"list.m3u"});
  EXPECT_EQ(Tree.List("list.m3u"), std::vector<std::string>{"inside"});
}

// A disk that fills part-way through: the file-size limit makes the write
// fail after a few bytes. It runs in a child so the limit stays there.
TEST(PlaylistWriter, WriteFailingPartWayKeepsTheOldPlaylistAndLeavesNoTemporaryFile) {
  TTempTree Tree;
  Tree.WriteFile("list.m3u", "old\r\n");
  const std::vector<std::string> ManyLines(1000, std::string(100, 'x'));

  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit Limit{512, 512};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    try {
      WritePlaylist(Tree.Path("list.m3u"), ManyLines);
    } catch (const EWriteError& Error) {
      ::_exit(std::string(Error.what()) == "Stream write error" ? 0 : 2);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(4);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "2: wrong message, 3: wrong error, 4: no error";
  EXPECT_EQ(Tree.ReadFile("list.m3u"), "old\r\n");
  EXPECT_EQ(Tree.List(), std::vector<std::string>{"list.m3u"});
}

} // namespace
