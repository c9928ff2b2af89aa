// Preloaded into kolvadex-cred by cred_tool_test.cpp (LD_PRELOAD): every
// fsync fails with EIO, as on a disk that cannot make a write durable.
#include <cerrno>

extern "C" int fsync(int /*fd*/) {
  errno = EIO;
  return -1;
}
