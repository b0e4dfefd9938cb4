/*
 * Checks how a search ends early: by Abort from a handler or a pumped message, by the pump
 * reporting an end, or by an exception. The fixture joins a finder to a fake pump and a recorder,
 * so the tests can compare the order of events with the number of pumps. Hooks and pump callbacks
 * are set before Execute, which runs the search to its end before it returns.
 */
#include <dirent.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "FinderFixture.h"

using namespace corvane;

namespace {

using TEvents = std::vector<std::string>;

// Counts the entries of Linux's /proc/self/fd. The iterator's own descriptor is in there too, but
// it adds the same to each call, so two counts can be compared.
std::size_t OpenDescriptors() {
  std::size_t Count = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd")) ++Count;
  return Count;
}

class FinderStopTest : public FinderTreeTest {
protected:
  FinderStopTest() : Finder(&Pump) {
    Recorder.Attach(Finder);
    Finder.SetFileMask("*.mp3");
    // The state has to be captured inside the handler, because Searching() is false again by the
    // time Execute returns.
    Finder.OnCancel = [this](TFindFile& F) {
      ++Cancels;
      SearchingAtCancel = F.Searching();
    };
  }

  // Declared before Finder, which gets its address: members are built in this order and destroyed
  // in reverse, so the pump outlives the finder.
  TFakePump Pump;
  TFindFile Finder;
  TRecorder Recorder;
  int Cancels = 0;
  bool SearchingAtCancel = false;
};

// The first scan of "music" lists .hidden.mp3, the folder .y.mp3, a.mp3, B.MP3, linkfile.mp3, ro.mp3
// and the folder x.mp3.
const TEvents FirstFileThenStop = {"before music/", "file music/.hidden.mp3", "after music/"};

TEST_F(FinderStopTest, AbortFromAFoundFileEndsTheWholeSearchAfterThatEntry) {
  // The second root would yield files of its own, so their absence shows that the abort ends the
  // search and not just the current folder.
  Finder.RootDirectory = At("music") + ";" + At("music/sub");
  Recorder.Hook = [](TFindFile& F, const std::string& Event) {
    if (Event.starts_with("file")) F.Abort();
  };
  Finder.Execute();
  EXPECT_EQ(Recorder.Events, FirstFileThenStop);
  EXPECT_EQ(Pump.Count, 1) << "the entry is still followed by its pump";
  EXPECT_TRUE(Finder.Aborted());
  EXPECT_EQ(Cancels, 1);
  EXPECT_TRUE(SearchingAtCancel);
  EXPECT_FALSE(Finder.Searching());
}

TEST_F(FinderStopTest, AbortBeforeAScanStillHandlesItsFirstEntry) {
  Finder.RootDirectory = At("music");
  // The flag is already set when the scan starts, yet one file is reported: the stop takes effect
  // after an entry, not before it.
  Recorder.Hook = [](TFindFile& F, const std::string& Event) {
    if (Event.starts_with("before")) F.Abort();
  };
  Finder.Execute();
  EXPECT_EQ(Recorder.Events, FirstFileThenStop);
  EXPECT_EQ(Pump.Count, 1);
  EXPECT_EQ(Cancels, 1);
}

TEST_F(FinderStopTest, AbortFromAPumpedMessageStopsAfterTheEntryItFollows) {
  Finder.RootDirectory = At("music") + ";" + At("music/sub");
  Pump.OnPump = [this](int Count) {
    // The first pump follows .hidden.mp3, the second the skipped folder .y.mp3, the third a.mp3.
    // That is why two file events go with three pumps.
    if (Count == 3) Finder.Abort();  // the message that follows a.mp3
  };
  Finder.Execute();
  EXPECT_EQ(Recorder.Events, (TEvents{"before music/", "file music/.hidden.mp3", "file music/a.mp3", "after music/"}));
  EXPECT_EQ(Pump.Count, 3);
  EXPECT_EQ(Cancels, 1);
}

TEST_F(FinderStopTest, TerminatingStopsOnlyTheLoopUnderWayAndLaterScansHandleOneEntryEach) {
  Finder.RootDirectory = At("music/sub") + ";" + At("music/.hiddendir");
  Finder.SetFileMask("*.mp3;*.wav");
  // Set at the first pump and never cleared, so each later loop that meets an entry ends after
  // that one.
  Pump.OnPump = [this](int) { Pump.Ending = true; };
  Finder.Execute();
  // Each folder scan meets "." first, so no subfolder is entered.
  EXPECT_EQ(Recorder.Events, (TEvents{"before music/sub/", "file music/sub/s.mp3", "after music/sub/",
                                      "before music/sub/", "file music/sub/s.wav", "after music/sub/",
                                      "before music/.hiddendir/", "file music/.hiddendir/h.mp3",
                                      "after music/.hiddendir/", "before music/.hiddendir/",
                                      "after music/.hiddendir/"}));
  // sub: two file scans and its folder scan; .hiddendir: the mp3 scan and the folder scan (no wav there).
  EXPECT_EQ(Pump.Count, 5);
  // An end signalled by the pump is not an abort: the flag stays clear, OnCancel stays silent and
  // the second root is still visited.
  EXPECT_FALSE(Finder.Aborted());
  EXPECT_EQ(Cancels, 0);
}

TEST_F(FinderStopTest, AnErrorFromAHandlerClosesEveryListingAndReachesTheCaller) {
  Finder.RootDirectory = At("music");
  Recorder.Hook = [](TFindFile& F, const std::string& Event) {
    EXPECT_TRUE(F.Searching());
    // Thrown three folders down, at music/sub/deep, so the error has to pass through the scans of
    // the folders above.
    if (Event == "file music/sub/deep/d.mp3") throw std::runtime_error("disk full");
  };
  // Taken before the search, so that a listing left open by the error would show as a higher count
  // afterwards.
  const std::size_t OpenBefore = OpenDescriptors();
  // The inner try checks the message and throws again, so that the outer macro still sees the
  // exception and checks its type.
  EXPECT_THROW(
      try { Finder.Execute(); } catch (const std::runtime_error& Error) {
        EXPECT_STREQ(Error.what(), "disk full");
        throw;
      },
      std::runtime_error);
  EXPECT_EQ(OpenDescriptors(), OpenBefore);
  EXPECT_FALSE(Finder.Searching());
  ASSERT_GE(Recorder.Events.size(), 2u);
  EXPECT_EQ(Recorder.Events.back(), "after music/sub/deep/") << "the scan that failed still reports its end";
  EXPECT_EQ(Recorder.Events[Recorder.Events.size() - 2], "file music/sub/deep/d.mp3");

  // The next search starts afresh and walks the whole tree again.
  Recorder.Hook = nullptr;
  // Clears the first run's events, so the last event below can only come from the second run. The
  // hook is removed as well, or it would throw again at the same file.
  Recorder.Events.clear();
  Finder.Execute();
  // x.mp3 is the last folder in sorted order, so its end event shows that the walk went past the
  // place of the earlier error.
  EXPECT_EQ(Recorder.Events.back(), "after music/x.mp3/");
}

TEST_F(FinderStopTest, AbortOutsideASearchOnlySetsTheFlagUntilTheNextSearch) {
  Finder.Abort();
  EXPECT_TRUE(Finder.Aborted());
  EXPECT_EQ(Cancels, 0);
  Finder.RootDirectory = At("music/sub/deep");
  Finder.RecurseDirectories = false;
  Finder.Execute();
  // Execute clears a flag left over from before, and the complete event list below shows that the
  // old abort cut nothing short.
  EXPECT_FALSE(Finder.Aborted());
  EXPECT_EQ(Recorder.Events, (TEvents{"before music/sub/deep/", "file music/sub/deep/d.mp3", "after music/sub/deep/"}));
}

TEST_F(FinderStopTest, EveryEntryIsFollowedByAPumpSkippedOrNot) {
  Finder.RootDirectory = At("music");
  // With recursion on, the folder scans would pump as well and raise the count above the entries
  // of this one file scan.
  Finder.RecurseDirectories = false;
  Finder.Execute();
  // Five files and the folders .y.mp3 and x.mp3 match "*.mp3"; the folders are skipped but pumped after too.
  EXPECT_EQ(Pump.Count, 7);
}

}  // namespace
