# The per-machine MSI package: the target `msi` runs wixl (Debian's wixl) on
# packaging/windows/korvane.wxs for the MSI build of the executable, then adds the launch
# condition about the WebView2 Runtime, which wixl cannot write, with msibuild (msitools). The
# result is <build>/<package name>-<version>-x64.msi. The target `msi-upgrade-test` makes the same
# package of the upgrade tests' second build, with its higher version, in <build>/upgrade-test.
find_program(KORVANE_WIXL wixl)
find_program(KORVANE_MSIBUILD msibuild)
find_program(KORVANE_MSIINFO msiinfo)
if(NOT KORVANE_WIXL OR NOT KORVANE_MSIBUILD OR NOT KORVANE_MSIINFO)
  message(STATUS "MSI package left out: wixl and msitools were not found")
  return()
endif()

# korvane_add_msi(<target> <executable target> <version> <folder>)
function(korvane_add_msi target executable version folder)
  set(name "${KORVANE_CFG_PACKAGENAME}-${version}-x64.msi")
  set(msi_source "${PROJECT_SOURCE_DIR}/packaging/windows/korvane.wxs")
  set(msi_script "${PROJECT_SOURCE_DIR}/packaging/windows/build-msi.sh")
  set(icon_file "${PROJECT_SOURCE_DIR}/config/icons/icon.ico")
  add_custom_command(
    OUTPUT "${folder}/${name}"
    COMMAND "${msi_script}" "${folder}/${name}" "${msi_source}"
            "ProductName=${KORVANE_CFG_PRODUCTNAME}"
            "CompanyName=${KORVANE_CFG_COMPANYNAME}"
            "Version=${version}"
            "ExeName=$<TARGET_FILE_NAME:${executable}>"
            "ExeFile=$<TARGET_FILE:${executable}>"
            "IconFile=${icon_file}"
            "LoaderFile=${KORVANE_WEBVIEW2_LOADER}"
            "LoaderLicenseFile=${KORVANE_WEBVIEW2_LICENSE}"
    DEPENDS ${executable} "${msi_source}" "${msi_script}" "${icon_file}"
            "${KORVANE_WEBVIEW2_LOADER}" "${KORVANE_WEBVIEW2_LICENSE}"
    COMMENT "Making the MSI package ${name}"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${folder}/${name}")
endfunction()

korvane_add_msi(msi korvane-business-desktop-msi "${KORVANE_CFG_VERSION}" "${CMAKE_BINARY_DIR}")
korvane_add_msi(msi-upgrade-test korvane-upgrade-test-msi "${KORVANE_UPGRADE_TEST_VERSION}"
                "${CMAKE_BINARY_DIR}/upgrade-test")
