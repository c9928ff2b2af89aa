// The process's environment variables.
#ifndef KOLVADEX_PLATFORM_ENVIRONMENT_H_
#define KOLVADEX_PLATFORM_ENVIRONMENT_H_

#include <string>

namespace kolvadex::platform {

// The value of the environment variable `name`; empty when it is not set.
std::string Environment(const char* name);

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_ENVIRONMENT_H_
