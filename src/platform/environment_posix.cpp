#include <cstdlib>

#include "platform/environment.h"

namespace kolvadex::platform {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace kolvadex::platform
