// Windows implementation of environment.h: the process's own environment
// block, which SetEnvironmentVariableA changes (the C runtime's copy may not
// see such a change).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/environment.h"

namespace kolvadex::platform {

std::string Environment(const char* name) {
  const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return {};
  std::string value(size, '\0');
  const DWORD length = GetEnvironmentVariableA(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

}  // namespace kolvadex::platform
