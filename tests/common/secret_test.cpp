#include "common/secret.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kolvadex {
namespace {

TEST(SecretTest, AssigningATextReplacesTheValue) {
  Secret secret(std::string("old"));
  secret = std::string_view("new value");
  EXPECT_EQ(secret.view(), "new value");
  secret = secret.view().substr(4);
  EXPECT_EQ(secret.view(), "value");
  secret = "";
  EXPECT_TRUE(secret.empty());
  Secret moved(std::string("moved"));
  secret = std::move(moved);
  EXPECT_EQ(secret.view(), "moved");
}

TEST(MaskSecretTest, OnlyTheNonEmptySecretItselfIsMasked) {
  EXPECT_EQ(kSecretMask, "********");
  EXPECT_EQ(MaskSecret("tiger", "tiger"), kSecretMask);
  EXPECT_EQ(MaskSecret("scott", "tiger"), "scott");
  EXPECT_EQ(MaskSecret("tiger2", "tiger"), "tiger2");
  EXPECT_EQ(MaskSecret("", ""), "");
  EXPECT_EQ(MaskSecret("scott", ""), "scott");
}

}  // namespace
}  // namespace kolvadex
