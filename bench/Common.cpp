#include "bench/Phases.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

double PeakRssKb() {
  const std::unique_ptr<FILE, int (*)(FILE*)> Status(std::fopen("/proc/self/status", "r"), &std::fclose);
  if (!Status) return 0;
  char Line[256];
  while (std::fgets(Line, sizeof Line, Status.get()) != nullptr) {
    double Kb = 0;
    if (std::strncmp(Line, "VmHWM:", 6) == 0 && std::sscanf(Line + 6, "%lf", &Kb) == 1) return Kb;
  }
  return 0;
}

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuSeconds() {
  timespec Used{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Used) != 0) return 0;
  return static_cast<double>(Used.tv_sec) + static_cast<double>(Used.tv_nsec) / 1e9;
}
