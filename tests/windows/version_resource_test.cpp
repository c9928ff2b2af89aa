// The version resource and the application manifest of every Windows tool
// (kolvadex.exe, kolvadex-cred.exe, ...: each target given one with
// kolvadex_windows_resource), read back through the Windows API as Explorer,
// inventory tools and the loader read them: the version is the project's, the
// manifest makes an activation context that runs as the invoker, declares
// Windows Vista to Windows 11, and sets no code page.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first
#include <winver.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "common/version.h"

namespace kolvadex::testing {
namespace {

struct Tool {
  const char* path;         // as Windows sees it
  const char* file_name;    // OriginalFilename
  const char* description;  // FileDescription
};

// Named by its file in test names and messages.
void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.file_name; }

// Written by the build (tests/windows/windows_tests.cmake).
constexpr Tool kTools[] = {
#include "windows_tools.inc"
};

// Fixed and string parts of a program's version resource.
class VersionInfo {
 public:
  explicit VersionInfo(const char* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (GetFileVersionInfoA(path, 0, size, data_.data()) == 0) data_.clear();
  }

  [[nodiscard]] bool present() const { return !data_.empty(); }

  [[nodiscard]] const VS_FIXEDFILEINFO* Fixed() const {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data_.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
      return nullptr;
    }
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // The language and code page of the one translation, "040704E4" style.
  [[nodiscard]] std::string Translation() const {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data_.data(), "\\VarFileInfo\\Translation", &value, &length) ||
        length != 2 * sizeof(WORD)) {
      return "";
    }
    const auto* words = static_cast<const WORD*>(value);
    char text[9];
    std::snprintf(text, sizeof text, "%04X%04X", static_cast<unsigned>(words[0]),
                  static_cast<unsigned>(words[1]));
    return text;
  }

  [[nodiscard]] std::string String(const std::string& name) const {
    const std::string key = "\\StringFileInfo\\" + Translation() + "\\" + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data_.data(), key.c_str(), &value, &length) || length == 0) return "";
    return static_cast<const char*>(value);
  }

 private:
  std::vector<char> data_;
};

// The four numbers of "MAJOR.MINOR.PATCH[.TWEAK]", 0 where missing.
std::vector<unsigned> VersionNumbers(const std::string& version) {
  unsigned parsed[4] = {0, 0, 0, 0};
  std::sscanf(version.c_str(), "%u.%u.%u.%u", &parsed[0], &parsed[1], &parsed[2], &parsed[3]);
  return {parsed[0], parsed[1], parsed[2], parsed[3]};
}

// The embedded manifest (resource 1 of type RT_MANIFEST) as text.
std::string ManifestText(const char* path) {
  const HMODULE image =
      LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (image == nullptr) return "";
  std::string text;
  const HRSRC found = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  if (found != nullptr) {
    const HGLOBAL loaded = LoadResource(image, found);
    const DWORD size = SizeofResource(image, found);
    if (loaded != nullptr) text.assign(static_cast<const char*>(LockResource(loaded)), size);
  }
  FreeLibrary(image);
  return text;
}

class WindowsResourceTest : public ::testing::TestWithParam<Tool> {};

TEST_P(WindowsResourceTest, VersionResourceCarriesTheProjectVersion) {
  const VersionInfo info(GetParam().path);
  ASSERT_TRUE(info.present()) << GetParam().path << " has no version resource";
  const VS_FIXEDFILEINFO* fixed = info.Fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDU);
  const std::vector<unsigned> expected = VersionNumbers(kVersion);
  const std::vector<unsigned> file_version = {
      HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
      HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
  const std::vector<unsigned> product_version = {
      HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
      HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS)};
  EXPECT_EQ(file_version, expected);
  EXPECT_EQ(product_version, expected);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0U) << "a debug or pre-release build";

  // German, as the programs speak, in code page 1252; the version in four
  // numbers, as in the fixed part.
  EXPECT_EQ(info.Translation(), "040704E4");
  std::string four_numbers;
  for (const unsigned number : expected) {
    four_numbers += (four_numbers.empty() ? "" : ".") + std::to_string(number);
  }
  EXPECT_EQ(info.String("FileVersion"), four_numbers);
  EXPECT_EQ(info.String("ProductVersion"), four_numbers);
  EXPECT_EQ(info.String("ProductName"), "KOLVADEX");
  EXPECT_EQ(info.String("OriginalFilename"), GetParam().file_name);
  EXPECT_EQ(info.String("CompanyName"), "KOLVADEX-Entwickler");
  EXPECT_EQ(info.String("LegalCopyright"), "Copyright KOLVADEX-Entwickler");
  EXPECT_EQ(info.String("FileDescription"), GetParam().description);
}

TEST_P(WindowsResourceTest, ManifestRunsAsInvokerOnEveryWindowsFromVista) {
  // The loader's own reading: an activation context made from the manifest.
  ACTCTXA context{};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = GetParam().path;
  context.lpResourceName = MAKEINTRESOURCEA(1);
  const HANDLE handle = CreateActCtxA(&context);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "no usable manifest, error " << GetLastError();
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level{};
  SIZE_T written = 0;
  const BOOL queried = QueryActCtxW(0, handle, nullptr, RunlevelInformationInActivationContext,
                                    &run_level, sizeof run_level, &written);
  ReleaseActCtx(handle);
  ASSERT_TRUE(queried) << "error " << GetLastError();
  EXPECT_EQ(run_level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(run_level.UiAccess, 0U);

  const std::string text = ManifestText(GetParam().path);
  ASSERT_FALSE(text.empty());
  for (const char* windows : {"{e2011457-1546-43c5-a5fe-008deee3d3f0}",     // Vista
                              "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",     // 7
                              "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",     // 8
                              "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",     // 8.1
                              "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {  // 10 and 11
    EXPECT_NE(text.find(std::string("<supportedOS Id=\"") + windows + "\"/>"), std::string::npos)
        << windows;
  }
  // Statement and credential files are read in the system's ANSI code page.
  EXPECT_EQ(text.find("activeCodePage"), std::string::npos);
}

TEST(WindowsResourceTools, EveryProgramHasOne) {
  std::vector<std::string> names;
  for (const Tool& tool : kTools) names.emplace_back(tool.file_name);
  for (const char* program : {"kolvadex.exe", "kolvadex-cred.exe", "kolvadex-check.exe"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), program), names.end()) << program;
  }
}

// A test's name part from the file without ".exe", letters and digits only:
// kolvadex-cred.exe gives KolvadexCred.
std::string TestName(const ::testing::TestParamInfo<Tool>& tool) {
  std::string name;
  bool word_starts = true;
  for (const char* c = tool.param.file_name; *c != '\0' && *c != '.'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (std::isalnum(byte) == 0) {
      word_starts = true;
      continue;
    }
    name += word_starts ? static_cast<char>(std::toupper(byte)) : *c;
    word_starts = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Tools, WindowsResourceTest, ::testing::ValuesIn(kTools), TestName);

}  // namespace
}  // namespace kolvadex::testing
