#include "platform/interrupt.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace kolvadex::platform {
namespace {

TEST(InterruptScopeTest, SignalIsNotedAndCancelsInsteadOfEndingTheProcess) {
  int cancels = 0;
  {
    InterruptScope scope;
    EXPECT_FALSE(scope.Interrupted());
    scope.SetCancel(
        +[](void* count) noexcept { ++*static_cast<int*>(count); }, &cancels);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_TRUE(scope.Interrupted());
    EXPECT_EQ(cancels, 2);
    EXPECT_THROW(InterruptScope second, std::logic_error);
  }
  // After the scope a request is ignored: the run's status stands.
  for (const int signal : {SIGTERM, SIGINT}) {
    struct sigaction now = {};
    ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
  }
}

}  // namespace
}  // namespace kolvadex::platform
