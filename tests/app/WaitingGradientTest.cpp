#include "app/WaitingGradient.h"

#include <QImage>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// The window's busy bar: a 37 x 10 strip, a band 50 wide.
class WaitingGradientTest : public testing::Test {
protected:
  WaitingGradientTest() {
    Bar.resize(37, 10);
    Bar.SetBandWidth(50);
    Bar.setEnabled(false);
  }

  void Steps(int Count) {
    for (int I = 0; I < Count; ++I) Bar.Step();
  }

  using TState = std::pair<int, TWaitingGradient::TDirection>;
  TState State() const { return {Bar.Position(), Bar.Direction()}; }

  TWaitingGradient Bar;
};

TEST_F(WaitingGradientTest, SweepsRightThenLeftInTwoPixelStepsAndRepeatsAfterFortySteps) {
  using TGradient = TWaitingGradient;
  const TState Start = State();
  EXPECT_EQ(Start, TState(-50, TGradient::dirRight));  // just outside the left end

  std::vector<TState> Cycle;
  for (int I = 0; I < 40; ++I) {
    Bar.Step();
    Cycle.push_back(State());
  }
  // Right until the right edge passes the strip's end (-12 + 50 > 37), then
  // reversed just outside the right end, left until the left edge passes 0.
  EXPECT_EQ(Cycle[0], TState(-48, TGradient::dirRight));
  EXPECT_EQ(Cycle[18], TState(-12, TGradient::dirRight));
  EXPECT_EQ(Cycle[19], TState(37, TGradient::dirLeft));
  EXPECT_EQ(Cycle[20], TState(35, TGradient::dirLeft));
  EXPECT_EQ(Cycle[38], TState(-1, TGradient::dirLeft));
  EXPECT_EQ(Cycle[39], Start);
  for (int I = 0; I < 39; ++I) EXPECT_NE(Cycle[I], Start) << "back at the start after " << I + 1 << " steps";
}

TEST_F(WaitingGradientTest, StepsOnlyWhileEnabledEveryFiftyMilliseconds) {
  EXPECT_FALSE(Bar.Animating());
  Bar.setEnabled(true);
  EXPECT_TRUE(Bar.Animating());
  EXPECT_EQ(Bar.Interval(), 50);
  Bar.setEnabled(false);
  EXPECT_FALSE(Bar.Animating());
}

TEST_F(WaitingGradientTest, RepeatedEnablesOrDisablesCountOnce) {
  Bar.setEnabled(false);
  Bar.setEnabled(false);
  Bar.setEnabled(true);
  EXPECT_TRUE(Bar.Animating()) << "one enable restarts the bar however often it was disabled";
  Bar.setEnabled(true);
  Bar.setEnabled(false);
  EXPECT_FALSE(Bar.Animating()) << "one disable stops it however often it was enabled";
}

TEST_F(WaitingGradientTest, KeepsTheBandWhereItWasAcrossDisableAndEnable) {
  Bar.setEnabled(true);
  Steps(7);
  const TState Before = State();
  Bar.setEnabled(false);
  Bar.setEnabled(true);
  EXPECT_EQ(State(), Before);
  Bar.Step();
  EXPECT_EQ(Bar.Position(), Before.first + 2);
}

TEST_F(WaitingGradientTest, ShowingAndHidingOnlyChangeWhetherItIsSeen) {
  Bar.setEnabled(true);
  Bar.hide();
  EXPECT_TRUE(Bar.Animating());
  Bar.show();
  Bar.setEnabled(false);
  EXPECT_FALSE(Bar.Animating());
}

// Red at the trailing edge, maroon at the leading one; the strip's own
// colour where the band is not.
TEST_F(WaitingGradientTest, ShadesTheBandFromRedBehindToMaroonAhead) {
  Steps(30);  // moving left, band from x = 17 to 67: only its leading part is seen
  ASSERT_EQ(State(), TState(17, TWaitingGradient::dirLeft));
  const QImage Strip = Bar.grab().toImage();
  const QColor Background = Bar.palette().color(QPalette::Active, QPalette::Button);
  EXPECT_EQ(Strip.pixelColor(10, 5).rgb(), Background.rgb());
  const QColor NearLead = Strip.pixelColor(18, 5);
  const QColor Further = Strip.pixelColor(36, 5);
  EXPECT_EQ(NearLead.green(), 0);
  EXPECT_EQ(NearLead.blue(), 0);
  EXPECT_NEAR(NearLead.red(), 128, 4) << "leading edge is maroon";
  EXPECT_GT(Further.red(), NearLead.red()) << "redder towards the trailing edge";
}

}  // namespace
