#pragma once

namespace host {

// A rectangle of the screen, in whole pixels of one unit (logical or device, the caller's
// choice, as long as every argument of a call uses the same).
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const ScreenRect&) const = default;
};

// How far a window's frame reaches beyond its client area on each side.
struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;

  bool operator==(const FrameExtents&) const = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;

  bool operator==(const PixelSize&) const = default;
};

// Where a window starts: its frame's top-left corner and its client area's size.
struct Placement {
  int frame_x = 0;
  int frame_y = 0;
  PixelSize client;

  bool operator==(const Placement&) const = default;
};

// The first place and size of a centred window on a work area (the screen less panels and
// docks). Each axis is decided on its own:
// - where the wanted client size plus the frame fits, the client keeps the wanted size;
// - where it does not, the client takes the largest size that fits, but never less than
//   `minimum`;
// - the frame is centred on the work area where it fits, and otherwise starts at the work
//   area's left or top edge, so the title bar and the window's buttons are always on the screen.
// A work area without any area (an unknown screen) keeps the wanted size at the area's origin.
// Negative frame extents count as none.
[[nodiscard]] Placement fit_to_work_area(ScreenRect work_area, FrameExtents frame, PixelSize wanted,
                                         PixelSize minimum);

}  // namespace host
