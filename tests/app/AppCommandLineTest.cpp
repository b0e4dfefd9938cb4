/*
 * Checks how the window program's arguments become a choice of collection rules, a request for
 * help or a usage error. Each table row gives one argument list to ParseAppCommandLine and names
 * either the rules expected or the exact error text. A separate test covers --help and the text it
 * leads to.
 */
#include "app/AppCommandLine.h"

#include "TestName.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using corvane::TCollectionRules;

// Error is compared only when Rules is none, so accepted rows leave it empty.
struct TArgumentsCase {
  const char* Says;
  std::vector<std::string> Arguments;
  std::optional<TCollectionRules> Rules;  // none: the line is refused
  std::string Error;
};
// gtest finds this by argument-dependent lookup, so it must stay in TArgumentsCase's namespace; a
// failing row then prints its name.
void PrintTo(const TArgumentsCase& Row, std::ostream* Out) { *Out << Row.Says; }

class AppArguments : public testing::TestWithParam<TArgumentsCase> {};

TEST_P(AppArguments, ChooseTheRulesTheWindowStartsWith) {
  const auto& Row = GetParam();
  const auto Parsed = ParseAppCommandLine(Row.Arguments);
  if (Row.Rules) {
    // The message after << is built only when the assertion fails, so std::get is not asked for
    // the error of an accepted line, which would throw.
    ASSERT_TRUE(std::holds_alternative<TAppCommandLine>(Parsed)) << std::get<TAppUsageError>(Parsed).Text;
    EXPECT_EQ(std::get<TAppCommandLine>(Parsed).Rules, *Row.Rules);
    EXPECT_FALSE(std::get<TAppCommandLine>(Parsed).Help);
  } else {
    ASSERT_TRUE(std::holds_alternative<TAppUsageError>(Parsed));
    EXPECT_EQ(std::get<TAppUsageError>(Parsed).Text, Row.Error);
  }
}

// Says also becomes the test's name through TestName, and gtest refuses two rows with the same
// name, so each needs its own wording.
INSTANTIATE_TEST_SUITE_P(Rows, AppArguments, testing::Values(
    TArgumentsCase{"none start classic", {}, TCollectionRules::Classic, ""},
    TArgumentsCase{"today as the next argument", {"--rules", "today"}, TCollectionRules::Today, ""},
    TArgumentsCase{"today after an equals sign", {"--rules=today"}, TCollectionRules::Today, ""},
    TArgumentsCase{"classic named", {"--rules", "classic"}, TCollectionRules::Classic, ""},
    TArgumentsCase{"the last choice holds", {"--rules=today", "--rules", "classic"}, TCollectionRules::Classic, ""},
    TArgumentsCase{"qt options are left to qt", {"-platform", "offscreen", "--rules", "today", "-style", "fusion"},
                   TCollectionRules::Today, ""},
    TArgumentsCase{"a value of another name", {"--rules", "modern"}, std::nullopt,
                   "--rules takes classic or today, not 'modern'"},
    TArgumentsCase{"a value in another case", {"--rules=Today"}, std::nullopt,
                   "--rules takes classic or today, not 'Today'"},
    TArgumentsCase{"no value", {"--rules"}, std::nullopt, "--rules needs a value"}),
    [](const testing::TestParamInfo<TArgumentsCase>& Info) { return TestName(Info.param.Says); });

// The table's tests are registered as Rows/AppArguments, so this plain TEST can share the name
// without mixing fixtures in one suite.
TEST(AppArguments, HelpNamesBothRulesAndTheTerminalProgram) {
  const auto Parsed = ParseAppCommandLine({"--rules", "today", "--help"});
  ASSERT_TRUE(std::holds_alternative<TAppCommandLine>(Parsed));
  EXPECT_TRUE(std::get<TAppCommandLine>(Parsed).Help);
  const std::string Help = AppHelpText();
  for (const char* Says : {"--rules classic", "--rules today", "man corvane-cli"})
    EXPECT_NE(Help.find(Says), std::string::npos) << Says;
}

}  // namespace
