#include "tagreader/HelperServe.h"

#include "tagreader/HelperProtocol.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_HELPER_SANITIZED 1
#else
#define CORVANE_HELPER_SANITIZED 0
#endif

namespace corvane {

namespace {

// Set by the new handler: TagLib's reader takes a failed allocation for a
// damaged file, and only this tells the run that the limit was reached.
std::atomic<bool> RanOutOfMemory{false};

void OnOutOfMemory() {
  RanOutOfMemory = true;
  throw std::bad_alloc();
}

[[noreturn]] void Fail(const char* What) {
  // Before the filter: stderr is still the run's.
  const std::string Text = std::string("corvane tag reader: ") + What + ": " + std::strerror(errno) + "\n";
  (void)!::write(STDERR_FILENO, Text.data(), Text.size());
  ::_exit(2);
}

void Limit(int Resource, rlim_t Value) {
  // A run started under a lower limit (ulimit -v) passes it on: a process
  // may lower its hard limit, never raise it.
  rlimit Now{};
  if (::getrlimit(Resource, &Now) == 0 && Now.rlim_max != RLIM_INFINITY && Now.rlim_max < Value) Value = Now.rlim_max;
  const rlimit To{Value, Value};
  if (::setrlimit(Resource, &To) != 0) Fail("cannot set a limit");
}

// Everything else fails with EPERM: opening, writing anywhere but the
// socket, connecting, executing, signalling another process, tracing.
void AllowOnly(int Socket) {
  scmp_filter_ctx Filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (Filter == nullptr) Fail("cannot make the system call filter");
  const auto Allow = [&](int Call) {
    if (seccomp_rule_add(Filter, SCMP_ACT_ALLOW, Call, 0) != 0) Fail("cannot allow a system call");
  };
  const auto AllowWith = [&](int Call, scmp_arg_cmp Argument) {
    if (seccomp_rule_add(Filter, SCMP_ACT_ALLOW, Call, 1, Argument) != 0) Fail("cannot allow a system call");
  };
  const auto OnSocket = SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(Socket));
  // Reading the descriptors a request brought.
  for (int Call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(preadv), SCMP_SYS(preadv2),
                   SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(fstatfs), SCMP_SYS(fadvise64), SCMP_SYS(close)})
    Allow(Call);
  // glibc's fstat asks for the descriptor's status with an empty name.
  AllowWith(SCMP_SYS(newfstatat), SCMP_A3(SCMP_CMP_EQ, AT_EMPTY_PATH));
  // The run's requests in, the answers out, on the socket alone.
  AllowWith(SCMP_SYS(recvmsg), OnSocket);
  AllowWith(SCMP_SYS(sendmsg), OnSocket);
  AllowWith(SCMP_SYS(sendto), OnSocket);
  if (!CORVANE_HELPER_SANITIZED) AllowWith(SCMP_SYS(write), OnSocket);
  // A sanitizer's report is worth its line on stderr, and its checks of
  // whether memory can be read write it into a pipe of their own. Only the
  // test builds have one.
  if (CORVANE_HELPER_SANITIZED) {
    Allow(SCMP_SYS(write));
    Allow(SCMP_SYS(pipe2));
  }
  // Memory, never executable.
  for (int Call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
    AllowWith(Call, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  for (int Call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(brk)}) Allow(Call);
  // Threads (a close that waits for a server goes to a thread of the pool),
  // clocks, the CPU timer, and signals to itself (abort).
  AllowWith(SCMP_SYS(clone), SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
  if (seccomp_rule_add(Filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) != 0) Fail("cannot filter clone3");
  for (int Call : {SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
                   SCMP_SYS(sched_getaffinity), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(clock_gettime),
                   SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(timer_settime), SCMP_SYS(getrandom),
                   SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
                   SCMP_SYS(exit), SCMP_SYS(exit_group)})
    Allow(Call);
  const auto Self = static_cast<scmp_datum_t>(::getpid());
  AllowWith(SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, Self));
  AllowWith(SCMP_SYS(kill), SCMP_A0(SCMP_CMP_EQ, Self));
  if (seccomp_load(Filter) != 0) Fail("cannot load the system call filter");
  seccomp_release(Filter);
}

// A CPU-time clock for each file: past its budget the kernel's SIGXCPU ends
// the helper, whatever loop a file sent the parser into.
class TCpuBudget {
public:
  explicit TCpuBudget(std::chrono::milliseconds Budget) : FBudget(Budget) {
    if (Budget.count() <= 0) return;
    sigevent Event{};
    Event.sigev_notify = SIGEV_SIGNAL;
    Event.sigev_signo = SIGXCPU;
    if (::timer_create(CLOCK_PROCESS_CPUTIME_ID, &Event, &FTimer) != 0) Fail("cannot make the CPU timer");
    FArmed = true;
  }
  void Start() { Set(FBudget); }
  void Stop() { Set(std::chrono::milliseconds(0)); }

private:
  void Set(std::chrono::milliseconds Time) {
    if (!FArmed) return;
    itimerspec Setting{};
    Setting.it_value.tv_sec = static_cast<time_t>(Time.count() / 1000);
    Setting.it_value.tv_nsec = static_cast<long>(Time.count() % 1000) * 1000000L;
    ::timer_settime(FTimer, 0, &Setting, nullptr);
  }

  std::chrono::milliseconds FBudget;
  timer_t FTimer{};
  bool FArmed = false;
};

// The descriptors a message received brought, in order.
std::vector<int> DescriptorsOf(msghdr& Message) {
  std::vector<int> Fds;
  for (cmsghdr* Header = CMSG_FIRSTHDR(&Message); Header != nullptr; Header = CMSG_NXTHDR(&Message, Header)) {
    if (Header->cmsg_level != SOL_SOCKET || Header->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t Count = (Header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t At = 0; At < Count; ++At) {
      int Fd = -1;
      std::memcpy(&Fd, CMSG_DATA(Header) + At * sizeof(int), sizeof Fd);
      Fds.push_back(Fd);
    }
  }
  return Fds;
}

// The next message into Into, with the descriptors it brought and its
// flags; ends the process when the run closed its end, or is gone.
ssize_t ReceiveOrEnd(int Socket, char* Into, std::size_t Size, char* Control, std::size_t ControlSize,
                     std::vector<int>& Fds, int& Flags) {
  for (;;) {
    iovec Part{Into, Size};
    msghdr Message{};
    Message.msg_iov = &Part;
    Message.msg_iovlen = 1;
    Message.msg_control = Control;
    Message.msg_controllen = ControlSize;
    const ssize_t Got = ::recvmsg(Socket, &Message, MSG_CMSG_CLOEXEC);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) ::_exit(0);
    Fds = DescriptorsOf(Message);
    Flags = Message.msg_flags;
    return Got;
  }
}

bool Send(int Socket, const std::string& Bytes) {
  return ::send(Socket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Bytes.size());
}

}  // namespace

THelperLimits LimitsFromArguments(int Count, char** Arguments) {
  THelperLimits Limits;
  for (int At = 1; At + 1 < Count; At += 2) {
    const std::string Name = Arguments[At];
    const unsigned long long Value = std::strtoull(Arguments[At + 1], nullptr, 10);
    if (Name == "--address-space") Limits.AddressSpaceBytes = Value;
    if (Name == "--cpu-ms") Limits.CpuPerFile = std::chrono::milliseconds(Value);
    if (Name == "--starts-helpers") Limits.StartsHelpers = Value != 0;
  }
  return Limits;
}

void ServeStarts(int Socket, const TTagReader& Reader, const THelperLimits& Limits) {
  ::close_range(static_cast<unsigned>(Socket) + 1, ~0U, 0);
  for (;;) {
    char Byte = 0;
    alignas(cmsghdr) char Control[CMSG_SPACE(sizeof(int) * 2)];
    int Flags = 0;
    std::vector<int> Fds;
    ReceiveOrEnd(Socket, &Byte, 1, Control, sizeof Control, Fds, Flags);
    if (Fds.size() != 2 || (Flags & MSG_CTRUNC) != 0) ::_exit(3);  // not the run speaking
    // As fork, but the helper is the run's child, not this process's; this
    // process has one thread, so nothing is left half done in the copy.
    // ThreadSanitizer runs a thread of its own: there the run starts each
    // helper itself.
#if defined(__SANITIZE_THREAD__)
    errno = ENOSYS;
    const long Pid = -1;
#else
    const long Pid = ::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
#endif
    if (Pid == 0) {
      // Its socket and page where a helper the run started has them; the
      // starter's socket goes, replaced.
      if (::dup2(Fds[0], HelperSocketFd) < 0 || ::dup2(Fds[1], HelperProgressFd) < 0) ::_exit(2);
      THelperLimits Own = Limits;
      Own.StartsHelpers = false;
      ServeTagReads(HelperSocketFd, Reader, Own);
    }
    const int Started = Pid > 0 ? static_cast<int>(Pid) : -errno;
    ::close(Fds[0]);
    ::close(Fds[1]);
    if (::send(Socket, &Started, sizeof Started, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof Started)) ::_exit(0);
  }
}

void ServeTagReads(int Socket, const TTagReader& Reader, const THelperLimits& Limits) {
  if (Limits.StartsHelpers) ServeStarts(Socket, Reader, Limits);
  // Nothing of the run's but the socket and stderr. When the run ends, its
  // end of the socket closes and the helper ends too (no parent-death
  // signal: it comes when the thread that started the helper ends).
  auto* Progress = static_cast<THelperProgress*>(
      ::mmap(nullptr, sizeof(THelperProgress), PROT_READ | PROT_WRITE, MAP_SHARED, Socket + 1, 0));
  if (Progress == MAP_FAILED) Fail("cannot map the progress page");
  ::close_range(static_cast<unsigned>(Socket) + 1, ~0U, 0);
  Limit(RLIMIT_CORE, 0);
  Limit(RLIMIT_FSIZE, 0);
  if (!CORVANE_HELPER_SANITIZED && Limits.AddressSpaceBytes > 0) Limit(RLIMIT_AS, Limits.AddressSpaceBytes);
  // A tag's structures nest a few levels deep; a file nested without end
  // sends the parser down one call a level, and the sooner its stack ends,
  // the less time the crash costs: most of it is the parse down to the
  // stack's end. A real tag's few levels take a few KiB of the 256; a
  // sanitizer's frames are far larger.
  if (!CORVANE_HELPER_SANITIZED) Limit(RLIMIT_STACK, 256 << 10);
  std::set_new_handler(OnOutOfMemory);
  TCpuBudget Budget(Limits.CpuPerFile);
  // Room for the largest request, and a descriptor for each of its files.
  std::string Buffer(MostRequestBytes + 64 * 1024, '\0');
  alignas(cmsghdr) char Control[CMSG_SPACE(sizeof(int) * MostFilesPerRequest)];
  AllowOnly(Socket);

  for (;;) {
    int Flags = 0;
    std::vector<int> Fds;
    const ssize_t Got = ReceiveOrEnd(Socket, Buffer.data(), Buffer.size(), Control, sizeof Control, Fds, Flags);
    const std::optional<std::vector<THelperFile>> Files =
        (Flags & (MSG_TRUNC | MSG_CTRUNC)) == 0
            ? DecodeRequest(Buffer.substr(0, static_cast<std::size_t>(Got)))
            : std::nullopt;
    if (!Files || Files->size() != Fds.size()) ::_exit(3);  // not the run speaking

    std::string Answers;
    for (std::size_t At = 0; At < Files->size(); ++At) {
      const THelperFile& File = (*Files)[At];
      THelperAnswer Answer;
      Progress->store(static_cast<std::uint32_t>(At + 1), std::memory_order_release);
      Budget.Start();
      try {
        Answer.Outcome = Reader.ReadOpened(TOpenedFile{TUniqueFd(Fds[At]), File.Status}, File.Path, File.Detail);
      } catch (const std::bad_alloc&) {
        RanOutOfMemory = true;
      } catch (...) {
        Answer.Outcome = TTagMiss{TTagMissKind::Unreadable, 0};
      }
      // Left running: the next file's Start sets it anew (one system call
      // a file, not two), and it stops once the request is answered.
      Answer.OutOfMemory = RanOutOfMemory;
      const std::string Encoded = EncodeAnswer(Answer);
      if (!Answers.empty() && Answers.size() + Encoded.size() + 4 > MostAnswerBytes) {
        if (!Send(Socket, Answers)) ::_exit(0);
        Answers.clear();
      }
      AppendAnswer(Answers, Encoded);
      // What the parser left behind after a failed allocation is not to be
      // trusted: the run gives the rest of the request to another helper.
      if (Answer.OutOfMemory) break;
    }
    Budget.Stop();
    if (!Send(Socket, Answers) || RanOutOfMemory) ::_exit(0);
  }
}

}  // namespace corvane
