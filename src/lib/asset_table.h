#pragma once

#include "host/static_assets.h"

namespace korvane {

// The asset table packed from the page directory when the program is built: one entry,
// "/index.html", the built-in page. Constant data; defined in the generated asset_table.cpp.
extern const host::StaticAssetTable kAssetTable;

}  // namespace korvane
