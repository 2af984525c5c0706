#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// Checks spelling in the text fields of every page of `context`, in the desktop's languages
// (those that have a dictionary installed), with suggestions in the context menu.
void check_spelling(WebKitWebContext* context);

}  // namespace host::gtk
