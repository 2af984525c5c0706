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
