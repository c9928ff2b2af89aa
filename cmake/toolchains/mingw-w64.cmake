# Cross-build for Windows with Debian's MinGW-w64 compilers, the variant with
# POSIX threads (std::thread and std::mutex need it). Included by
# mingw-w64-x86_64.cmake and mingw-w64-i686.cmake, which set
# CMAKE_SYSTEM_PROCESSOR and KOLVADEX_MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${KOLVADEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOLVADEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KOLVADEX_MINGW_TRIPLE}-windres)

# Headers and libraries of the target come from the MinGW tree only, never
# from the Linux system's /usr/include and /usr/lib; programs run on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KOLVADEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
