# Libraries the program builds on. On Linux they come from Debian's -dev packages
# (scripts/install-deps.sh installs them); the Windows cross-build makes its own with the same
# target names.
if(WIN32)
  include(KorvaneWindowsDependencies)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(PkgConfig REQUIRED)
  # The Brotli decoder behind the asset provider.
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
endif()
