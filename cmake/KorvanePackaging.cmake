# How the program is installed and packaged.
#
# Linux: `cmake --install` lays out the program, its desktop entry, its icon in the icon theme
# at every size the generator draws, and its AppStream metadata; CPack makes a .deb of the same
# layout (scripts/package-deb.sh). Windows: the target `installer` makes a per-user NSIS
# installer for the cross-built executable (scripts/package-windows.sh), the target `msi` a
# per-machine MSI package (scripts/package-windows-msi.sh).

set(KORVANE_PORTAL_SITE "https://${KORVANE_PORTAL_HOST}")
set(KORVANE_PACKAGING_DIR "${CMAKE_BINARY_DIR}/packaging")

if(WIN32)
  include(KorvaneInstaller)
  include(KorvaneMsi)
  return()
endif()

include(GNUInstallDirs)

# Text that goes into the metadata's XML.
function(korvane_xml_escape out_var text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

set(desktop_entry "${KORVANE_PACKAGING_DIR}/${KORVANE_CFG_IDENTIFIER}.desktop")
configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/desktop-entry.desktop.in" "${desktop_entry}"
               @ONLY)

block()
  foreach(name PRODUCTNAME LONGNAME AUTHORS PACKAGENAME IDENTIFIER VERSION)
    korvane_xml_escape(KORVANE_CFG_${name} "${KORVANE_CFG_${name}}")
  endforeach()
  korvane_xml_escape(KORVANE_PORTAL_SITE "${KORVANE_PORTAL_SITE}")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/metainfo.xml.in"
                 "${KORVANE_PACKAGING_DIR}/${KORVANE_CFG_IDENTIFIER}.metainfo.xml" @ONLY)
endblock()

install(TARGETS korvane-business-desktop RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${desktop_entry}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${KORVANE_PACKAGING_DIR}/${KORVANE_CFG_IDENTIFIER}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The icon theme's sizes are the ones tools/icons/make-icons.py writes.
file(GLOB theme_icons CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/config/icons/hicolor/*x*.png")
foreach(icon ${theme_icons})
  get_filename_component(size "${icon}" NAME_WE)
  install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps"
          RENAME "${KORVANE_CFG_IDENTIFIER}.png")
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/config/icons/hicolor/scalable.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME "${KORVANE_CFG_IDENTIFIER}.svg")

# The Debian package. Its dependencies are computed by dpkg-shlibdeps from the libraries the
# program links, so they follow the build rather than a hand-kept list.
set(KORVANE_PACKAGE_MAINTAINER "${KORVANE_CFG_AUTHORS}" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${KORVANE_CFG_PACKAGENAME}")
set(CPACK_PACKAGE_VERSION "${KORVANE_CFG_VERSION}")
set(CPACK_PACKAGE_VENDOR "${KORVANE_CFG_AUTHORS}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KORVANE_CFG_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "${KORVANE_CFG_PRODUCTNAME} opens the business portal in a desktop window of its own, starting at the portal's sign-in page, and keeps the sign-in between runs.\nThis build opens the portal at ${KORVANE_PORTAL_SITE}.")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KORVANE_PORTAL_SITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Spelling is checked with whatever hunspell dictionaries are installed; a machine with none gets
# the US English one. Video and audio as portals serve them (H.264 and AAC in MP4) need the
# GStreamer decoders that Debian keeps apart from the web view's own dependencies.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "hunspell-en-us | hunspell-dictionary, gstreamer1.0-libav, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
