# Wildcards in the arguments of a Windows program:
#   kolvadex_windows_wildcards(TARGET)
# makes the Windows build of TARGET expand the wildcards * and ? in its
# arguments when it starts, as a POSIX shell does before a program starts:
# cmd.exe passes them on as typed and leaves them to the program. An argument
# in double quotes and one that matches no file stay as they are. It links
# MinGW-w64's CRT_glob.o, which sets the runtime's _dowildcard, so that no
# source file holds a switch of its own. Only for tools that take lists of
# files (kolvadex-check); kolvadex.exe gets its arguments byte for byte.
# Does nothing where the target system is not Windows.
function(kolvadex_windows_wildcards target)
  if(NOT WIN32)
    return()
  endif()
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=CRT_glob.o
                  OUTPUT_VARIABLE crt_glob OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${crt_glob}")
    message(FATAL_ERROR "CRT_glob.o of MinGW-w64 not found (${crt_glob}): "
                        "${target} could not expand wildcards")
  endif()
  target_link_libraries(${target} PRIVATE "${crt_glob}")
endfunction()
