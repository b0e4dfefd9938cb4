// The read-ahead's policy alone: how many workers it runs and how it wakes
// them, from what the folders read so far showed of the storage.
#include "readahead/ReadAheadPace.h"

#include "TestName.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvane;

namespace {

// Checks the read-ahead's pace as a pure calculation, with no threads or disk. Each row's folder
// results are folded one after another into what is known of the storage, and the pace is then
// worked out from that, the worker limits and whether playlists are being written ahead. These
// four constants are the possible results of one folder: read from memory, read from storage, not
// told, and not tellable on this file system.
const TFolderSeen Warm{false}, Cold{true}, Untold{std::nullopt}, Unknowable{std::nullopt, true};

struct TPaceCase {
  std::string Says;
  TWorkerLimits Limits;
  bool Preparing;
  std::vector<TFolderSeen> Folders;  // what each folder's reads showed, in the order they ended
  TReadAheadPace Pace;
};
void PrintTo(const TPaceCase& Row, std::ostream* Out) { *Out << Row.Says; }

class ReadAheadPace : public testing::TestWithParam<TPaceCase> {};

TEST_P(ReadAheadPace, FollowsWhatTheReadsShowed) {
  const TPaceCase& Row = GetParam();
  TStorageSeen Seen;
  // Seen is carried from folder to folder, so order matters: Cold, Cold, Warm, Cold, Cold never
  // reaches three in a row, while Cold, Cold, Untold, Cold does.
  for (const TFolderSeen& Folder : Row.Folders) Seen = AfterFolder(Row.Limits, Seen, Folder);
  // Preparing enters only here and not in what was learned, so the same three cold folders give 8
  // workers without it and 16 with it.
  const TReadAheadPace Pace = PaceFor(Row.Limits, Seen, Row.Preparing);
  EXPECT_EQ(Pace.MostWorkers, Row.Pace.MostWorkers);
  EXPECT_EQ(Pace.RoomPerWakeup, Row.Pace.RoomPerWakeup);
  EXPECT_EQ(Pace.FetchTogether, Row.Pace.FetchTogether);
  EXPECT_EQ(Pace.ProbeCache, Row.Pace.ProbeCache);
}

// In the rows, Local begins with 2 workers, goes to 8 on a cold disk and to 16 when writing ahead.
// Share already begins at 16, so cold folders change nothing. A start of 10 stays 10 on a cold
// disk, since 8 would be fewer.
const TWorkerLimits Local{2, 16, 8}, Share{16, 16, 8};

INSTANTIATE_TEST_SUITE_P(Rows, ReadAheadPace, testing::Values(
    TPaceCase{"a warm disk keeps the workers it began with and wakes them eight folders at a time", Local, false,
              {Warm, Warm, Warm, Warm}, {2, 8, false, true}},
    TPaceCase{"three cold folders in a row make a cold disk", Local, false, {Cold, Cold, Cold}, {8, 1, true, false}},
    TPaceCase{"two cold folders in a row are not yet a cold disk", Local, false, {Cold, Cold}, {2, 8, false, true}},
    TPaceCase{"a warm folder between cold ones starts the count again", Local, false, {Cold, Cold, Warm, Cold, Cold},
              {2, 8, false, true}},
    TPaceCase{"a folder whose reads did not tell leaves the count as it was", Local, false, {Cold, Cold, Untold, Cold},
              {8, 1, true, false}},
    TPaceCase{"a cold disk stays cold when later folders are warm", Local, false, {Cold, Cold, Cold, Warm, Warm, Warm},
              {8, 1, true, false}},
    TPaceCase{"a share has the most workers from the start and nothing more to learn", Share, false,
              {Cold, Cold, Cold}, {16, 1, false, false}},
    TPaceCase{"writing ahead brings the slow storage's workers at once", Local, true, {}, {16, 1, false, true}},
    TPaceCase{"writing ahead on a cold disk keeps the slow storage's workers", Local, true, {Cold, Cold, Cold},
              {16, 1, true, false}},
    TPaceCase{"a file system that cannot say what is in memory is not asked again", Local, false, {Unknowable},
              {2, 8, false, false}},
    TPaceCase{"a cold disk never takes away workers the run began with", {10, 16, 8}, false, {Cold, Cold, Cold},
              {10, 1, true, false}}),
    [](const testing::TestParamInfo<TPaceCase>& Info) { return TestName(Info.param.Says); });

}  // namespace
