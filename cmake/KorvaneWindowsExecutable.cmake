# What the Windows executable carries besides its code: the header settings, the resources
# (icon group, version record, manifest) and the installer-kind marker.

# The resource script of one executable, generated from config/app.json. The file versions have
# four numbers, the version strings the configuration's three.
function(korvane_windows_resources target out_var)
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" version_numbers "${KORVANE_CFG_VERSION}")
  if(NOT version_numbers)
    message(FATAL_ERROR "config/app.json: version ${KORVANE_CFG_VERSION} is not major.minor.patch")
  endif()
  set(KORVANE_RC_VERSION_MAJOR ${CMAKE_MATCH_1})
  set(KORVANE_RC_VERSION_MINOR ${CMAKE_MATCH_2})
  set(KORVANE_RC_VERSION_PATCH ${CMAKE_MATCH_3})
  # In resource strings a quote is written twice.
  foreach(name VERSION PRODUCTNAME COMPANYNAME)
    string(REPLACE "\"" "\"\"" quoted_${name} "${KORVANE_CFG_${name}}")
  endforeach()
  set(KORVANE_RC_VERSION "${quoted_VERSION}")
  set(KORVANE_RC_PRODUCT_NAME "${quoted_PRODUCTNAME}")
  set(KORVANE_RC_COMPANY_NAME "${quoted_COMPANYNAME}")

  set(KORVANE_RC_ICON_FILE "${PROJECT_SOURCE_DIR}/config/icons/icon.ico")
  set(KORVANE_RC_MANIFEST_FILE "${PROJECT_SOURCE_DIR}/src/win32/app.manifest")
  set(rc "${CMAKE_BINARY_DIR}/generated/korvane/${target}/resources.rc")
  configure_file("${PROJECT_SOURCE_DIR}/src/win32/resources.rc.in" "${rc}" @ONLY)
  # The resource compiler reads the icon and the manifest itself; rebuild when they change.
  set_source_files_properties("${rc}" PROPERTIES
    OBJECT_DEPENDS "${KORVANE_RC_ICON_FILE};${KORVANE_RC_MANIFEST_FILE}")
  set(${out_var} "${rc}" PARENT_SCOPE)
endfunction()

function(korvane_windows_executable target)
  korvane_windows_resources(${target} rc)
  target_sources(${target} PRIVATE "${rc}" "${PROJECT_SOURCE_DIR}/src/win32/installer_kind.cpp")
  target_link_options(${target} PRIVATE
    # wWinMain is the entry; windowed (graphical subsystem), version 6.0 at least.
    -municode
    -mwindows
    "LINKER:--major-subsystem-version,6,--minor-subsystem-version,0"
    # The main thread's stack: 1 MiB reserved, 4 KiB committed.
    "SHELL:-Xlinker --stack=1048576,4096"
    # Relocatable anywhere in the 64-bit space (the relocations stay in the file), no code
    # run from data pages, aware of terminal servers. An x86-64 image is large-address
    # aware already.
    "LINKER:--dynamicbase,--high-entropy-va,--nxcompat,--tsaware"
    # Statically linked runtime, and no debug sections in the shipped file.
    -static
    -s)
endfunction()
