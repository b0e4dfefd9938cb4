/*
 * Supplies the readings that bench phases take before and after their work and subtract, plus peak
 * memory; a status field or CPU clock that cannot be read gives 0.
 */
#include "bench/Phases.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

// The number after Field in a /proc status file; 0 when there is none.
double StatusField(const char* StatusFile, const char* Field) {
  const std::unique_ptr<FILE, int (*)(FILE*)> Status(std::fopen(StatusFile, "r"), &std::fclose);
  if (!Status) return 0;
  const std::size_t Length = std::strlen(Field);
  char Line[256];
  while (std::fgets(Line, sizeof Line, Status.get()) != nullptr) {
    double Value = 0;
    // Given "VmHWM:", the line "VmHWM:   5120 kB" yields 5120: %lf skips the blanks and stops
    // before the unit.
    if (std::strncmp(Line, Field, Length) == 0 && std::sscanf(Line + Length, "%lf", &Value) == 1) return Value;
  }
  return 0;
}

} // namespace

double PeakRssKb() { return StatusField("/proc/self/status", "VmHWM:"); }

// Counts the calling thread alone, so both readings must come from the same thread.
double ThreadWaits() { return StatusField("/proc/thread-self/status", "voluntary_ctxt_switches:"); }

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sums all threads of the process, so it can outgrow elapsed time.
double CpuSeconds() {
  timespec Used{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Used) != 0) return 0;
  return static_cast<double>(Used.tv_sec) + static_cast<double>(Used.tv_nsec) / 1e9;
}
