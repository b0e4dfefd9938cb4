/*
 * Swaps TZ and puts it back, telling an unset variable from an empty one, with tzset after each
 * change.
 */
#include "TimeZone.h"

#include <cstdlib>
#include <ctime>

TTimeZone::TTimeZone(const char* Zone) {
  if (const char* Old = std::getenv("TZ")) FOld = Old, FHadOld = true;
  ::setenv("TZ", Zone, 1);
  ::tzset();
}

TTimeZone::~TTimeZone() {
  if (FHadOld) ::setenv("TZ", FOld.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}
