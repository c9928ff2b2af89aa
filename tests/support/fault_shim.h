// Running a tool with a fault injected by the preloaded fault shim
// (support/fault_shim.cpp); for the end-to-end tests, whose build names the
// shim in KOLVADEX_FAULT_SHIM.
#ifndef KOLVADEX_TESTS_SUPPORT_FAULT_SHIM_H_
#define KOLVADEX_TESTS_SUPPORT_FAULT_SHIM_H_

#include <cstdlib>
#include <string>

#include "support/process.h"

namespace kolvadex::testing {

// Options that preload the shim with `fault` (one of those it names). The
// tool runs without a wrapper, which the shim must not be loaded into.
inline ProcessOptions InjectFault(const std::string& fault) {
  ProcessOptions options;
  const char* const asan = std::getenv("ASAN_OPTIONS");
  options.env = {
      std::string("LD_PRELOAD=") + KOLVADEX_FAULT_SHIM, "KOLVADEX_TEST_FAULT=" + fault,
      // The sanitizer's runtime need not come first for this.
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
  options.allow_wrapper = false;
  return options;
}

}  // namespace kolvadex::testing

#endif  // KOLVADEX_TESTS_SUPPORT_FAULT_SHIM_H_
