// Which closes of the main window came before the box that blocks it could be seen.
#include "app/EarlyClose.h"
#include "app/EarlyCloseFilter.h"

#include "TestName.h"

#include <QKeySequence>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace {

// The four ids need only differ from each other and from 0, which stands for no open box in TStep.
constexpr std::uint32_t Window = 0x400006;
constexpr std::uint32_t Box = 0x400014;
constexpr std::uint32_t NextBox = 0x400020;
constexpr std::uint32_t Other = 0x400030;
// Lock states a user may have left on. The rows add both to Control and still expect the chord to
// match.
constexpr std::uint16_t CapsLock = 1 << 1;
constexpr std::uint16_t NumLock = 1 << 4;  // Mod2

// The symbols one key can give, plain first and then shifted. The close chord below names the
// upper case one.
constexpr std::array<std::uint32_t, 2> KeyQ{'q', 'Q'};
// The Q key of a Russian layout with an English one beside it.
constexpr std::array<std::uint32_t, 4> KeyQInCyrillic{0x6ca, 0x6ea, 'q', 'Q'};
constexpr std::array<std::uint32_t, 2> KeyW{'w', 'W'};

// The chord the rows use unless they name another: Control alone with Q.
constexpr TCloseKeys CtrlQ{'Q', ControlHeld};

// Symbols is a view, not a copy. The key arrays above have static storage, so views of them stay
// valid while the rows wait for their tests to run. An empty list stands for a key without
// symbols.
TWindowEvent Press(std::span<const std::uint32_t> Symbols, std::uint16_t Modifiers, std::uint32_t To = Window) {
  return TWindowEvent::KeyPressOn(To, Modifiers, Symbols);
}
TWindowEvent CloseRequest(std::uint32_t To = Window) {
  return TWindowEvent::CloseRequestOf(To);
}
TWindowEvent Exposed(std::uint32_t Which) {
  return TWindowEvent::ExposeOf(Which);
}

// One event given to the watch, the box open at that moment, and whether the watch must claim the
// event as an early close. Exposures are steps too, and expect false.
struct TStep {
  TWindowEvent Event;
  std::uint32_t OpenBox;  // 0: none
  bool Kept;
};

// Keys comes last and has a default, so that only rows about other close keys need to name them.
struct TWatchCase {
  const char* Says;
  std::vector<TStep> Steps;
  TCloseKeys Keys = CtrlQ;
};
void PrintTo(const TWatchCase& Row, std::ostream* Out) { *Out << Row.Says; }

class EarlyCloseWatch : public testing::TestWithParam<TWatchCase> {};

TEST_P(EarlyCloseWatch, KeepsOnlyAWindowsCloseThatCameBeforeItsBoxWasExposed) {
  // One watch takes all steps of a row, because what it answers depends on the exposures before.
  // In the row about the next box, Box is exposed and a close is then left to it, but the same
  // close with NextBox open is kept.
  TEarlyCloseWatch Watch(GetParam().Keys);
  int Step = 0;
  for (const TStep& Each : GetParam().Steps)
    EXPECT_EQ(Watch.CloseBeforeBoxSeen(Each.Event, Window, Each.OpenBox), Each.Kept) << "step " << ++Step;
}

// True is expected only for a close aimed at Window, with a box open that no earlier step of the
// row exposed. Modifiers other than the two locks must match exactly: against Control+Q, both
// Control+Shift+Q and Control+Alt+Q give false, and so does Q alone.
INSTANTIATE_TEST_SUITE_P(Rows, EarlyCloseWatch, testing::Values(
    TWatchCase{"ctrl q before the box is exposed is kept", {{Press(KeyQ, ControlHeld), Box, true}}},
    TWatchCase{"the title bar s close before the box is exposed is kept", {{CloseRequest(), Box, true}}},
    TWatchCase{"a close once the box was exposed is left to the box",
               {{Exposed(Box), Box, false}, {CloseRequest(), Box, false}, {Press(KeyQ, ControlHeld), Box, false}}},
    TWatchCase{"a close with no box open is left to the toolkit",
               {{CloseRequest(), 0, false}, {Press(KeyQ, ControlHeld), 0, false}}},
    TWatchCase{"ctrl q with caps lock and num lock on is kept",
               {{Press(KeyQ, ControlHeld | CapsLock | NumLock), Box, true}}},
    TWatchCase{"ctrl q in a layout whose first group is not latin is kept",
               {{Press(KeyQInCyrillic, ControlHeld), Box, true}}},
    TWatchCase{"other chords and keys close nothing",
               {{Press(KeyQ, 0), Box, false},
                {Press(KeyQ, ControlHeld | ShiftHeld), Box, false},
                {Press(KeyQ, ControlHeld | AltHeld), Box, false},
                {Press(KeyW, ControlHeld), Box, false},
                {Press({}, ControlHeld), Box, false}}},
    TWatchCase{"a close of the box or of another window is not the window s",
               {{CloseRequest(Box), Box, false}, {Press(KeyQ, ControlHeld, Other), Box, false}}},
    TWatchCase{"windows other than the box exposed leave the box unseen",
               {{Exposed(Window), Box, false}, {Exposed(Other), Box, false}, {CloseRequest(), Box, true}}},
    TWatchCase{"the next box is unseen though the one before it was seen",
               {{Exposed(Box), Box, false}, {CloseRequest(), Box, false}, {CloseRequest(), NextBox, true}}},
    TWatchCase{"without close keys the title bar s close is still kept",
               {{Press(KeyQ, ControlHeld), Box, false}, {CloseRequest(), Box, true}}, TCloseKeys{}},
    TWatchCase{"close keys with shift want shift held",
               {{Press(KeyQ, ControlHeld), Box, false}, {Press(KeyQ, ControlHeld | ShiftHeld), Box, true}},
               TCloseKeys{'Q', ControlHeld | ShiftHeld}}),
    [](const testing::TestParamInfo<TWatchCase>& Info) { return TestName(Info.param.Says); });

// Symbol and Modifiers are the expected result; both are 0 where the shortcut cannot be used as a
// close chord.
struct TKeysCase {
  const char* Says;
  QKeySequence Keys;
  std::uint32_t Symbol;
  std::uint16_t Modifiers;
};
void PrintTo(const TKeysCase& Row, std::ostream* Out) { *Out << Row.Says; }

class CloseKeysOfShortcut : public testing::TestWithParam<TKeysCase> {};

// Both halves are compared, so a shortcut that gives no key must not leave its modifiers behind:
// Alt+F4 expects 0 and 0, not 0 with AltHeld.
TEST_P(CloseKeysOfShortcut, AreTheChordTheXServerShows) {
  const TCloseKeys Keys = CloseKeysOf(GetParam().Keys);
  EXPECT_EQ(Keys.Symbol, GetParam().Symbol);
  EXPECT_EQ(Keys.Modifiers, GetParam().Modifiers);
}

// For Latin letters Qt's key code is the upper case character, so Qt::Key_Q comes out as 'Q'.
// Function keys have codes far above 0xff and give no key. Qt::META is expected as SuperHeld.
INSTANTIATE_TEST_SUITE_P(Rows, CloseKeysOfShortcut, testing::Values(
    TKeysCase{"ctrl q", QKeySequence(Qt::CTRL | Qt::Key_Q), 'Q', ControlHeld},
    TKeysCase{"every modifier", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::META | Qt::Key_W), 'W',
              ControlHeld | ShiftHeld | AltHeld | SuperHeld},
    TKeysCase{"a key beyond latin 1 gives no key", QKeySequence(Qt::ALT | Qt::Key_F4), 0, 0},
    TKeysCase{"a sequence of two chords gives no key", QKeySequence(Qt::CTRL | Qt::Key_X, Qt::CTRL | Qt::Key_C), 0, 0},
    TKeysCase{"no shortcut gives no key", QKeySequence(), 0, 0}),
    [](const testing::TestParamInfo<TKeysCase>& Info) { return TestName(Info.param.Says); });

}  // namespace
