# The version resource and the application manifest of the Windows programs:
#   kolvadex_windows_resource(TARGET "Description")     (the description in German)
# compiles into the executable TARGET, with the toolchain's resource compiler
# (MinGW-w64's windres through CMake's RC language):
#   - a VERSIONINFO resource: file and product version from the project's
#     version, in four numbers (1.2.0.0) in the fixed part and in the strings
#     alike, the product name KOLVADEX, the description given, the company
#     and the copyright holder of the Debian package's copyright file
#     (packaging/copyright), the file's own name; in German (0x0407, code
#     page 1252), the language the programs speak;
#   - an application manifest (packaging/windows/application.manifest.in):
#     runs as the invoker (no elevation prompt, no installer detection),
#     supports Windows Vista to Windows 10 and 11, and leaves the ANSI code
#     page as the system sets it, since statement and credential files are
#     read in it.
# Each such target is listed in the global property KOLVADEX_WINDOWS_TOOLS and
# keeps its description in its property KOLVADEX_DESCRIPTION, so that the
# Windows tests check every tool's resource. Does nothing where the target
# system is not Windows, so that a tool's line needs no if(WIN32) around it.
if(NOT WIN32)
  function(kolvadex_windows_resource target description)
  endfunction()
  return()
endif()

enable_language(RC)

# The holder named in the Debian package's copyright file ("Copyright: NAME").
set(KOLVADEX_COPYRIGHT_FILE "${PROJECT_SOURCE_DIR}/packaging/copyright")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KOLVADEX_COPYRIGHT_FILE}")
file(STRINGS "${KOLVADEX_COPYRIGHT_FILE}" kolvadex_copyright_lines REGEX "^Copyright: ")
list(GET kolvadex_copyright_lines 0 kolvadex_copyright_line)
string(REGEX REPLACE "^Copyright: *" "" KOLVADEX_COPYRIGHT_HOLDER "${kolvadex_copyright_line}")

function(kolvadex_windows_resource target description)
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/windows_resource/${target}")
  set(rc_file "${folder}/${target}.rc")
  set(manifest_file "${folder}/${target}.manifest")

  # Four numbers as Windows shows them: MAJOR.MINOR.PATCH.TWEAK, 0 where unset.
  set(version_numbers)
  foreach(part MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      list(APPEND version_numbers 0)
    else()
      list(APPEND version_numbers "${PROJECT_VERSION_${part}}")
    endif()
  endforeach()
  string(JOIN "," KOLVADEX_RC_VERSION_COMMAS ${version_numbers})
  string(JOIN "." KOLVADEX_RC_VERSION_DOTS ${version_numbers})

  # Strings of a resource script double their quotes.
  string(REPLACE "\"" "\"\"" KOLVADEX_RC_DESCRIPTION "${description}")
  string(REPLACE "\"" "\"\"" KOLVADEX_RC_COPYRIGHT_HOLDER "${KOLVADEX_COPYRIGHT_HOLDER}")
  set(KOLVADEX_RC_NAME "${target}")
  set(KOLVADEX_RC_FILE_NAME "${target}${CMAKE_EXECUTABLE_SUFFIX}")
  set(KOLVADEX_RC_MANIFEST "${manifest_file}")

  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/application.manifest.in" "${manifest_file}"
                 @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in" "${rc_file}" @ONLY)
  target_sources(${target} PRIVATE "${rc_file}")
  # windres reads the manifest itself; a changed manifest compiles the script again.
  set_source_files_properties("${rc_file}" PROPERTIES OBJECT_DEPENDS "${manifest_file}")
  set_target_properties(${target} PROPERTIES KOLVADEX_DESCRIPTION "${description}")
  set_property(GLOBAL APPEND PROPERTY KOLVADEX_WINDOWS_TOOLS ${target})
endfunction()
