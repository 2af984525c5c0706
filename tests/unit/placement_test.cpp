#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "host/placement.h"

namespace {

using host::FrameExtents;
using host::PixelSize;
using host::Placement;
using host::ScreenRect;

// The window's own sizes: 1280 x 800 wanted, 800 x 600 at the least.
constexpr PixelSize kWanted{1280, 800};
constexpr PixelSize kMinimum{800, 600};
// A window manager's frame: a thin border and a title bar.
constexpr FrameExtents kFrame{1, 1, 22, 4};
// Windows' frame for an ordinary window, resize borders included, at 96 and 144 DPI in device
// pixels.
constexpr FrameExtents kFrame96{8, 8, 31, 8};
constexpr FrameExtents kFrame144{11, 11, 45, 11};

struct Screen {
  std::string name;
  ScreenRect work_area;
  FrameExtents frame;
  PixelSize wanted;
  PixelSize minimum;
  Placement expected;
};

std::ostream& operator<<(std::ostream& out, const Screen& screen) { return out << screen.name; }

class FitToWorkArea : public ::testing::TestWithParam<Screen> {};

TEST_P(FitToWorkArea, GivesTheExpectedPlacement) {
  const Screen& screen = GetParam();
  const Placement placement =
      host::fit_to_work_area(screen.work_area, screen.frame, screen.wanted, screen.minimum);
  EXPECT_EQ(placement, screen.expected)
      << "frame at " << placement.frame_x << "," << placement.frame_y << ", client "
      << placement.client.width << "x" << placement.client.height;
}

TEST_P(FitToWorkArea, KeepsTheTitleBarOnTheScreen) {
  const Screen& screen = GetParam();
  const Placement placement =
      host::fit_to_work_area(screen.work_area, screen.frame, screen.wanted, screen.minimum);
  EXPECT_GE(placement.frame_x, screen.work_area.x);
  EXPECT_GE(placement.frame_y, screen.work_area.y);
  EXPECT_GE(placement.client.width, screen.minimum.width);
  EXPECT_GE(placement.client.height, screen.minimum.height);
  // Wherever the minimum allows it, the whole frame is on the work area.
  const int frame_width = placement.client.width + screen.frame.left + screen.frame.right;
  const int frame_height = placement.client.height + screen.frame.top + screen.frame.bottom;
  if (screen.minimum.width + screen.frame.left + screen.frame.right <= screen.work_area.width) {
    EXPECT_LE(placement.frame_x + frame_width, screen.work_area.x + screen.work_area.width);
  }
  if (screen.minimum.height + screen.frame.top + screen.frame.bottom <= screen.work_area.height) {
    EXPECT_LE(placement.frame_y + frame_height, screen.work_area.y + screen.work_area.height);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FitToWorkArea,
    ::testing::Values(
        // Room to spare: the wanted size, the frame centred.
        Screen{"FullHd", {0, 0, 1920, 1080}, kFrame, kWanted, kMinimum, {319, 127, {1280, 800}}},
        // A panel along the top moves the middle down.
        Screen{"FullHdBelowAPanel",
               {0, 32, 1920, 1048},
               kFrame,
               kWanted,
               kMinimum,
               {319, 143, {1280, 800}}},
        // Exactly the room the frame needs: nothing changes.
        Screen{"ExactFit", {0, 0, 1282, 826}, kFrame, kWanted, kMinimum, {0, 0, {1280, 800}}},
        // Laptop screens: the width fits, the height shrinks to what is left.
        Screen{
            "Laptop1366x768", {0, 0, 1366, 768}, kFrame, kWanted, kMinimum, {42, 0, {1280, 742}}},
        Screen{"Laptop1366x768BelowAPanel",
               {0, 27, 1366, 741},
               kFrame,
               kWanted,
               kMinimum,
               {42, 27, {1280, 715}}},
        Screen{"Hd1280x720", {0, 0, 1280, 720}, kFrame, kWanted, kMinimum, {0, 0, {1278, 694}}},
        // Both axes shrink; the frame fills the work area.
        Screen{"Xga1024x768", {0, 0, 1024, 768}, kFrame, kWanted, kMinimum, {0, 0, {1022, 742}}},
        // Even the minimum does not fit: the minimum, from the work area's top-left corner.
        Screen{"Svga800x600", {0, 0, 800, 600}, kFrame, kWanted, kMinimum, {0, 0, {800, 600}}},
        Screen{"Svga800x600OnASecondScreen",
               {1920, 100, 800, 600},
               kFrame,
               kWanted,
               kMinimum,
               {1920, 100, {800, 600}}},
        // Only the height's minimum does not fit: still centred across, at the top.
        Screen{"WideButLow", {0, 0, 1920, 600}, kFrame, kWanted, kMinimum, {319, 0, {1280, 600}}},
        // Windows at 100 % (96 DPI), in device pixels, which are logical pixels there: a
        // 1366 x 768 laptop with a 40-pixel taskbar.
        Screen{"Windows96Dpi1366x768",
               {0, 0, 1366, 728},
               kFrame96,
               kWanted,
               kMinimum,
               {35, 0, {1280, 689}}},
        // Windows at 150 % (144 DPI) on 1920 x 1080, in device pixels: 1280 x 800 logical is
        // 1920 x 1200, the minimum 1200 x 900, the taskbar 72. The client is 1898 x 952 device
        // pixels, 1265 x 635 logical.
        Screen{"Windows144Dpi1920x1080",
               {0, 0, 1920, 1008},
               kFrame144,
               {1920, 1200},
               {1200, 900},
               {0, 0, {1898, 952}}},
        // 144 DPI on 1366 x 768: the 900-pixel minimum height does not fit; the title bar stays
        // at the top of the work area.
        Screen{"Windows144Dpi1366x768",
               {0, 0, 1366, 720},
               kFrame144,
               {1920, 1200},
               {1200, 900},
               {0, 0, {1344, 900}}},
        // The same screen and frame counted in logical pixels (device pixels / 1.5) give the
        // same window, to a pixel of rounding.
        Screen{"Windows144Dpi1366x768InLogicalPixels",
               {0, 0, 911, 480},
               {7, 7, 30, 7},
               kWanted,
               kMinimum,
               {0, 0, {897, 600}}}),
    [](const ::testing::TestParamInfo<Screen>& info) { return info.param.name; });

TEST(FitToWorkAreaInput, AnUnknownScreenKeepsTheWantedSize) {
  EXPECT_EQ(host::fit_to_work_area({0, 0, 0, 0}, kFrame, kWanted, kMinimum),
            (Placement{0, 0, kWanted}));
  EXPECT_EQ(host::fit_to_work_area({10, 20, -5, 700}, kFrame, kWanted, kMinimum),
            (Placement{10, 20, kWanted}));
}

TEST(FitToWorkAreaInput, NegativeFrameExtentsCountAsNone) {
  EXPECT_EQ(host::fit_to_work_area({0, 0, 1024, 768}, {-50, -50, -50, -50}, kWanted, kMinimum),
            (Placement{0, 0, {1024, 768}}));
}

TEST(FitToWorkAreaInput, AWantedSizeBelowTheMinimumGrowsToIt) {
  EXPECT_EQ(host::fit_to_work_area({0, 0, 1920, 1080}, {}, {400, 300}, kMinimum),
            (Placement{560, 240, kMinimum}));
}

}  // namespace
