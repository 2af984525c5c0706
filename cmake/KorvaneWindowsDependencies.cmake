# Libraries for the Windows cross-build. Debian packages no mingw build of them, so:
#  - nlohmann-json is header-only: the build machine's headers serve as they are;
#  - the Brotli decoder (PkgConfig::BROTLIDEC, as on Linux) is compiled here from the upstream
#    source that scripts/fetch-brotli-source.sh fetches (pinned version, checked archive).

# Only the nlohmann folder is exposed to the cross-compiler, never /usr/include as a whole, whose
# C library headers are the build machine's.
find_path(KORVANE_NLOHMANN_JSON_ROOT nlohmann/json.hpp
          PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KORVANE_NLOHMANN_JSON_ROOT)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
endif()
set(korvane_json_include "${CMAKE_BINARY_DIR}/deps/json/include")
file(MAKE_DIRECTORY "${korvane_json_include}")
file(CREATE_LINK "${KORVANE_NLOHMANN_JSON_ROOT}/nlohmann" "${korvane_json_include}/nlohmann"
     SYMBOLIC)
add_library(korvane_nlohmann_json INTERFACE)
target_include_directories(korvane_nlohmann_json SYSTEM INTERFACE "${korvane_json_include}")
add_library(nlohmann_json::nlohmann_json ALIAS korvane_nlohmann_json)

set(KORVANE_BROTLI_SOURCE_DIR "${PROJECT_SOURCE_DIR}/.deps/brotli" CACHE PATH
    "Upstream Brotli source tree (its c/ folder and LICENSE), fetched when missing")
execute_process(
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-brotli-source.sh" "${KORVANE_BROTLI_SOURCE_DIR}"
  RESULT_VARIABLE korvane_brotli_fetch)
if(NOT korvane_brotli_fetch EQUAL 0)
  message(FATAL_ERROR "Fetching the Brotli source failed (scripts/fetch-brotli-source.sh)")
endif()
set(korvane_brotli_c "${KORVANE_BROTLI_SOURCE_DIR}/c")
add_library(korvane_brotlidec STATIC
  "${korvane_brotli_c}/common/dictionary.c"
  "${korvane_brotli_c}/common/transform.c"
  "${korvane_brotli_c}/dec/bit_reader.c"
  "${korvane_brotli_c}/dec/decode.c"
  "${korvane_brotli_c}/dec/huffman.c"
  "${korvane_brotli_c}/dec/state.c")
target_include_directories(korvane_brotlidec SYSTEM PUBLIC "${korvane_brotli_c}/include")
set_target_properties(korvane_brotlidec PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE OFF)
# The name under which the Linux build finds the system's decoder.
add_library(PkgConfig::BROTLIDEC ALIAS korvane_brotlidec)

# Microsoft's WebView2 SDK: its headers, and the x64 loader that ships beside the program.
# scripts/fetch-webview2-sdk.sh restores the pinned NuGet package (tools/webview2) with the .NET
# SDK and copies these files out of it. Nothing links the loader: the program loads it at run
# time from its own folder.
set(KORVANE_WEBVIEW2_SDK_DIR "${PROJECT_SOURCE_DIR}/.deps/webview2" CACHE PATH
    "WebView2 SDK files (include/, x64/WebView2Loader.dll, LICENSE.txt), fetched when missing")
execute_process(
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-webview2-sdk.sh" "${KORVANE_WEBVIEW2_SDK_DIR}"
  RESULT_VARIABLE korvane_webview2_fetch)
if(NOT korvane_webview2_fetch EQUAL 0)
  message(FATAL_ERROR "Fetching the WebView2 SDK failed (scripts/fetch-webview2-sdk.sh)")
endif()
add_library(korvane_webview2_sdk INTERFACE)
# The SDK's header includes "EventToken.h", which mingw-w64 ships in lower case; the program's
# own folder of SDK fixes comes first.
target_include_directories(korvane_webview2_sdk SYSTEM INTERFACE
  "${PROJECT_SOURCE_DIR}/host/win32/webview2_include" "${KORVANE_WEBVIEW2_SDK_DIR}/include")
set(KORVANE_WEBVIEW2_LOADER "${KORVANE_WEBVIEW2_SDK_DIR}/x64/WebView2Loader.dll")
set(KORVANE_WEBVIEW2_LICENSE "${KORVANE_WEBVIEW2_SDK_DIR}/LICENSE.txt")
# The loader and its licence notice lie beside the built program, as they do beside the
# installed one, so the program in the build folder runs as it is.
configure_file("${KORVANE_WEBVIEW2_LOADER}" "${CMAKE_BINARY_DIR}/WebView2Loader.dll" COPYONLY)
configure_file("${KORVANE_WEBVIEW2_LICENSE}" "${CMAKE_BINARY_DIR}/WebView2Loader-LICENSE.txt"
               COPYONLY)
