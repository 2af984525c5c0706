// The installer-kind marker: a section of its own that records for which kind of installer the
// executable was packaged. It holds the address and the length of the kind's code, which lies in
// the read-only data; the address is absolute, so the loader relocates it like any other. No
// code of the program reads it: packaging tools and support staff look at the file.
#include <cstdint>

namespace korvane {

struct InstallerKindMarker {
  const char* code;
  std::uint64_t length;
};

// "NSS": packaged for an NSIS installer. Not const, so the section is writable data, and kept
// although nothing refers to it.
[[gnu::section(".pkgkind"), gnu::used]] InstallerKindMarker installer_kind_marker{"NSS", 3};

}  // namespace korvane
