/*
 * Checks the conversion of Unix time into a local day number whose fraction is the time of day.
 * Results step in two seconds and cover 1980 to 2107; a time outside that range gives 0. Each row
 * sets its own time zone before converting.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "TestName.h"
#include "TimeZone.h"
#include "findfile/SsFindFile.h"

using namespace corvane;

namespace {

// One second as a fraction of a day.
constexpr double Second = 1.0 / 86400;

struct TTimeRow {
  const char* Says;
  // A POSIX zone text, where the sign counts westwards: "XYZ-2" is two hours ahead of UTC and
  // "XYZ+5" five hours behind. So 04:05:07 UTC becomes 06:05:06, or 23:05:06 on the day before.
  const char* Zone;
  std::int64_t Seconds;
  std::int64_t Nanoseconds;
  double Expected;
};
void PrintTo(const TTimeRow& Row, std::ostream* Out) { *Out << Row.Says; }

class FileTimeTest : public testing::TestWithParam<TTimeRow> {};

TEST_P(FileTimeTest, ConvertsAsTheRowSays) {
  const TTimeRow& Row = GetParam();
  const TTimeZone Zone(Row.Zone);
  // The tolerance is in days, about 0.09 milliseconds, so a result wrong by one second still
  // fails.
  EXPECT_NEAR(corvane::FileTimeToDateTime(Row.Seconds, Row.Nanoseconds), Row.Expected, 1e-9);
}

// 2001-02-03 04:05:07 UTC is 981173107; day 36925 counted from 1899-12-30.
const TTimeRow TimeRows[] = {
    {"both parts zero mean no time", "UTC", 0, 0, 0},
    {"odd seconds fall to the even second below", "UTC", 981173107, 999999999,
     36925 + (4 * 3600 + 5 * 60 + 6) * Second},
    {"the stamp is shown in local time", "XYZ-2", 981173107, 0, 36925 + (6 * 3600 + 5 * 60 + 6) * Second},
    {"local time may move the date", "XYZ+5", 981173107, 0, 36924 + (23 * 3600 + 5 * 60 + 6) * Second},
    {"the first moment of 1980 is kept", "UTC", 315532800, 0, 29221},
    {"the last second of 1979 gives no time", "UTC", 315532799, 0, 0},
    {"the last even second of 2107 is kept", "UTC", 4354819199, 0, 75971 + 86398 * Second},
    {"2108 gives no time", "UTC", 4354819200, 0, 0},
    {"a time before the epoch gives no time", "UTC", -86400, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, FileTimeTest, testing::ValuesIn(TimeRows),
                         [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
