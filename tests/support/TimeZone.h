#pragma once

#include <string>

// Sets TZ for the life of the object, so local-time conversions are fixed.
class TTimeZone {
public:
  explicit TTimeZone(const char* Zone);
  ~TTimeZone();
  TTimeZone(const TTimeZone&) = delete;
  TTimeZone& operator=(const TTimeZone&) = delete;

private:
  std::string FOld;
  bool FHadOld = false;
};
