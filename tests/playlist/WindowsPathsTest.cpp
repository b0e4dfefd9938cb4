// Paths kept within what Windows allows on a card or a share.
#include "playlist/WindowsPaths.h"

#include <gtest/gtest.h>

#include "TestName.h"

#include <optional>
#include <string>

using namespace corvane;

namespace {

// Checks how a playlist name is measured and shortened for Windows. Lengths are counted in UTF-16
// units, not bytes or characters, so the first test pins that count, and the table below relies on
// it when it places names just at or past the limit. Each row gives a folder and a name, and
// expects the name kept, cut, or refused with nullopt.
TEST(Utf16Units, CountAsWindowsCounts) {
  EXPECT_EQ(Utf16Units("abc"), 3u);
  EXPECT_EQ(Utf16Units("Café"), 4u);
  EXPECT_EQ(Utf16Units("日本"), 2u);
  EXPECT_EQ(Utf16Units("\xF0\x9F\x8E\xB8"), 2u);  // beyond the basic plane: a surrogate pair
  // An invalid byte still counts as one unit. The literal is split because "\xFFa" would read the
  // a as another hex digit.
  EXPECT_EQ(Utf16Units("\xFF" "a"), 2u);
}

struct TFitCase {
  const char* Says;
  std::string Folder, Name;
  std::optional<std::string> Expected;
};
void PrintTo(const TFitCase& Row, std::ostream* Out) { *Out << Row.Says; }

class WindowsPathName : public testing::TestWithParam<TFitCase> {};

TEST_P(WindowsPathName, IsCutToFitOrRefused) {
  EXPECT_EQ(NameWithinWindowsPath(GetParam().Folder, GetParam().Name, ".m3u"), GetParam().Expected);
}

const std::string Deep = std::string(200, 'd') + "/";  // 201 units, 51 left beside ".m3u"

// Folder, name and ".m3u" may total 256 units: 201 + 51 + 4. The last folder takes 247, leaving 5,
// and its 17-unit name is refused rather than cut.
INSTANTIATE_TEST_SUITE_P(Rows, WindowsPathName, testing::Values(
    TFitCase{"a name that fits is kept", Deep, std::string(51, 'n'), std::string(51, 'n')},
    TFitCase{"a name one unit too long loses one character", Deep, std::string(52, 'n'), std::string(51, 'n')},
    TFitCase{"a cut never splits a character", Deep, std::string(50, 'n') + "日本", std::string(50, 'n') + "日"},
    TFitCase{"a cut never splits a surrogate pair", Deep, std::string(50, 'n') + "\xF0\x9F\x8E\xB8",
             std::string(50, 'n')},
    TFitCase{"a cut ending on a space ends on an underscore", Deep, std::string(50, 'n') + " and more",
             std::string(50, 'n') + "_"},
    TFitCase{"a folder too deep for a short name refuses it", std::string(246, 'd') + "/", "Name of the album",
             std::nullopt}),
    [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
