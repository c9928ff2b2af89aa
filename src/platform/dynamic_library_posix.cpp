#include <dlfcn.h>

#include <cstdlib>
#include <utility>

#include "platform/dynamic_library.h"

namespace kolvadex::platform {

bool DynamicLibrary::Open(const std::string& name, std::string& error) {
  // Functions are bound when first called, as for a library linked at build
  // time, rather than every function of the library and of all it depends
  // on at once; a run calls a few dozen. A missing library or data symbol
  // still fails here; a missing function, which a consistent installation
  // does not have, would end the process when it is called. The handle is
  // never closed: the library stays until the process ends.
  handle_ = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "unbekannter Fehler";
    return false;
  }
  return true;
}

void* DynamicLibrary::Symbol(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace kolvadex::platform
