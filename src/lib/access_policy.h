#pragma once

#include "host/acl.h"

namespace korvane {

// The command access policy of this program: the permission manifests of the command families
// (what could be granted) and an empty grant set (what is granted: nothing).
host::CommandAccessPolicy build_access_policy();

}  // namespace korvane
