// The conformance suite: what every backend does, written once
// (tests/e2e/conformance_run_test.cpp, conformance_guard_test.cpp) and
// instantiated for each backend beside its own cases, for example
//   INSTANTIATE_TEST_SUITE_P(Conformance, BackendTest,
//                            ::testing::Values(Kind<SqliteBackend>("Sqlite")), KindName);
// which names the tests Conformance/BackendTest.<case>/Sqlite. Each test runs
// on a fresh Workbench of the backend with kCommonStatements as its
// statement file.
#ifndef KOLVADEX_TESTS_SUPPORT_CONFORMANCE_H_
#define KOLVADEX_TESTS_SUPPORT_CONFORMANCE_H_

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "support/backend.h"

namespace kolvadex::testing {

// A backend the suite is instantiated for: its name in the test names, and
// how to make one.
struct BackendKind {
  const char* name;
  std::unique_ptr<Backend> (*make)();
};

template <typename B>
BackendKind Kind(const char* name) {
  return {name, [] { return std::unique_ptr<Backend>(std::make_unique<B>()); }};
}

inline void PrintTo(const BackendKind& kind, std::ostream* out) { *out << kind.name; }

inline std::string KindName(const ::testing::TestParamInfo<BackendKind>& info) {
  return info.param.name;
}

class BackendTest : public ::testing::TestWithParam<BackendKind>, protected Workbench {
 protected:
  BackendTest() : Workbench(GetParam().make()) { WriteStatements(kCommonStatements); }
  using Workbench::Run;
};

}  // namespace kolvadex::testing

#endif  // KOLVADEX_TESTS_SUPPORT_CONFORMANCE_H_
