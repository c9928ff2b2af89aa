# Windows i686 (preset windows-x86):
#   apt-get install g++-mingw-w64-i686-posix
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KOLVADEX_MINGW_TRIPLE i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
