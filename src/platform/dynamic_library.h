// Loading shared libraries at run time and binding their functions. The only
// place that knows the platform's loader; one implementation file per
// platform.
//
// A library, once loaded, stays loaded until the process ends: the database
// clients start threads and register handlers of their own, and unloading
// them before the process ends risks a crash at exit for no gain in a
// short-lived process.
//
// SymbolBinder is the one rule for binding a library's functions to typed
// pointers: every function asked for is looked up; one that is not exported
// leaves its pointer null, and the first required one missing is remembered
// for the caller's message.
#ifndef KOLVADEX_PLATFORM_DYNAMIC_LIBRARY_H_
#define KOLVADEX_PLATFORM_DYNAMIC_LIBRARY_H_

#include <cstring>
#include <string>

namespace kolvadex::platform {

// A handle of a loaded library (none at first).
class DynamicLibrary {
 public:
  // Loads `name` (a bare name goes through the system's search path, a name
  // with a separator is taken as a path). On failure returns false, keeps no
  // library and puts the loader's reason into `error`.
  bool Open(const std::string& name, std::string& error);
  // The address of an exported symbol, or nullptr.
  [[nodiscard]] void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

// Binds the functions of an open library, in the order they are asked for.
class SymbolBinder {
 public:
  explicit SymbolBinder(const DynamicLibrary& library) : library_(library) {}

  // A function the caller cannot do without.
  template <typename Function>
  void Require(const char* name, Function*& slot) {
    if (!Bind(name, slot) && missing_ == nullptr) missing_ = name;
  }
  // The first required function the library does not export, or nullptr.
  [[nodiscard]] const char* missing() const { return missing_; }

 private:
  template <typename Function>
  bool Bind(const char* name, Function*& slot) {
    void* const address = library_.Symbol(name);
    // A data pointer from the loader becomes a function pointer: POSIX and
    // Windows give the two the same representation.
    static_assert(sizeof slot == sizeof address);
    std::memcpy(&slot, &address, sizeof slot);
    return address != nullptr;
  }

  const DynamicLibrary& library_;
  const char* missing_ = nullptr;
};

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_DYNAMIC_LIBRARY_H_
