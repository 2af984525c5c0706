# Turns config/app.json and the build settings into a header of constants for the program.
foreach(key productName version identifier companyName authors description packageName longName
            frontendDist)
  string(JSON value GET "${KORVANE_APP_JSON}" ${key})
  string(TOUPPER "${key}" upper)
  set(KORVANE_CFG_${upper} "${value}")
endforeach()

# The upgrade tests install a second build of the packages over the first: the same program with
# a higher version. Only the targets named *-upgrade-test use it, and they are built on request
# only (scripts/test.sh); every package that ships carries config/app.json's version.
if(KORVANE_CFG_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  math(EXPR next_patch "${CMAKE_MATCH_3} + 1")
  set(next_version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${next_patch}")
else()
  set(next_version "${KORVANE_CFG_VERSION}.1")
endif()
set(KORVANE_UPGRADE_TEST_VERSION "${next_version}" CACHE STRING
    "The higher version of the upgrade tests' second build (never shipped)")

string(JSON icon_count LENGTH "${KORVANE_APP_JSON}" icons)
math(EXPR icon_last "${icon_count} - 1")
set(KORVANE_CFG_ICONS "")
foreach(i RANGE ${icon_last})
  string(JSON icon GET "${KORVANE_APP_JSON}" icons ${i})
  string(APPEND KORVANE_CFG_ICONS "    \"${icon}\",\n")
endforeach()

