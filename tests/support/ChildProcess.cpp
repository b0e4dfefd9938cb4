/*
 * Runs a function in a forked child and folds the way the child ended into one int, and gives up
 * root's identity for a process that has it.
 */
#include "ChildProcess.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

int RunInChild(const std::function<int()>& Body) {
  const pid_t Child = ::fork();
  if (Child < 0) return -1;
  if (Child == 0) {
    int Code = 99;
    try {
      Code = Body();
    } catch (...) {
    }
    ::_exit(Code);
  }
  int Status = 0;
  if (::waitpid(Child, &Status, 0) != Child) return -1;
  if (WIFSIGNALED(Status)) return 128 + WTERMSIG(Status);
  return WEXITSTATUS(Status);
}

bool BecomeOrdinaryUser() {
  if (::geteuid() != 0) return true;
  constexpr uid_t Nobody = 65534;
  constexpr gid_t NoGroup = 65534;
  // The groups go first, because after setuid the process has no right left to change them.
  return ::setgroups(0, nullptr) == 0 && ::setgid(NoGroup) == 0 && ::setuid(Nobody) == 0;
}
