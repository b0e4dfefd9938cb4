/*
 * Wraps statx so that one refusal by the kernel turns later calls into an immediate Missing.
 */
#include "base/Statx.h"

#include <atomic>
#include <cerrno>

namespace corvane {

namespace {

// Set once and never cleared; relaxed order is enough, since no other data is published through
// it.
std::atomic<bool> GStatxMissing{false};

}  // namespace

TStatxAnswer TryStatx(int DirFd, const char* Name, int Flags, unsigned Wanted, unsigned Required, struct statx& Out) {
  if (GStatxMissing.load(std::memory_order_relaxed)) return TStatxAnswer::Missing;
  if (::statx(DirFd, Name, Flags, Wanted, &Out) == 0)
    return (Out.stx_mask & Required) == Required ? TStatxAnswer::Answered : TStatxAnswer::Missing;
  if (errno != ENOSYS && errno != EPERM) return TStatxAnswer::Failed;
  GStatxMissing.store(true, std::memory_order_relaxed);
  return TStatxAnswer::Missing;
}

}  // namespace corvane
