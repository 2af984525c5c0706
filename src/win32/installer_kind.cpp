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

// The codes: "NSS" for the per-user NSIS installer, "MSI" for the per-machine MSI package. The
// build compiles this file once for each kind. Not const, so the section is writable data, and
// kept although nothing refers to it.
#ifdef KORVANE_INSTALLER_KIND_MSI
[[gnu::section(".pkgkind"), gnu::used]] InstallerKindMarker installer_kind_marker{"MSI", 3};
#else
[[gnu::section(".pkgkind"), gnu::used]] InstallerKindMarker installer_kind_marker{"NSS", 3};
#endif

}  // namespace korvane
