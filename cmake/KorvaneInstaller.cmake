# The Windows installer: the target `installer` runs makensis (Debian's nsis) on
# packaging/windows/installer.nsi for the executable this build makes, with the values of
# config/app.json, the same ones the executable's version record carries. The result is
# <build>/<package name>-<version>-setup.exe. The target `installer-upgrade-test` makes the same
# installer of the upgrade tests' second build, with its higher version, in <build>/upgrade-test.
find_program(KORVANE_MAKENSIS makensis)
if(NOT KORVANE_MAKENSIS)
  message(STATUS "Installer left out: makensis (Debian's nsis) was not found")
  return()
endif()

# korvane_add_installer(<target> <executable target> <version> <folder>)
function(korvane_add_installer target executable version folder)
  set(name "${KORVANE_CFG_PACKAGENAME}-${version}-setup.exe")
  set(installer_script "${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi")
  set(icon_file "${PROJECT_SOURCE_DIR}/config/icons/icon.ico")
  add_custom_command(
    OUTPUT "${folder}/${name}"
    COMMAND "${KORVANE_MAKENSIS}" -V2 -WX -NOCD
            "-DPRODUCT_NAME=${KORVANE_CFG_PRODUCTNAME}"
            "-DCOMPANY_NAME=${KORVANE_CFG_COMPANYNAME}"
            "-DAUTHORS=${KORVANE_CFG_AUTHORS}"
            "-DVERSION=${version}"
            "-DIDENTIFIER=${KORVANE_CFG_IDENTIFIER}"
            "-DEXE_NAME=$<TARGET_FILE_NAME:${executable}>"
            "-DEXE_FILE=$<TARGET_FILE:${executable}>"
            "-DICON_FILE=${icon_file}"
            "-DLOADER_FILE=${KORVANE_WEBVIEW2_LOADER}"
            "-DLOADER_LICENSE_FILE=${KORVANE_WEBVIEW2_LICENSE}"
            "-DOUT_FILE=${folder}/${name}"
            "${installer_script}"
    DEPENDS ${executable} "${installer_script}" "${icon_file}"
            "${KORVANE_WEBVIEW2_LOADER}" "${KORVANE_WEBVIEW2_LICENSE}"
    COMMENT "Making the installer ${name}"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${folder}/${name}")
endfunction()

korvane_add_installer(installer korvane-business-desktop "${KORVANE_CFG_VERSION}"
                      "${CMAKE_BINARY_DIR}")
korvane_add_installer(installer-upgrade-test korvane-upgrade-test
                      "${KORVANE_UPGRADE_TEST_VERSION}" "${CMAKE_BINARY_DIR}/upgrade-test")
