# The Windows installer: the target `installer` runs makensis (Debian's nsis) on
# packaging/windows/installer.nsi for the executable this build makes, with the values of
# config/app.json, the same ones the executable's version record carries. The result is
# <build>/<package name>-<version>-setup.exe.
find_program(KORVANE_MAKENSIS makensis)
if(NOT KORVANE_MAKENSIS)
  message(STATUS "Installer left out: makensis (Debian's nsis) was not found")
  return()
endif()

set(KORVANE_INSTALLER
    "${CMAKE_BINARY_DIR}/${KORVANE_CFG_PACKAGENAME}-${KORVANE_CFG_VERSION}-setup.exe")
set(installer_script "${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi")
set(icon_file "${PROJECT_SOURCE_DIR}/config/icons/icon.ico")
add_custom_command(
  OUTPUT "${KORVANE_INSTALLER}"
  COMMAND "${KORVANE_MAKENSIS}" -V2 -WX -NOCD
          "-DPRODUCT_NAME=${KORVANE_CFG_PRODUCTNAME}"
          "-DCOMPANY_NAME=${KORVANE_CFG_COMPANYNAME}"
          "-DAUTHORS=${KORVANE_CFG_AUTHORS}"
          "-DVERSION=${KORVANE_CFG_VERSION}"
          "-DIDENTIFIER=${KORVANE_CFG_IDENTIFIER}"
          "-DEXE_NAME=$<TARGET_FILE_NAME:korvane-business-desktop>"
          "-DEXE_FILE=$<TARGET_FILE:korvane-business-desktop>"
          "-DICON_FILE=${icon_file}"
          "-DLOADER_FILE=${KORVANE_WEBVIEW2_LOADER}"
          "-DLOADER_LICENSE_FILE=${KORVANE_WEBVIEW2_LICENSE}"
          "-DOUT_FILE=${KORVANE_INSTALLER}"
          "${installer_script}"
  DEPENDS korvane-business-desktop "${installer_script}" "${icon_file}"
          "${KORVANE_WEBVIEW2_LOADER}" "${KORVANE_WEBVIEW2_LICENSE}"
  COMMENT "Making the installer ${KORVANE_CFG_PACKAGENAME}-${KORVANE_CFG_VERSION}-setup.exe"
  VERBATIM)
add_custom_target(installer DEPENDS "${KORVANE_INSTALLER}")
