#pragma once

#include "handle.h"
#include "host/icon.h"
#include "host/result.h"

namespace host::win32 {

// A native 32-bit icon of `image`: colour in blue, green, red, alpha order, and a mask that
// marks exactly the pixels whose alpha is 0. Fails on an empty image or one whose pixel bytes do
// not match its size.
[[nodiscard]] Result<IconHandle> make_icon(const RgbaImage& image);

}  // namespace host::win32
