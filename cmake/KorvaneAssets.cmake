# The asset table. The asset-pack tool makes the build's page directory, public/ in the build
# tree: the source pages with the portal site root written into the HTML pages (in place of
# @KORVANE_PORTAL_SITE_ROOT@), so the page a person opens from there is the page the program
# serves. It then packs that directory into constant data of the program.
#
# asset-pack runs on the build machine. A native build builds it as part of the build. A cross
# build (the Windows executable) either takes a prebuilt one, -DKORVANE_ASSET_PACK=/path/to/
# asset-pack, or builds it itself in a native configure step of its own under
# native-tools/asset-pack in the build tree, with KORVANE_NATIVE_CXX_COMPILER.
set(KORVANE_ASSET_PACK "" CACHE FILEPATH
    "A prebuilt asset-pack for the build machine; empty to build it with the program")
set(KORVANE_NATIVE_CXX_COMPILER "c++" CACHE STRING
    "C++ compiler of the build machine, for the tools a cross build runs")

# The page directory: "../public" seen from the build-configuration directory. Adding or
# removing a page makes CMake run again.
get_filename_component(KORVANE_PAGE_SOURCE_DIR
                       "${PROJECT_SOURCE_DIR}/config/${KORVANE_CFG_FRONTENDDIST}" ABSOLUTE)
file(GLOB_RECURSE KORVANE_PAGE_SOURCES LIST_DIRECTORIES false CONFIGURE_DEPENDS
     "${KORVANE_PAGE_SOURCE_DIR}/*")
# A file that changes whenever a page comes or goes, so that a removed page leaves the table too.
list(JOIN KORVANE_PAGE_SOURCES "\n" page_list)
set(KORVANE_PAGE_LIST "${CMAKE_BINARY_DIR}/generated/page_list.txt")
file(CONFIGURE OUTPUT "${KORVANE_PAGE_LIST}" CONTENT "${page_list}\n" @ONLY)

if(NOT CMAKE_CROSSCOMPILING)
  # Also gives the unit tests the tool's logic (asset_pack_core).
  add_subdirectory("${PROJECT_SOURCE_DIR}/tools/asset-pack" "${CMAKE_BINARY_DIR}/tools/asset-pack")
endif()

if(KORVANE_ASSET_PACK)
  set(KORVANE_ASSET_PACK_COMMAND "${KORVANE_ASSET_PACK}")
  set(KORVANE_ASSET_PACK_DEPENDS "${KORVANE_ASSET_PACK}")
elseif(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(native_dir "${CMAKE_BINARY_DIR}/native-tools/asset-pack")
  # Configured without the cross toolchain, so the tool is built for the build machine.
  ExternalProject_Add(asset_pack_native
    SOURCE_DIR "${PROJECT_SOURCE_DIR}/tools/asset-pack"
    BINARY_DIR "${native_dir}"
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release "-DKORVANE_WERROR=${KORVANE_WERROR}"
               "-DCMAKE_CXX_COMPILER=${KORVANE_NATIVE_CXX_COMPILER}"
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS "${native_dir}/asset-pack")
  set(KORVANE_ASSET_PACK_COMMAND "${native_dir}/asset-pack")
  set(KORVANE_ASSET_PACK_DEPENDS asset_pack_native "${native_dir}/asset-pack")
else()
  set(KORVANE_ASSET_PACK_COMMAND "$<TARGET_FILE:asset-pack>")
  set(KORVANE_ASSET_PACK_DEPENDS asset-pack)
endif()

# korvane_add_asset_table(<target> SYMBOL <name> PAGE_DIR <dir> SITE_ROOT <url> OUTPUT <file>)
# makes the page directory <dir> with <url> written into the pages and adds the asset table packed
# from it, defined as <name> (for example korvane::kAssetTable) in the generated <file>, to
# <target>. Both are made again whenever a page, the site root or the tool changes.
function(korvane_add_asset_table target)
  cmake_parse_arguments(ARG "" "SYMBOL;PAGE_DIR;SITE_ROOT;OUTPUT" "" ${ARGN})
  set(staged "")
  foreach(page IN LISTS KORVANE_PAGE_SOURCES)
    file(RELATIVE_PATH relative "${KORVANE_PAGE_SOURCE_DIR}" "${page}")
    list(APPEND staged "${ARG_PAGE_DIR}/${relative}")
  endforeach()
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    BYPRODUCTS ${staged}
    COMMAND ${KORVANE_ASSET_PACK_COMMAND}
            --define "KORVANE_PORTAL_SITE_ROOT=${ARG_SITE_ROOT}"
            --symbol "${ARG_SYMBOL}" "${KORVANE_PAGE_SOURCE_DIR}" "${ARG_PAGE_DIR}" "${ARG_OUTPUT}"
    DEPENDS ${KORVANE_PAGE_SOURCES} "${KORVANE_PAGE_LIST}" ${KORVANE_ASSET_PACK_DEPENDS}
    COMMENT "Packing the page directory into the asset table of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${ARG_OUTPUT}")
endfunction()
