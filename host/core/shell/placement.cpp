#include "host/placement.h"

#include <algorithm>

namespace host {
namespace {

// Where one axis of the window starts and how long its client area is.
struct Span {
  int start = 0;
  int client = 0;
};

// One axis of the rule: `area_start`/`area_length` of the work area, `before`/`after` the frame
// on either side of the client area.
Span fit_axis(int area_start, int area_length, int before, int after, int wanted, int minimum) {
  before = std::max(before, 0);
  after = std::max(after, 0);
  const int room = area_length - before - after;
  const int client = std::max(std::min(wanted, room), minimum);
  const int frame = client + before + after;
  // A frame larger than the area would be centred above and left of it, where its title bar
  // cannot be reached; it starts at the area's edge instead.
  const int start = frame <= area_length ? area_start + (area_length - frame) / 2 : area_start;
  return {start, client};
}

}  // namespace

Placement fit_to_work_area(ScreenRect work_area, FrameExtents frame, PixelSize wanted,
                           PixelSize minimum) {
  if (work_area.width <= 0 || work_area.height <= 0) {
    return {work_area.x, work_area.y, wanted};
  }
  const Span x =
      fit_axis(work_area.x, work_area.width, frame.left, frame.right, wanted.width, minimum.width);
  const Span y = fit_axis(work_area.y, work_area.height, frame.top, frame.bottom, wanted.height,
                          minimum.height);
  return {x.start, y.start, {x.client, y.client}};
}

}  // namespace host
