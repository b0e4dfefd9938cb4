// The read-ahead on its own: what its workers read and in which order, what
// it hands the walk and what it keeps from it, and that neither a hanging
// read nor a process without threads holds anybody up.
#include "readahead/ReadAhead.h"
#include "id3/Id3v1Tag.h"
#include "tags/TagLibReader.h"

#include "ChildProcess.h"
#include "PageCache.h"
#include "ReadAheadTestSupport.h"
#include "base/UniqueFd.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

using namespace corvane;

namespace {

using namespace std::chrono_literals;
using corvane::TThreadPool;

// The plain reads, with the folders read in order, and one folder whose
// read hangs until released or fails as Failure says.
class TRecordingIo : public TReadAheadIo {
public:
  std::string HeldFolder, FailingFolder;
  TListingSnapshot Failure;  // what a read of FailingFolder gives
  TGate Entered, Release, Returned;

  TFolderRead ReadFolder(const std::string& Dir) override {
    if (Dir == HeldFolder) {
      Entered.Open();
      Release.Await();
    }
    TFolderRead Read = TReadAheadIo::ReadFolder(Dir);
    if (Dir == FailingFolder) {
      Read.All = Failure;
      Read.Subfolders.clear();
    }
    const std::lock_guard Lock(FMutex);
    FRead.push_back(Dir);
    if (Dir == HeldFolder) Returned.Open();
    return Read;
  }

  std::vector<std::string> FoldersRead() {
    const std::lock_guard Lock(FMutex);
    return FRead;
  }

private:
  std::mutex FMutex;
  std::vector<std::string> FRead;
};

// Waits until no worker is queued or running, so that what was read is all
// that will be read until the walk moves on.
bool AwaitIdle(const TThreadPool& Pool) {
  for (const auto Until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < Until;
       std::this_thread::sleep_for(1ms))
    if (Pool.JobsPending() == 0) return true;
  return false;
}

class ReadAheadTest : public testing::Test {
protected:
  TReadAheadOptions Options(int Workers, std::size_t FoldersAhead) {
    TReadAheadOptions O;
    O.Workers = Workers;
    O.FoldersAhead = FoldersAhead;
    O.Masks = {"*.mp3"};
    O.Io = Io;
    O.Pool = &Pool;
    return O;
  }
  // Has the workers read every file's ID3v1 tag, as a run's planner might ask.
  static void AskEveryTag(TReadAheadOptions& O) {
    O.Tags = std::make_shared<TId3v1Tag>();
    O.AskTags = [](const std::string&, const TListingSnapshot&, const TListingsByMask& ByMask,
                   const TReadTagAhead& Read) {
      for (const auto& [Mask, Listing] : ByMask)
        for (std::size_t I = 0; I < Listing->Entries.size(); ++I) Read(std::string(Listing->Name(I)), TTagDetail::Texts);
    };
  }
  std::string Dir(const std::string& Relative) const { return Tree.Path(Relative); }
  std::vector<std::string> Dirs(std::initializer_list<const char*> Relative) const {
    std::vector<std::string> Out;
    for (const char* R : Relative) Out.push_back(Dir(R));
    return Out;
  }
  TTakenListing::TKind Take(TReadAhead& Ahead, const std::string& Relative) {
    return Ahead.Take(Dir(Relative), "*.mp3", nullptr).Kind;
  }

  TTempTree Tree;
  std::shared_ptr<TRecordingIo> Io = std::make_shared<TRecordingIo>();
  TThreadPool Pool{4};
};

using TKind = TTakenListing::TKind;

TEST_F(ReadAheadTest, ReadsInWalkOrderAndNoFurtherAheadThanItsWindow) {
  for (const char* File : {"m/a/x/1.mp3", "m/a/y/1.mp3", "m/b/1.mp3", "m/c/1.mp3"}) Tree.WriteFile(File);
  LetTheChangeClockPass(Tree);
  TReadAhead Ahead(Options(1, 3));

  EXPECT_EQ(Take(Ahead, "m/"), TKind::ListYourself) << "nothing was known of the first folder";
  ASSERT_TRUE(AwaitIdle(Pool));
  EXPECT_EQ(Io->FoldersRead(), Dirs({"m/", "m/a/", "m/a/x/"}));

  EXPECT_EQ(Take(Ahead, "m/a/"), TKind::Ready);
  ASSERT_TRUE(AwaitIdle(Pool));
  EXPECT_EQ(Io->FoldersRead(), Dirs({"m/", "m/a/", "m/a/x/", "m/a/y/"}));

  // Given the time, the workers have every folder ready before the walk comes to it.
  for (const char* Folder : {"m/a/x/", "m/a/y/", "m/b/", "m/c/"}) {
    ASSERT_TRUE(AwaitIdle(Pool));
    EXPECT_EQ(Take(Ahead, Folder), TKind::Ready) << Folder;
  }
  EXPECT_EQ(Io->FoldersRead(), Dirs({"m/", "m/a/", "m/a/x/", "m/a/y/", "m/b/", "m/c/"}));
  const TReadAheadCounts Counts = Ahead.Counts();
  EXPECT_EQ(Counts.ListingsTaken, 5);
  EXPECT_EQ(Counts.Misses, 1);
}

TEST_F(ReadAheadTest, KeepsOnlyAWindowsWorthOfPassedFolders) {
  for (const char* File : {"m/a/1.mp3", "m/b/1.mp3", "m/c/1.mp3", "m/d/1.mp3"}) Tree.WriteFile(File);
  LetTheChangeClockPass(Tree);
  TReadAhead Ahead(Options(2, 2));
  Take(Ahead, "m/");
  ASSERT_TRUE(AwaitIdle(Pool));
  for (const char* Folder : {"m/a/", "m/b/", "m/c/", "m/d/"}) {
    ASSERT_TRUE(AwaitIdle(Pool));
    EXPECT_EQ(Take(Ahead, Folder), TKind::Ready) << Folder;
  }

  EXPECT_EQ(Ahead.Look(Dir("m/a/"), "*.mp3", nullptr).Kind, TKind::ListYourself) << "long passed: dropped";
  const TTakenListing Kept = Ahead.Look(Dir("m/c/"), "*.mp3", nullptr);
  ASSERT_EQ(Kept.Kind, TKind::Ready);
  ASSERT_EQ(Kept.Listing->Entries.size(), 1u);
  EXPECT_EQ(Kept.Listing->Name(0), "1.mp3");
}

TEST_F(ReadAheadTest, AChangedFolderIsAMissAndTheWalkReadsItItself) {
  for (const char* File : {"m/a/1.mp3", "m/b/1.mp3"}) Tree.WriteFile(File);
  LetTheChangeClockPass(Tree);
  TReadAhead Ahead(Options(2, 8));
  Take(Ahead, "m/");
  ASSERT_TRUE(AwaitIdle(Pool));
  Tree.WriteFile("m/b/2.mp3");

  EXPECT_EQ(Take(Ahead, "m/a/"), TKind::Ready);
  EXPECT_EQ(Take(Ahead, "m/b/"), TKind::ListYourself);
  EXPECT_EQ(Ahead.Counts().Misses, 2);
}

struct TFailedReadCase {
  std::string Says;
  bool Opened;
  int Errno;
};

void PrintTo(const TFailedReadCase& Row, std::ostream* Out) { *Out << Row.Says; }

class ReadAheadFailedRead : public ReadAheadTest, public testing::WithParamInterface<TFailedReadCase> {};

// A folder the worker could not read in full must not reach the walk as an
// empty folder: the walk reads it itself and meets the error.
TEST_P(ReadAheadFailedRead, IsAMissAndNeverAnEmptyListing) {
  for (const char* File : {"m/bad/1.mp3", "m/good/1.mp3"}) Tree.WriteFile(File);
  LetTheChangeClockPass(Tree);
  Io->FailingFolder = Dir("m/bad/");
  Io->Failure.Folder = Io->FailingFolder;
  Io->Failure.Opened = GetParam().Opened;
  Io->Failure.Errno = GetParam().Errno;
  std::mutex Mutex;
  std::vector<std::string> Listed;
  TReadAheadOptions O = Options(2, 8);
  O.OnFolderListed = [&](const std::string& Folder, const TListingSnapshot& All) {
    const std::lock_guard Lock(Mutex);
    Listed.push_back(Folder + " " + std::to_string(All.Entries.size()));
  };
  TReadAhead Ahead(std::move(O));
  Take(Ahead, "m/");
  ASSERT_TRUE(AwaitIdle(Pool));

  EXPECT_EQ(Take(Ahead, "m/bad/"), TKind::ListYourself);
  EXPECT_EQ(Take(Ahead, "m/good/"), TKind::Ready);
  std::sort(Listed.begin(), Listed.end());
  EXPECT_EQ(Listed, (std::vector<std::string>{Dir("m/") + " 4", Dir("m/good/") + " 3"}))
      << "only full listings are shown to the hook";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadAheadFailedRead,
    testing::Values(TFailedReadCase{"a folder that could not be opened", false, EACCES},
                    TFailedReadCase{"a folder whose read failed part-way", true, EIO}),
    [](const testing::TestParamInfo<TFailedReadCase>& Info) { return TestName(Info.param.Says); });

enum class TWaitEnding { CallerGivesUp, ReadAheadStops };

struct THangCase {
  std::string Says;
  TWaitEnding Ending;
};

void PrintTo(const THangCase& Row, std::ostream* Out) { *Out << Row.Says; }

class ReadAheadHangingRead : public ReadAheadTest, public testing::WithParamInterface<THangCase> {};

TEST_P(ReadAheadHangingRead, EndsTheWaitAndTheReadAheadAtOnce) {
  Tree.WriteFile("m/1.mp3");
  Io->HeldFolder = Dir("m/");
  auto Ahead = std::make_unique<TReadAhead>(Options(2, 8));
  Take(*Ahead, "m/");
  ASSERT_TRUE(Io->Entered.Await());

  const TTakenListing Taken = Ahead->Take(Dir("m/"), "*.mp3", [&] {
    if (GetParam().Ending == TWaitEnding::CallerGivesUp) return false;
    Ahead->Stop();
    return true;
  });
  EXPECT_EQ(Taken.Kind, TKind::Stopped);
  Ahead.reset();
  EXPECT_FALSE(Io->Returned.IsOpen()) << "something waited for the hanging read";

  Io->Release.Open();
  EXPECT_TRUE(AwaitIdle(Pool));
}

// A CLI run ends by returning from main, whose exit destroys what a worker
// still inside its read would use next.
TEST_F(ReadAheadTest, CleanUpWaitsForEveryWorkerToLeaveItsRead) {
  Tree.WriteFile("m/1.mp3");
  Io->HeldFolder = Dir("m/");
  TReadAhead Ahead(Options(2, 8));
  Take(Ahead, "m/");
  ASSERT_TRUE(Io->Entered.Await());
  Ahead.Stop();
  EXPECT_FALSE(Ahead.AwaitCleanUp(20ms)) << "a worker still inside its read was not waited for";
  Io->Release.Open();
  EXPECT_TRUE(Ahead.AwaitCleanUp(5s));
  EXPECT_TRUE(Io->Returned.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadAheadHangingRead,
    testing::Values(THangCase{"the caller gives up", TWaitEnding::CallerGivesUp},
                    THangCase{"the read ahead is stopped while the caller waits", TWaitEnding::ReadAheadStops}),
    [](const testing::TestParamInfo<THangCase>& Info) { return TestName(Info.param.Says); });

TEST_F(ReadAheadTest, WithoutAnyThreadEveryQuestionIsAMissAndTheCallerDropsWhatItDiscards) {
  Tree.WriteTaggedMp3("m/a/1.mp3", "Abba", "Gold");
  LetTheChangeClockPass(Tree);
  TThreadPool NoThreads(4, [](std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category()); });
  TReadAheadOptions O = Options(2, 8);
  O.Pool = &NoThreads;
  AskEveryTag(O);
  TReadAhead Ahead(std::move(O));
  Ahead.StartPreparing();

  EXPECT_EQ(Take(Ahead, "m/"), TKind::ListYourself);
  EXPECT_EQ(Take(Ahead, "m/"), TKind::ListYourself);
  EXPECT_EQ(Ahead.Tag(Dir("m/"), "1.mp3", nullptr), std::nullopt);
  auto Written = std::make_shared<TWrittenAhead>();
  Written->Own.emplace(TAtomicFile::Create(TFolderHandle::Open(Dir("m/a/")), "x\r\n"));
  ASSERT_EQ(Tree.List("m/a").size(), 2u);
  Ahead.Discard(std::move(Written));
  EXPECT_EQ(Tree.List("m/a"), std::vector<std::string>{"1.mp3"}) << "what was discarded is still there";
  Ahead.Stop();
  EXPECT_TRUE(Ahead.AwaitCleanUp(0ms));
  EXPECT_TRUE(Io->FoldersRead().empty());
}

// Tag reads that find their files in memory or not, as from a warm page
// cache or a cold disk; how many ran at the same time.
class TStorageIo : public TReadAheadIo {
public:
  explicit TStorageIo(bool InMemory) : FInMemory(InMemory) {}
  TGate Overlapped;

  std::optional<TTagRead> ReadTag(const std::string& File, const TTagReader& Reader, TTagDetail Detail,
                                  TCacheProbe Probe) override {
    {
      const std::lock_guard Lock(FMutex);
      FMostAtOnce = std::max(FMostAtOnce, ++FAtOnce);
      if (FAtOnce > 1) Overlapped.Open();
    }
    std::optional<TTagRead> Read = TReadAheadIo::ReadTag(File, Reader, Detail, TCacheProbe::No);
    if (!FInMemory) std::this_thread::sleep_for(2ms);  // the disk
    if (Read && Probe == TCacheProbe::Yes) Read->InMemory = FInMemory;
    const std::lock_guard Lock(FMutex);
    --FAtOnce;
    return Read;
  }
  std::optional<std::vector<TFetchedFile>> FetchTogether(const std::string& Dir, const std::vector<std::string>& Names,
                                                         const TTagReader&, TTagDetail) override {
    const std::lock_guard Lock(FMutex);
    FFetched.emplace_back(Dir, Names);
    return std::vector<TFetchedFile>();  // nothing opened: each is read by name
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> Fetched() {
    const std::lock_guard Lock(FMutex);
    return FFetched;
  }
  int MostAtOnce() {
    const std::lock_guard Lock(FMutex);
    return FMostAtOnce;
  }

private:
  const bool FInMemory;
  std::mutex FMutex;
  int FAtOnce = 0, FMostAtOnce = 0;
  std::vector<std::pair<std::string, std::vector<std::string>>> FFetched;
};

TEST_F(ReadAheadTest, TagReadsThatGoToTheDiskBringMoreWorkers) {
  for (char Folder = 'a'; Folder <= 'l'; ++Folder)
    for (const char* File : {"/1.mp3", "/2.mp3"}) Tree.WriteTaggedMp3(std::string("m/") + Folder + File, "Abba", "Gold");
  LetTheChangeClockPass(Tree);
  for (const bool InMemory : {true, false}) {
    SCOPED_TRACE(InMemory ? "files in memory" : "files on a cold disk");
    const auto StorageIo = std::make_shared<TStorageIo>(InMemory);
    TReadAheadOptions O = Options(1, 16);
    O.SlowStorageWorkers = 4;
    O.ColdDiskWorkers = 3;
    O.Io = StorageIo;
    AskEveryTag(O);
    TReadAhead Ahead(std::move(O));
    Take(Ahead, "m/");
    if (!InMemory) {
      EXPECT_TRUE(StorageIo->Overlapped.Await()) << "one worker read every tag";
    }
    ASSERT_TRUE(AwaitIdle(Pool));
    const auto Fetched = StorageIo->Fetched();
    if (InMemory) {
      EXPECT_EQ(StorageIo->MostAtOnce(), 1) << "more workers than asked for with every file in memory";
      EXPECT_TRUE(Fetched.empty()) << "a warm folder's reads were asked for together";
    } else {
      EXPECT_LE(StorageIo->MostAtOnce(), 3) << "more workers than a cold disk gets";
      // Once the disk is seen cold, each folder's reads go to it together.
      ASSERT_FALSE(Fetched.empty());
      for (const auto& [Dir, Names] : Fetched) EXPECT_EQ(Names, (std::vector<std::string>{"1.mp3", "2.mp3"})) << Dir;
    }
  }
}

struct TFilesAtOnceRow {
  std::string Says;
  std::uint64_t OpenFileLimit;
  int Workers;
  std::size_t FilesAtOnce;
};
void PrintTo(const TFilesAtOnceRow& Row, std::ostream* Out) { *Out << Row.Says; }

class FilesFetchedAtOnce : public testing::TestWithParam<TFilesAtOnceRow> {};

// All workers' fetched files together stay within half the limit, so the
// walk can always open a folder and write a playlist.
TEST_P(FilesFetchedAtOnce, KeepHalfTheOpenFileLimitForTheWalk) {
  const TFilesAtOnceRow& Row = GetParam();
  EXPECT_EQ(corvane::FilesFetchedAtOnce(Row.OpenFileLimit, Row.Workers), Row.FilesAtOnce);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FilesFetchedAtOnce,
    testing::Values(TFilesAtOnceRow{"the usual limit takes thirty two for each of sixteen workers", 1024, 16, 32},
                    TFilesAtOnceRow{"a higher limit takes no more", 1u << 20, 8, 32},
                    TFilesAtOnceRow{"a low limit takes fewer", 100, 8, 6},
                    TFilesAtOnceRow{"a limit below the workers takes one", 20, 16, 1}),
    [](const auto& Info) { return TestName(Info.param.Says); });

TEST(ReadAheadIoTest, ATagReadSaysWhetherItsFileWasInMemory) {
  const TTempTree Tree;
  Tree.WriteTaggedMp3("1.mp3", "Abba", "Gold");
  const std::string File = Tree.Path("1.mp3");
  if (!DropFromMemory(File)) GTEST_SKIP() << "this file system keeps every file in memory";
  TReadAheadIo Io;
  const TId3v1Tag Reader;
  const std::optional<TTagRead> Cold = Io.ReadTag(File, Reader, TTagDetail::Texts, TCacheProbe::Yes);
  ASSERT_TRUE(Cold.has_value());
  if (!Cold->InMemory || *Cold->InMemory) GTEST_SKIP() << "this file system cannot say, or keeps every file in memory";

  const std::optional<TTagRead> Warm = Io.ReadTag(File, Reader, TTagDetail::Texts, TCacheProbe::Yes);
  ASSERT_TRUE(Warm.has_value());
  EXPECT_EQ(Warm->InMemory, true);
  EXPECT_EQ(Io.ReadTag(File, Reader, TTagDetail::Texts, TCacheProbe::No)->InMemory, std::nullopt);
}

TEST(ReadAheadIoTest, FetchingTogetherBringsTheFirstReadsIntoMemoryAndNothingAround) {
  const TTempTree Tree;
  constexpr off_t Size = 1024 * 1024;
  Tree.WriteFile("a.mp3", std::string(Size, 'x'));
  ASSERT_EQ(::mkfifo(Tree.Path("pipe.mp3").c_str(), 0600), 0);
  const std::string File = Tree.Path("a.mp3");
  if (!DropFromMemory(File)) GTEST_SKIP() << "this file system keeps every file in memory";

  TReadAheadIo Io;
  const TTagLibReader Reader;
  // A pipe is never opened (the call would wait for a writer), and a file
  // that is gone is no error.
  const auto Fetched = Io.FetchTogether(Tree.Path(""), {"pipe.mp3", "gone.mp3", "a.mp3"}, Reader, TTagDetail::Texts);
  if (!Fetched) GTEST_SKIP() << "the kernel offers no io_uring here";
  // The file is kept open for its read.
  ASSERT_EQ(Fetched->size(), 1u);
  EXPECT_EQ(Fetched->front().Name, "a.mp3");
  EXPECT_TRUE(Fetched->front().File.Fd.IsOpen());
  // Its first and last pages are in memory, and nothing around them, as the
  // kernel's read-ahead would bring.
  std::vector<bool> Expected(Size / 4096);
  Expected.front() = Expected.back() = true;
  ASSERT_EQ(Reader.RangesReadFirst("a.mp3", Size, TTagDetail::Texts),
            (std::vector<TByteRange>{{0, 4096}, {Size - 1024, 1024}}));
  EXPECT_EQ(PagesInMemory(File), Expected);
}

// Address space at this moment, in bytes.
std::size_t AddressSpaceInUse() {
  std::ifstream Statm("/proc/self/statm");
  std::size_t Pages = 0;
  Statm >> Pages;
  return Pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// As under `ulimit -v`: no room for another thread's stack. The walk with
// the read-ahead still finds every file, on the caller's thread.
TEST_F(ReadAheadTest, UnderAnAddressSpaceLimitTheWalkGoesOnWithoutThreads) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer starts no thread in a child of a process that has threads";
#endif
  for (const char* File : {"m/a/1.mp3", "m/b/1.mp3", "m/b/c/1.mp3"}) Tree.WriteFile(File);
  LetTheChangeClockPass(Tree);
  const int Outcome = RunInChild([&] {
    TThreadPool Fresh(4);  // the parent's threads do not exist here
    // The C library keeps the stacks of ended threads and starts new
    // threads on them without asking for memory; threads that wait for
    // good take them all first, until one needs a stack of its own.
    const std::size_t Room = 2 * 1024 * 1024;  // less than one thread's stack
    static std::mutex Never;
    Never.lock();
    for (int Taken = 0; Taken < 256; ++Taken) {
      const std::size_t Before = AddressSpaceInUse();
      std::thread([] { const std::lock_guard Wait(Never); }).detach();
      if (AddressSpaceInUse() >= Before + Room) break;
    }
    const rlimit Limit{AddressSpaceInUse() + Room, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &Limit) != 0) return 2;
    if (Fresh.TrySubmit([](std::stop_token) {})) return 3;  // a thread started after all: the limit is too loose
    TReadAheadOptions O = Options(2, 8);
    O.Pool = &Fresh;
    TReadAhead Ahead(std::move(O));
    TFindFile Finder;
    Finder.SetFileMask("*.mp3");
    Finder.RootDirectory = Dir("m");
    Finder.ListingSource = &Ahead;
    int Found = 0;
    Finder.OnFileFound = [&](TFindFile&, const std::string&, const std::string&, const std::string&, TFileType,
                             TDateTime, TDateTime, TDateTime, std::uint32_t) { ++Found; };
    Finder.Execute();
    return Found == 3 ? 0 : 4;
  });
  EXPECT_EQ(Outcome, 0) << "2: no limit set, 3: the limit left room for a thread, 4: files lost, 134: aborted";
}

struct TSettledCase {
  std::string Says;
  TChangeStamp Stamp;
  timespec ReadStart;
  bool Settled;
};

void PrintTo(const TSettledCase& Row, std::ostream* Out) { *Out << Row.Says; }

class SettledBefore : public testing::TestWithParam<TSettledCase> {};

TEST_P(SettledBefore, TrustsOnlyChangesInATickThatWasOverWhenTheReadBegan) {
  EXPECT_EQ(corvane::SettledBefore(GetParam().Stamp, GetParam().ReadStart), GetParam().Settled);
}

TChangeStamp ChangedAt(std::int64_t Seconds, std::int64_t Nanoseconds) { return {{}, Seconds, Nanoseconds, 0}; }

INSTANTIATE_TEST_SUITE_P(
    Rows, SettledBefore,
    testing::Values(
        TSettledCase{"a change in the tick before the read is settled", ChangedAt(100, 5), {100, 6}, true},
        TSettledCase{"a change in the read's own tick is not", ChangedAt(100, 5), {100, 5}, false},
        TSettledCase{"a change after the read began is not", ChangedAt(100, 7), {100, 5}, false},
        TSettledCase{"a change late in the second before is settled", ChangedAt(99, 999999999), {100, 0}, true},
        TSettledCase{"a change in the next second is not", ChangedAt(101, 1), {100, 999999999}, false},
        TSettledCase{"a whole-second stamp one second old is not", ChangedAt(99, 0), {100, 5}, false},
        TSettledCase{"a whole-second stamp just two seconds old is", ChangedAt(98, 0), {100, 5}, true},
        TSettledCase{"a whole-second stamp two seconds old to the tick is not", ChangedAt(98, 0), {100, 0}, false},
        TSettledCase{"a whole-second stamp three seconds old is", ChangedAt(97, 0), {100, 0}, true}),
    [](const testing::TestParamInfo<TSettledCase>& Info) { return TestName(Info.param.Says); });

}  // namespace
