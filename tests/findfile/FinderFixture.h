#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakePump.h"
#include "TempTree.h"
#include "findfile/SsFindFile.h"

// One music tree per test suite:
//   music/ .hidden.mp3 a.mp3 B.MP3 c.wav notes.txt song.mp3x README ro.mp3 (read-only)
//          linkfile.mp3 -> a.mp3
//          x.mp3/inner.mp3            a folder whose name looks like a track
//          .y.mp3/                    the same, hidden: it shares an attribute with the file filter
//          .hiddendir/h.mp3
//          sub/ s.mp3 t.mp3 s.wav u.wav back -> ..   (a loop)
//              deep/d.mp3 e.wav more -> ../../x.mp3        (a link to a folder elsewhere)
class FinderTreeTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Tree = std::make_unique<TTempTree>();
    for (const char* Name : {"music/.hidden.mp3", "music/B.MP3", "music/c.wav", "music/notes.txt",
                             "music/song.mp3x", "music/README", "music/ro.mp3", "music/x.mp3/inner.mp3",
                             "music/.hiddendir/h.mp3", "music/sub/s.mp3", "music/sub/t.mp3", "music/sub/s.wav",
                             "music/sub/u.wav", "music/sub/deep/d.mp3", "music/sub/deep/e.wav"}) {
      Tree->MakeFolder(std::filesystem::path(Name).parent_path().string());
      Tree->WriteFile(Name);
    }
    Tree->MakeFolder("music/.y.mp3");
    Tree->WriteFile("music/a.mp3", "12345");
    Tree->SetMode("music/ro.mp3", 0444);
    Tree->Link("a.mp3", "music/linkfile.mp3");
    Tree->Link("..", "music/sub/back");
    Tree->Link("../../x.mp3", "music/sub/deep/more");
  }
  static void TearDownTestSuite() {
    Tree.reset();
  }

  // Absolute path of a folder of the tree, as a root text would name it.
  static std::string At(const std::string& Rel) { return Tree->Path(Rel); }
  // Path with the tree's own prefix removed, so expectations read "music/sub/".
  static std::string Short(const std::string& Path) {
    const std::string Prefix = Tree->Root();
    return Path.compare(0, Prefix.size(), Prefix) == 0 ? Path.substr(Prefix.size()) : Path;
  }

  // Records the finder's events as "before DIR", "file PATH+NAME", "after DIR";
  // Hook runs after each record, so a test can abort or throw at a chosen event.
  struct TRecorder {
    std::vector<std::string> Events;
    std::function<void(corvane::TFindFile&, const std::string& Event)> Hook;

    void Attach(corvane::TFindFile& Finder) {
      Finder.OnBeforeDirSearched = [this](corvane::TFindFile& F, const std::string& Dir) { Record(F, "before " + Short(Dir)); };
      Finder.OnAfterDirSearched = [this](corvane::TFindFile& F, const std::string& Dir) { Record(F, "after " + Short(Dir)); };
      Finder.OnFileFound = [this](corvane::TFindFile& F, const std::string& Long, const std::string&, const std::string& Path,
                                  corvane::TFileType, corvane::TDateTime, corvane::TDateTime, corvane::TDateTime,
                                  std::uint32_t) { Record(F, "file " + Short(Path) + Long); };
    }
    void Record(corvane::TFindFile& Finder, std::string Event) {
      Events.push_back(Event);
      if (Hook) Hook(Finder, Event);
    }
  };

  static std::unique_ptr<TTempTree> Tree;
};
inline std::unique_ptr<TTempTree> FinderTreeTest::Tree;

