# Tests of the Windows build, run under Wine with a throwaway prefix inside the
# build folder (ctest starts its wineserver once before them and stops it
# after them). The end-to-end suite of the Linux build drives kolvadex.exe and
# kolvadex-cred.exe as well: see scripts/test-windows.sh.
if(NOT EXISTS "${KOLVADEX_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(STATUS "No GoogleTest sources in ${KOLVADEX_GTEST_SOURCE_DIR} "
                 "(apt-get install googletest): the Windows tests are not built")
  return()
endif()

# Wine's loader of the build's width: wine64 for 64 bits; for 32 bits wine
# (Debian's wine32:i386), which runs them in the same kind of 64-bit prefix,
# as a 64-bit Windows runs 32-bit programs (WoW64).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_program(KOLVADEX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  set(kolvadex_wine "${KOLVADEX_WINE}")
else()
  find_program(KOLVADEX_WINE32 NAMES wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  set(kolvadex_wine "${KOLVADEX_WINE32}")
endif()
set(KOLVADEX_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
if(kolvadex_wine AND CMAKE_CROSSCOMPILING)
  # Test discovery and the tests themselves run the .exe files through this.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${CMAKE_CURRENT_SOURCE_DIR}/windows/run_test_under_wine.sh" "${kolvadex_wine}"
      "${KOLVADEX_WINE_PREFIX}")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${KOLVADEX_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
include(GoogleTest)

add_library(kolvadex_test_support STATIC support/temp_dir.cpp support/sqlite_fixture.cpp)
target_include_directories(kolvadex_test_support PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(kolvadex_test_support PUBLIC
    kolvadex_credentials SQLite::SQLite3 GTest::gtest PRIVATE kolvadex_warnings)

# The Oracle stand-in as the client DLL (oci.dll) in a folder of its own, and a
# DLL with a dependency of its own, for the loading rules.
add_library(kolvadex_oci_standin SHARED db/oracle_standin/oci_standin.cpp)
set_target_properties(kolvadex_oci_standin PROPERTIES
    PREFIX "" OUTPUT_NAME oci RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/oracle_standin")
target_include_directories(kolvadex_oci_standin PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kolvadex_oci_standin PRIVATE SQLite::SQLite3 kolvadex_warnings)
add_library(kolvadex_dll_inner SHARED windows/dll_inner.cpp)
add_library(kolvadex_dll_outer SHARED windows/dll_outer.cpp)
set_target_properties(kolvadex_dll_inner kolvadex_dll_outer PROPERTIES
    PREFIX "" RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/dll_pair")
set_target_properties(kolvadex_dll_inner PROPERTIES OUTPUT_NAME kolvadex_inner)
set_target_properties(kolvadex_dll_outer PROPERTIES OUTPUT_NAME kolvadex_outer)
target_link_libraries(kolvadex_dll_outer PRIVATE kolvadex_dll_inner)

add_executable(kolvadex_unit_tests
    common/ascii_test.cpp
    common/one_line_test.cpp
    common/console_out_test.cpp
    common/secret_test.cpp
    common/printable_test.cpp
    platform/text_file_test.cpp
    credentials/cipher_test.cpp
    credentials/credential_file_test.cpp
    credentials/credential_writer_test.cpp
    statement/profile_test.cpp
    statement/statement_reader_test.cpp
    statement/substitution_test.cpp
    run/command_line_test.cpp
    run/statement_stage_test.cpp
    db/postgresql_errors_test.cpp
    db/connection_string_test.cpp
    db/backend_test.cpp
    db/service_display_test.cpp
    platform/atomic_file_test.cpp
    platform/file_lock_test.cpp
    platform/input_file_test.cpp
    platform/windows_platform_test.cpp
    windows/version_resource_test.cpp)
# GCC 12 warns wrongly about std::string copies at -O3 (GCC bug 105329).
target_compile_options(kolvadex_unit_tests PRIVATE -Wno-restrict)
# version.dll: GetFileVersionInfo for the version resources.
target_link_libraries(kolvadex_unit_tests PRIVATE
    kolvadex_run kolvadex_test_support GTest::gtest_main kolvadex_warnings version)
target_compile_definitions(kolvadex_unit_tests PRIVATE
    KOLVADEX_OCI_STANDIN_DLL="$<TARGET_FILE:kolvadex_oci_standin>"
    KOLVADEX_DLL_PAIR_DIR="$<TARGET_FILE_DIR:kolvadex_dll_outer>")
add_dependencies(kolvadex_unit_tests kolvadex_oci_standin kolvadex_dll_outer)

# Every tool with a version resource (kolvadex_windows_resource): its path as
# Windows sees it (a cross-build's Linux paths are on Wine's drive Z:), its
# file name and its description, for version_resource_test.cpp.
get_property(kolvadex_windows_tools GLOBAL PROPERTY KOLVADEX_WINDOWS_TOOLS)
if(CMAKE_HOST_UNIX)
  set(windows_drive "Z:")
else()
  set(windows_drive "")
endif()
set(tool_rows "")
foreach(tool IN LISTS kolvadex_windows_tools)
  get_target_property(description ${tool} KOLVADEX_DESCRIPTION)
  string(REPLACE "\\" "\\\\" description "${description}")
  string(REPLACE "\"" "\\\"" description "${description}")
  string(APPEND tool_rows
         "    {\"${windows_drive}$<TARGET_FILE:${tool}>\", \"$<TARGET_FILE_NAME:${tool}>\", \"${description}\"},\n")
endforeach()
file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/windows_tools.inc" CONTENT "${tool_rows}")
target_include_directories(kolvadex_unit_tests PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
add_dependencies(kolvadex_unit_tests ${kolvadex_windows_tools})

# Discovered when ctest runs, so that building never needs Wine.
gtest_discover_tests(kolvadex_unit_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST PROPERTIES
    FIXTURES_REQUIRED wine_prefix)

add_test(NAME wine_prefix_start
         COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_prefix.sh" start "${KOLVADEX_WINE_PREFIX}")
add_test(NAME wine_prefix_stop
         COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_prefix.sh" stop "${KOLVADEX_WINE_PREFIX}")
set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 180)
set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60)
