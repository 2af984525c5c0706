# The per-machine MSI package: the target `msi` runs wixl (Debian's wixl) on
# packaging/windows/korvane.wxs for the MSI build of the executable, then adds the launch
# condition about the WebView2 Runtime, which wixl cannot write, with msibuild (msitools). The
# result is <build>/<package name>-<version>-x64.msi.
find_program(KORVANE_WIXL wixl)
find_program(KORVANE_MSIBUILD msibuild)
find_program(KORVANE_MSIINFO msiinfo)
if(NOT KORVANE_WIXL OR NOT KORVANE_MSIBUILD OR NOT KORVANE_MSIINFO)
  message(STATUS "MSI package left out: wixl and msitools were not found")
  return()
endif()

set(KORVANE_MSI "${CMAKE_BINARY_DIR}/${KORVANE_CFG_PACKAGENAME}-${KORVANE_CFG_VERSION}-x64.msi")
set(msi_source "${PROJECT_SOURCE_DIR}/packaging/windows/korvane.wxs")
set(msi_script "${PROJECT_SOURCE_DIR}/packaging/windows/build-msi.sh")
set(icon_file "${PROJECT_SOURCE_DIR}/config/icons/icon.ico")
add_custom_command(
  OUTPUT "${KORVANE_MSI}"
  COMMAND "${msi_script}" "${KORVANE_MSI}" "${msi_source}"
          "ProductName=${KORVANE_CFG_PRODUCTNAME}"
          "CompanyName=${KORVANE_CFG_COMPANYNAME}"
          "Version=${KORVANE_CFG_VERSION}"
          "ExeName=$<TARGET_FILE_NAME:korvane-business-desktop-msi>"
          "ExeFile=$<TARGET_FILE:korvane-business-desktop-msi>"
          "IconFile=${icon_file}"
          "LoaderFile=${KORVANE_WEBVIEW2_LOADER}"
          "LoaderLicenseFile=${KORVANE_WEBVIEW2_LICENSE}"
  DEPENDS korvane-business-desktop-msi "${msi_source}" "${msi_script}" "${icon_file}"
          "${KORVANE_WEBVIEW2_LOADER}" "${KORVANE_WEBVIEW2_LICENSE}"
  COMMENT "Making the MSI package ${KORVANE_CFG_PACKAGENAME}-${KORVANE_CFG_VERSION}-x64.msi"
  VERBATIM)
add_custom_target(msi DEPENDS "${KORVANE_MSI}")
