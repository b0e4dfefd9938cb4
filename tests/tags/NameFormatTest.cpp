#include "tags/NameFormat.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

#include "TestName.h"

namespace {

using corvane::TNameFields;
using corvane::TNameFormat;

const TNameFields Fields{"Band", "Guest", "Record", "2", "1999", "Record (1999)"};

struct TFormatRow {
  const char* Says;
  std::string Format;
  TNameFields Fields;
  std::string Expected;  // the name, or the error
};
void PrintTo(const TFormatRow& Row, std::ostream* Out) { *Out << Row.Says; }

class NameFormat : public testing::TestWithParam<TFormatRow> {};

TEST_P(NameFormat, GivesTheNameOrWhyNot) {
  const auto Parsed = TNameFormat::Parse(GetParam().Format);
  if (const auto* Why = std::get_if<std::string>(&Parsed))
    EXPECT_EQ(*Why, GetParam().Expected);
  else
    EXPECT_EQ(std::get<TNameFormat>(Parsed).Apply(GetParam().Fields), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, NameFormat, testing::Values(
    TFormatRow{"every field in its place", "%albumartist%/%artist%/%album%/%disc%/%year%/%folder%", Fields,
               "Band/Guest/Record/2/1999/Record (1999)"},
    TFormatRow{"text around fields stays and a double percent is one", "%year% - %album% 100%%", Fields,
               "1999 - Record 100%"},
    TFormatRow{"an empty field at the front leaves no dash", "%artist% - %album%", {"", "", "Record", "", "", "x"},
               "Record"},
    TFormatRow{"an empty field at the end leaves no dash", "%album% - %year%", {"", "", "Record", "", "", "x"},
               "Record"},
    TFormatRow{"every field empty leaves nothing", "%artist% - %year%", {}, ""},
    TFormatRow{"an unknown field is refused by name", "%band%", {},
               "unknown field '%band%' in --name (known: %albumartist% %artist% %album% %disc% %year% %folder%)"},
    TFormatRow{"a percent opening no field is refused", "Best of %album", {}, "a '%' in --name opens no field (write %% for a '%')"}),
    [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
