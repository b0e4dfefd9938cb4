#include "tagreader/HelperTagReader.h"

#include "base/ScopeExit.h"
#include "base/ThreadPool.h"
#include "tagreader/HelperProtocol.h"
#include "tags/AudioTypes.h"
#include "tags/OpenRegularFile.h"
#include "tags/TagLibReader.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

extern char** environ;

namespace corvane {

namespace {

// What identifies the bytes a fault came from: the same file unchanged.
struct TFileVersion {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  std::int64_t ModifiedSeconds = 0, ModifiedNanoseconds = 0, ChangedSeconds = 0, ChangedNanoseconds = 0;
  bool operator==(const TFileVersion&) const = default;
};

TFileVersion VersionOf(const struct stat& Status) {
  return {Status.st_dev,         Status.st_ino,          Status.st_size,        Status.st_mtim.tv_sec,
          Status.st_mtim.tv_nsec, Status.st_ctim.tv_sec, Status.st_ctim.tv_nsec};
}

// Sends Bytes (not empty) as one message with Count (1 to
// MostFilesPerRequest) descriptors; whether it all went.
bool SendWithFds(int Socket, std::string_view Bytes, const int* Fds, std::size_t Count) {
  iovec From{const_cast<char*>(Bytes.data()), Bytes.size()};
  alignas(cmsghdr) char Control[CMSG_SPACE(sizeof(int) * MostFilesPerRequest)]{};
  msghdr Message{};
  Message.msg_iov = &From;
  Message.msg_iovlen = 1;
  Message.msg_control = Control;
  Message.msg_controllen = CMSG_SPACE(sizeof(int) * Count);
  cmsghdr* Header = CMSG_FIRSTHDR(&Message);
  Header->cmsg_level = SOL_SOCKET;
  Header->cmsg_type = SCM_RIGHTS;
  Header->cmsg_len = CMSG_LEN(sizeof(int) * Count);
  std::memcpy(CMSG_DATA(Header), Fds, sizeof(int) * Count);
  ssize_t Sent;
  do Sent = ::sendmsg(Socket, &Message, MSG_NOSIGNAL);
  while (Sent < 0 && errno == EINTR);
  return Sent == static_cast<ssize_t>(Bytes.size());
}

std::size_t CpusAllowed() {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  if (::sched_getaffinity(0, sizeof Set, &Set) != 0) return 1;
  return static_cast<std::size_t>(std::max(CPU_COUNT(&Set), 1));
}

struct THelper {
  pid_t Pid = -1;
  TUniqueFd Socket;
  THelperProgress* Progress = nullptr;  // shared with the helper
  // Whether it ever answered: one that ends before it did failed to start.
  bool Answered = false;
  THelper() = default;
  THelper(const THelper&) = delete;
  THelper& operator=(const THelper&) = delete;
  ~THelper() {
    if (Progress != nullptr) ::munmap(Progress, sizeof(THelperProgress));
  }
  // The file of the current request the helper is on (from 0); none
  // before it began the first.
  std::optional<std::size_t> OnFile() const {
    const std::uint32_t Place = Progress->load(std::memory_order_acquire);
    return Place == 0 ? std::nullopt : std::optional<std::size_t>(Place - 1);
  }
};

}  // namespace

class THelperTagReader::TPool : public std::enable_shared_from_this<TPool> {
public:
  explicit TPool(THelperOptions Options) : FOptions(std::move(Options)) {}

  ~TPool() {
    for (std::unique_ptr<THelper>& Helper : FIdle) End(*Helper, true);
    if (FStarter.Socket.IsOpen()) End(FStarter, false);
  }

  std::vector<TTagOutcome> ReadAll(std::vector<TOpenedRead>& Files) {
    FReading.fetch_add(1, std::memory_order_relaxed);
    TScopeExit DoneReading([&] { FReading.fetch_sub(1, std::memory_order_relaxed); });
    std::vector<std::optional<TTagOutcome>> Outcomes(Files.size());
    std::vector<std::size_t> Pending;
    for (std::size_t At = 0; At < Files.size(); ++At) {
      if (std::optional<TReaderFault> Fault = KnownFault(Files[At]))
        Outcomes[At] = TTagMiss{TTagMissKind::Unreadable, 0, Fault};
      else
        Pending.push_back(At);
    }
    // A helper that died while idle (a send fails) is no fault of the
    // request's files: they go again, once, to a new helper.
    bool Retried = false;
    while (!Pending.empty()) {
      if (GaveUp()) {
        for (std::size_t At : Pending) Outcomes[At] = TTagMiss{TTagMissKind::ReaderFailed, 0};
        break;
      }
      // Parsing is what takes the time: a long request is shared by a few
      // helpers that parse at once while this thread waits for them all,
      // as many as the CPUs left by the other reads now waiting for
      // helpers. More would only queue for a CPU, each costing its own
      // request, answer and wakeups.
      const std::size_t Reading = std::max<std::size_t>(FReading.load(std::memory_order_relaxed), 1);
      const std::size_t Wanted = std::clamp<std::size_t>(
          std::min(Pending.size() / FilesPerHelperAtLeast, FCpus / Reading), 1, MostHelpersAtOnce);
      std::vector<TFlight> Flights;
      // A request that throws (out of memory) ends the helpers it holds, so
      // that the count of helpers running stays true and no read waits for
      // a helper that will never come back.
      TScopeExit EndHeld([&] {
        for (TFlight& Flight : Flights)
          if (Flight.Helper) Abandon(std::move(Flight.Helper));
      });
      int Errno = 0;
      while (Flights.size() < Wanted) {
        std::unique_ptr<THelper> Helper = Flights.empty() ? Take(Errno) : TakeAtOnce(Errno);
        if (!Helper) break;
        Flights.push_back({std::move(Helper), {}, 0, std::nullopt, false});
      }
      if (Flights.empty()) {
        // No file's fault: the files wait for the next start, until the
        // pool gives up.
        StartFailed(CannotStartText(Errno));
        continue;
      }
      // Contiguous shares, as even as they come.
      std::vector<std::size_t> Unsent = Pending;
      for (std::size_t Each = 0; Each < Flights.size(); ++Each) {
        const std::size_t Share = (Unsent.size() + (Flights.size() - Each) - 1) / (Flights.size() - Each);
        std::vector<std::size_t> Part(Unsent.begin(), Unsent.begin() + static_cast<std::ptrdiff_t>(Share));
        Flights[Each].Request = NextRequest(Files, Part);
        Unsent.erase(Unsent.begin(), Unsent.begin() + static_cast<std::ptrdiff_t>(Flights[Each].Request.size()));
        Flights[Each].Sent = Send(*Flights[Each].Helper, Files, Flights[Each].Request);
        if (!Flights[Each].Sent) Flights[Each].Fault = TReaderFault::Crashed;
      }
      std::vector<std::size_t> Left = std::move(Unsent);
      for (TFlight& Flight : Flights) {
        Land(Flight, Files, Outcomes, Retried);
        Left.insert(Left.end(), Flight.Request.begin() + static_cast<std::ptrdiff_t>(Flight.Answered),
                    Flight.Request.end());
      }
      std::sort(Left.begin(), Left.end());
      Pending = std::move(Left);
    }
    std::vector<TTagOutcome> Result;
    Result.reserve(Files.size());
    for (std::size_t At = 0; At < Files.size(); ++At) {
      CloseOpenedFile(Files[At].File);
      Result.push_back(Outcomes[At] ? std::move(*Outcomes[At]) : TTagOutcome(TTagMiss{}));
    }
    return Result;
  }

  std::optional<std::string> CannotRead() {
    if (FOptions.Program.empty())
      return "cannot find the tag reader helper corvane-tag-reader (it belongs in libexec/corvane beside the "
             "program)";
    {
      const std::lock_guard Lock(FMutex);
      if (FGaveUp) return FGaveUp;
      if (!FIdle.empty() || FRunning >= FOptions.MostHelpers) return std::nullopt;
      ++FRunning;
    }
    int Errno = 0;
    if (std::unique_ptr<THelper> Helper = Start(Errno)) {
      Give(std::move(Helper));
      return std::nullopt;
    }
    GiveBackPlace();
    return CannotStartText(Errno);
  }

private:
  static constexpr std::size_t FilesPerHelperAtLeast = 8;
  // How often a wait looks whether the helper moved on to another file.
  static constexpr std::chrono::milliseconds WatchdogLook{50};
  static constexpr std::size_t MostHelpersAtOnce = 4;
  // Helpers in a row that could not be started or ended before their
  // first answer, after which the pool stops trying: what ends them (a
  // limit on the run, a broken installation) ends every next one too.
  static constexpr int MostFailedStarts = 3;

  // One helper's share of a request.
  struct TFlight {
    std::unique_ptr<THelper> Helper;
    std::vector<std::size_t> Request;
    std::size_t Answered = 0;
    std::optional<TReaderFault> Fault;
    bool Sent = false;
  };

  // Takes Flight's answers; the helper goes back to the pool, or, when it
  // failed, is ended and the file it was on becomes the miss.
  void Land(TFlight& Flight, std::vector<TOpenedRead>& Files, std::vector<std::optional<TTagOutcome>>& Outcomes,
            bool& Retried) {
    while (Flight.Sent && !Flight.Fault && Flight.Answered < Flight.Request.size()) {
      std::optional<std::vector<THelperAnswer>> Answers = Receive(*Flight.Helper, Flight.Fault);
      if (!Answers) break;
      if (!Flight.Helper->Answered) {
        Flight.Helper->Answered = true;
        Started();
      }
      for (THelperAnswer& Answer : *Answers) {
        if (Flight.Answered == Flight.Request.size()) {
          Flight.Fault = TReaderFault::Crashed;  // more answers than files: not the helper speaking
          break;
        }
        const std::size_t At = Flight.Request[Flight.Answered++];
        if (Answer.OutOfMemory) {
          Outcomes[At] = std::move(Answer.Outcome);
          Remember(Files[At], TReaderFault::OutOfMemory);
          Flight.Fault = TReaderFault::OutOfMemory;
          break;
        }
        Outcomes[At] = Checked(std::move(Answer.Outcome), Files[At].Path);
      }
    }
    if (!Flight.Fault) {
      Give(std::move(Flight.Helper));
      return;
    }
    // The file the helper was on when it ended; the answers it had not
    // sent yet are lost, and those files go to the next helper.
    constexpr std::size_t NoFile = SIZE_MAX;
    const std::size_t OnFile = Flight.Sent ? Flight.Helper->OnFile().value_or(NoFile) : NoFile;
    const bool EverAnswered = Flight.Helper->Answered;
    int Status = 0;
    const TReaderFault Ended = Retire(std::move(Flight.Helper), *Flight.Fault == TReaderFault::TimedOut, Status);
    if (*Flight.Fault == TReaderFault::OutOfMemory) return;
    if (OnFile == NoFile && !EverAnswered) {
      // It ended before it took any file: it failed to start, and the
      // files go to the next one.
      StartFailed(EndedAtStartText(Status));
      return;
    }
    if (OnFile < Flight.Answered || OnFile >= Flight.Request.size()) {
      // It died before it took a file of this request (while idle, or as
      // it took the request): no file's fault, and they go again, once.
      if (!Retried) {
        Retried = true;
        return;
      }
      if (Flight.Answered == Flight.Request.size()) return;
      const std::size_t At = Flight.Request[Flight.Answered];
      Flight.Request.erase(Flight.Request.begin() + static_cast<std::ptrdiff_t>(Flight.Answered));
      Outcomes[At] = TTagMiss{TTagMissKind::Unreadable, 0, Ended};
      Remember(Files[At], Ended);
      return;
    }
    const std::size_t At = Flight.Request[OnFile];
    Flight.Request.erase(Flight.Request.begin() + static_cast<std::ptrdiff_t>(OnFile));
    Outcomes[At] = TTagMiss{TTagMissKind::Unreadable, 0, Ended};
    Remember(Files[At], Ended);
  }

  // The files of the next request: the first pending ones, as many as fit.
  static std::vector<std::size_t> NextRequest(const std::vector<TOpenedRead>& Files,
                                              const std::vector<std::size_t>& Pending) {
    std::vector<std::size_t> Request;
    std::size_t Bytes = 0;
    for (std::size_t At : Pending) {
      Bytes += Files[At].Path.size() + sizeof(struct stat) + 8;
      if (!Request.empty() && (Request.size() == MostFilesPerRequest || Bytes > MostRequestBytes)) break;
      Request.push_back(At);
    }
    return Request;
  }

  // A helper's miss with an errno was judged where the folder could not be
  // looked at: StorageFailed is asked again here.
  static TTagOutcome Checked(TTagOutcome Outcome, const std::string& Path) {
    if (auto* Miss = std::get_if<TTagMiss>(&Outcome); Miss && Miss->Errno != 0 && Miss->Kind != TTagMissKind::NotAFile)
      return MissForErrno(Miss->Errno, Path);
    return Outcome;
  }

  bool Send(THelper& Helper, const std::vector<TOpenedRead>& Files, const std::vector<std::size_t>& Request) {
    std::vector<THelperFile> Named;
    std::vector<int> Fds;
    for (std::size_t At : Request) {
      Named.push_back({Files[At].Path, Files[At].Detail, Files[At].File.Status});
      Fds.push_back(Files[At].File.Fd.Get());
    }
    Helper.Progress->store(0, std::memory_order_release);
    std::string Bytes = EncodeRequest(Named);
    return SendWithFds(Helper.Socket.Get(), Bytes, Fds.data(), Fds.size());
  }

  // The next answers; none when the helper died (Fault Crashed) or spent
  // longer than the wall-clock watchdog on one file (TimedOut).
  std::optional<std::vector<THelperAnswer>> Receive(THelper& Helper, std::optional<TReaderFault>& Fault) {
    // The watchdog starts again whenever the helper moves to another file.
    std::optional<std::size_t> OnFile = Helper.OnFile();
    auto Deadline = std::chrono::steady_clock::now() + FOptions.WallPerFile;
    for (;;) {
      const auto Now = std::chrono::steady_clock::now();
      if (const std::optional<std::size_t> NowOn = Helper.OnFile(); NowOn != OnFile) {
        OnFile = NowOn;
        Deadline = Now + FOptions.WallPerFile;
      }
      if (Now >= Deadline) {
        Fault = TReaderFault::TimedOut;
        return std::nullopt;
      }
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Now).count() + 1;
      pollfd Wait{Helper.Socket.Get(), POLLIN, 0};
      const int Ready = ::poll(&Wait, 1, static_cast<int>(std::min<long long>(Left, WatchdogLook.count())));
      if (Ready < 0 && errno == EINTR) continue;
      if (Ready == 0) continue;
      // One buffer a thread, as long as the longest answers: made once.
      thread_local std::unique_ptr<char[]> Buffer(new char[MostAnswerBytes]);
      const ssize_t Got = ::recv(Helper.Socket.Get(), Buffer.get(), MostAnswerBytes, MSG_TRUNC);
      if (Got < 0 && errno == EINTR) continue;
      std::optional<std::vector<THelperAnswer>> Answers;
      if (Got > 0 && static_cast<std::size_t>(Got) <= MostAnswerBytes)
        Answers = DecodeAnswers(std::string(Buffer.get(), static_cast<std::size_t>(Got)));
      if (!Answers) Fault = TReaderFault::Crashed;
      return Answers;
    }
  }

  // An idle helper or a new one, waiting for one to come free when all
  // run; TakeAtOnce does not wait.
  std::unique_ptr<THelper> Take(int& Errno) { return Take(Errno, true); }
  std::unique_ptr<THelper> TakeAtOnce(int& Errno) { return Take(Errno, false); }

  std::unique_ptr<THelper> Take(int& Errno, bool Wait) {
    {
      std::unique_lock Lock(FMutex);
      const auto Free = [&] { return !FIdle.empty() || FRunning < FOptions.MostHelpers; };
      if (Wait) FFree.wait(Lock, Free);
      else if (!Free()) return nullptr;
      if (!FIdle.empty()) {
        std::unique_ptr<THelper> Helper = std::move(FIdle.back());
        FIdle.pop_back();
        return Helper;
      }
      ++FRunning;
    }
    std::unique_ptr<THelper> Helper = Start(Errno);
    if (!Helper) GiveBackPlace();
    return Helper;
  }

  // Never throws: a start that runs out of memory is a start that failed,
  // so the count of helpers running is always given back.
  std::unique_ptr<THelper> Start(int& Errno) noexcept {
    try {
      return StartOrThrow(Errno);
    } catch (const std::bad_alloc&) {
      Errno = ENOMEM;
      return nullptr;
    }
  }

  std::unique_ptr<THelper> StartOrThrow(int& Errno) {
    int Ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, Ends) != 0) {
      Errno = errno;
      return nullptr;
    }
    auto Helper = std::make_unique<THelper>();
    Helper->Socket = TUniqueFd(Ends[0]);
    TUniqueFd Theirs(Ends[1]);
    TUniqueFd Page(::memfd_create("corvane-tag-progress", MFD_CLOEXEC));
    void* Shared = Page.IsOpen() && ::ftruncate(Page.Get(), sizeof(THelperProgress)) == 0
                       ? ::mmap(nullptr, sizeof(THelperProgress), PROT_READ | PROT_WRITE, MAP_SHARED, Page.Get(), 0)
                       : MAP_FAILED;
    if (Shared == MAP_FAILED) {
      Errno = errno;
      return nullptr;
    }
    Helper->Progress = new (Shared) THelperProgress(0);
    if (std::optional<pid_t> Pid = StartFromStarter(Theirs.Get(), Page.Get(), Errno)) {
      Helper->Pid = *Pid;
      return Helper;
    }
    if (Errno != 0) return nullptr;
    const int Failed = Spawn(Helper->Pid, Theirs.Get(), Page.Get(), false);
    if (Failed != 0) {
      Errno = Failed;
      return nullptr;
    }
    return Helper;
  }

  // A helper forked by the starter (ServeStarts), which is started first
  // when there is none; none when the program cannot be started (Errno
  // set) or the starter failed (Errno 0: the caller starts the helper
  // itself, and the next start tries a new starter).
  std::optional<pid_t> StartFromStarter(int Socket, int Page, int& Errno) {
    const std::lock_guard Lock(FStarterMutex);
    if (FStarterRefuses) return std::nullopt;
    if (!FStarter.Socket.IsOpen()) {
      int Ends[2];
      if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, Ends) != 0) return std::nullopt;
      FStarter.Socket = TUniqueFd(Ends[0]);
      TUniqueFd Theirs(Ends[1]);
      const int Failed = Spawn(FStarter.Pid, Theirs.Get(), -1, true);
      if (Failed != 0) {
        FStarter.Socket.Close();
        Errno = Failed;
        return std::nullopt;
      }
    }
    const int Fds[2] = {Socket, Page};
    int Started = 0;
    pollfd Wait{FStarter.Socket.Get(), POLLIN, 0};
    int Ready = 0;
    if (SendWithFds(FStarter.Socket.Get(), std::string_view("\0", 1), Fds, 2))
      do Ready = ::poll(&Wait, 1, static_cast<int>(FOptions.WallPerFile.count()));
      while (Ready < 0 && errno == EINTR);
    if (Ready == 1 && ::recv(FStarter.Socket.Get(), &Started, sizeof Started, 0) == sizeof Started) {
      if (Started > 0) return static_cast<pid_t>(Started);
      // It cannot fork here (an errno): asking again would not help.
      FStarterRefuses = true;
    }
    End(FStarter, true);
    FStarter.Pid = -1;
    return std::nullopt;
  }

  // Starts the program with Socket (and Page) as the helper's; an errno.
  int Spawn(pid_t& Pid, int Socket, int Page, bool StartsHelpers) const {
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&Actions, Socket, HelperSocketFd);
    if (Page >= 0) posix_spawn_file_actions_adddup2(&Actions, Page, HelperProgressFd);
    const std::string AddressSpace = std::to_string(FOptions.AddressSpaceBytes);
    const std::string Cpu = std::to_string(FOptions.CpuPerFile.count());
    const char* Arguments[] = {FOptions.Program.c_str(), "--address-space", AddressSpace.c_str(), "--cpu-ms",
                               Cpu.c_str(), "--starts-helpers", StartsHelpers ? "1" : "0", nullptr};
    const int Failed = ::posix_spawn(&Pid, FOptions.Program.c_str(), &Actions, nullptr,
                                     const_cast<char* const*>(Arguments), environ);
    posix_spawn_file_actions_destroy(&Actions);
    return Failed;
  }

  void StartSpare() {
    {
      const std::lock_guard Lock(FMutex);
      if (FRunning >= FOptions.MostHelpers) return;
      ++FRunning;
    }
    int Errno = 0;
    if (std::unique_ptr<THelper> Helper = Start(Errno)) {
      Give(std::move(Helper));
      return;
    }
    GiveBackPlace();
  }

  // A helper that was counted as running ended or never started: another
  // may start in its place.
  void GiveBackPlace() noexcept {
    const std::lock_guard Lock(FMutex);
    --FRunning;
    FFree.notify_one();
  }

  void Give(std::unique_ptr<THelper> Helper) {
    const std::lock_guard Lock(FMutex);
    FIdle.push_back(std::move(Helper));
    FFree.notify_one();
  }

  // Ends Helper, killed, and gives back its place, without allocating.
  void Abandon(std::unique_ptr<THelper> Helper) noexcept {
    End(*Helper, true);
    GiveBackPlace();
  }

  // Ends Helper (killed first when it may still be running) and says what
  // ended it.
  TReaderFault Retire(std::unique_ptr<THelper> Helper, bool TimedOut, int& Status) {
    Status = End(*Helper, TimedOut);
    GiveBackPlace();
    // Files that end helpers tend to come in numbers (a folder of them):
    // the replacement starts on the pool, where the reading thread does
    // not wait for it.
    TThreadPool::Shared().TrySubmit([Self = weak_from_this()](std::stop_token) {
      if (const std::shared_ptr<TPool> Pool = Self.lock()) Pool->StartSpare();
    });
    if (TimedOut) return TReaderFault::TimedOut;
    if (WIFSIGNALED(Status) && WTERMSIG(Status) == SIGXCPU) return TReaderFault::TimedOut;
    // Killed by no one here: the kernel's out-of-memory killer.
    if (WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) return TReaderFault::OutOfMemory;
    return TReaderFault::Crashed;
  }

  static int End(THelper& Helper, bool Kill) {
    if (Kill) ::kill(Helper.Pid, SIGKILL);
    Helper.Socket.Close();
    int Status = 0;
    while (::waitpid(Helper.Pid, &Status, 0) < 0 && errno == EINTR) {}
    return Status;
  }

  std::string CannotStartText(int Errno) const {
    return "cannot start the tag reader helper " + FOptions.Program + ": " +
           std::error_code(Errno, std::generic_category()).message() + MemoryLimitText();
  }

  std::string EndedAtStartText(int Status) const {
    std::string How = WIFEXITED(Status) ? "exit status " + std::to_string(WEXITSTATUS(Status))
                      : WIFSIGNALED(Status) ? std::string("signal ") + ::sigabbrev_np(WTERMSIG(Status))
                                            : "status " + std::to_string(Status);
    return "the tag reader helper " + FOptions.Program + " ends as it starts (" + How + ", " +
           std::to_string(MostFailedStarts) + " times in a row)" + MemoryLimitText();
  }

  // Under an address-space limit ("ulimit -v"), which the helpers inherit,
  // that limit is the likely cause.
  static std::string MemoryLimitText() {
    rlimit Limit{};
    if (::getrlimit(RLIMIT_AS, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY) return {};
    return "; the address-space limit (ulimit -v) of " + std::to_string(Limit.rlim_cur >> 20) +
           " MiB may be too low for it";
  }

  void StartFailed(std::string Why) {
    const std::lock_guard Lock(FMutex);
    if (!FGaveUp && ++FFailedStarts >= MostFailedStarts) FGaveUp = std::move(Why);
  }

  void Started() {
    const std::lock_guard Lock(FMutex);
    FFailedStarts = 0;
  }

  bool GaveUp() {
    const std::lock_guard Lock(FMutex);
    return FGaveUp.has_value();
  }

  std::optional<TReaderFault> KnownFault(const TOpenedRead& File) {
    const std::lock_guard Lock(FMutex);
    const auto Found = FFaults.find(File.Path);
    if (Found == FFaults.end() || Found->second.first != VersionOf(File.File.Status)) return std::nullopt;
    return Found->second.second;
  }

  void Remember(const TOpenedRead& File, TReaderFault Fault) {
    const std::lock_guard Lock(FMutex);
    FFaults[File.Path] = {VersionOf(File.File.Status), Fault};
  }

  const THelperOptions FOptions;
  // The CPUs the process may run on, and the reads waiting for helpers.
  const std::size_t FCpus = CpusAllowed();
  std::atomic<std::size_t> FReading{0};
  std::mutex FMutex;
  std::condition_variable FFree;
  std::vector<std::unique_ptr<THelper>> FIdle;
  int FRunning = 0;
  std::map<std::string, std::pair<TFileVersion, TReaderFault>> FFaults;
  // Why the pool stopped trying to start helpers; it stays so, as what
  // stopped them (the process's limits) does.
  int FFailedStarts = 0;
  std::optional<std::string> FGaveUp;
  // The helpers' starter; one start at a time.
  std::mutex FStarterMutex;
  THelper FStarter;
  bool FStarterRefuses = false;
};

std::string TagReaderProgram() {
  static const std::string Found = [] {
    char Self[PATH_MAX];
    const ssize_t Length = ::readlink("/proc/self/exe", Self, sizeof Self - 1);
    if (Length <= 0) return std::string();
    const std::string Exe(Self, static_cast<std::size_t>(Length));
    const std::string Dir = Exe.substr(0, Exe.rfind('/'));
    for (const char* Up : {"/..", "/../.."}) {
      const std::string Candidate = Dir + Up + "/libexec/corvane/corvane-tag-reader";
      if (::access(Candidate.c_str(), X_OK) == 0) return Candidate;
    }
    return std::string();
  }();
  return Found;
}

THelperTagReader::THelperTagReader(THelperOptions Options) : FPool(std::make_shared<TPool>(std::move(Options))) {}

THelperTagReader::~THelperTagReader() = default;

std::unique_ptr<THelperTagReader> THelperTagReader::OnProcessPool(const THelperOptions& Options) {
  // Never destroyed: at exit the helpers see their sockets close and end.
  static const auto* const Pool = new std::shared_ptr<TPool>(std::make_shared<TPool>(Options));
  return std::unique_ptr<THelperTagReader>(new THelperTagReader(*Pool));
}

TTagOutcome THelperTagReader::Read(const std::string& Path, TTagDetail Detail) const {
  if (!IsAudioFileName(Path.substr(Path.rfind('/') + 1))) return TTagMiss{TTagMissKind::Unreadable, 0};
  std::variant<TOpenedFile, TOpenFailure> Opened = OpenRegularFile(Path);
  if (const TOpenFailure* Failure = std::get_if<TOpenFailure>(&Opened)) {
    if (Failure->Kind == TOpenMiss::Failed) return MissForErrno(Failure->Errno, Path);
    return TTagMiss{Failure->Kind == TOpenMiss::NotAFile ? TTagMissKind::NotAFile : TTagMissKind::Unreadable, 0};
  }
  TOpenedFile File = std::move(std::get<TOpenedFile>(Opened));
  // A tag is a few small pieces at the ends of a file megabytes long.
  if (Detail == TTagDetail::Texts) ::posix_fadvise(File.Fd.Get(), 0, 0, POSIX_FADV_RANDOM);
  return ReadOpened(std::move(File), Path, Detail);
}

TTagOutcome THelperTagReader::ReadOpened(TOpenedFile File, const std::string& Path, TTagDetail Detail) const {
  std::vector<TOpenedRead> One;
  One.push_back({std::move(File), Path, Detail});
  return std::move(ReadOpenedTogether(std::move(One)).front());
}

std::vector<TTagOutcome> THelperTagReader::ReadOpenedTogether(std::vector<TOpenedRead> Files) const {
  // A copy: a worker still inside a read keeps the helpers it uses.
  const std::shared_ptr<TPool> Pool = FPool;
  return Pool->ReadAll(Files);
}

std::optional<std::string> THelperTagReader::CannotRead() const {
  return FPool->CannotRead();
}

std::vector<TByteRange> THelperTagReader::RangesReadFirst(const std::string& Name, std::uint64_t Size,
                                                          TTagDetail Detail) const {
  // Computed from the name and size alone: no file's bytes are parsed.
  return TTagLibReader().RangesReadFirst(Name, Size, Detail);
}

}  // namespace corvane
