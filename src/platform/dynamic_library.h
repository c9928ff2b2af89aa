// Loading shared libraries at run time, binding their functions, and the few
// process facts it needs. The only place that knows the platform's loader; one
// implementation file per platform.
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

// Whether giving up a library also unloads it.
enum class Unloading {
  // Giving it up (the destructor, another Open, a move onto the object)
  // unloads the library when nothing else holds it: its finalizers run and
  // its memory is unmapped then.
  kOnClose,
  // The library stays loaded until the process ends, which reclaims it; giving
  // it up only drops the handle. Unloading a large library with many
  // dependencies costs a short-lived process a noticeable part of its run.
  kAtProcessEnd,
};

// An open shared library; closed when the object goes away.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  ~DynamicLibrary();

  // Opens `name` (a bare name goes through the system's search path, a name
  // with a separator is taken as a path). On failure returns false and puts the
  // loader's reason into `error`. `unloading` says what giving it up does.
  bool Open(const std::string& name, std::string& error, Unloading unloading = Unloading::kOnClose);
  // The address of an exported symbol, or nullptr.
  [[nodiscard]] void* Symbol(const char* name) const;

 private:
  void Close() noexcept;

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
  // A function the caller can do without: null when missing.
  template <typename Function>
  void Optional(const char* name, Function*& slot) {
    static_cast<void>(Bind(name, slot));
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

// The platform's separator between folder and file names.
char PathSeparator();

// The value of an environment variable, or empty.
std::string Environment(const char* name);

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_DYNAMIC_LIBRARY_H_
