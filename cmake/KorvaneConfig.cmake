# Turns config/app.json and the build settings into a header of constants for the program.
foreach(key productName version identifier companyName authors description packageName longName
            frontendDist)
  string(JSON value GET "${KORVANE_APP_JSON}" ${key})
  string(TOUPPER "${key}" upper)
  set(KORVANE_CFG_${upper} "${value}")
endforeach()

string(JSON icon_count LENGTH "${KORVANE_APP_JSON}" icons)
math(EXPR icon_last "${icon_count} - 1")
set(KORVANE_CFG_ICONS "")
foreach(i RANGE ${icon_last})
  string(JSON icon GET "${KORVANE_APP_JSON}" icons ${i})
  string(APPEND KORVANE_CFG_ICONS "    \"${icon}\",\n")
endforeach()

