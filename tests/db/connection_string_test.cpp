#include "db/connection_string.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace kolvadex::db {
namespace {

// What the session takes from a service: the URI password to keep out of
// messages (in any case of the prefix), and whether libpq expands the service.
TEST(ConnectionStringTest, UriPasswordAndExpansion) {
  struct Case {
    const char* service;
    std::optional<std::string_view> password;
    bool expanded;
  };
  for (const Case& c : {
           Case{"postgresql://u:s3cr3t@db/qv", "s3cr3t", true},
           Case{"postgres://u:@db", "", true},
           Case{"postgresql://u:a:b@db/qv", "a:b", true},
           Case{"POSTGRESQL://u:s3cr3t@db/qv", "s3cr3t", false},
           Case{"Postgres://u:pw@db", "pw", false},
           Case{"postgresql://u@db/qv", std::nullopt, true},
           Case{"postgresql://db/a:b@c", std::nullopt, true},
           Case{"host=db password=x", std::nullopt, true},
           Case{"qvdb", std::nullopt, false},
           Case{"", std::nullopt, false},
       }) {
    const std::optional<Uri> uri = ParseUri(c.service);
    EXPECT_EQ(uri ? uri->password : std::nullopt, c.password) << c.service;
    EXPECT_EQ(IsConnectionString(c.service), c.expanded) << c.service;
  }
}

TEST(ConnectionStringTest, UriParts) {
  const std::optional<Uri> uri = ParseUri("postgres://u:p@h1:5432,h2/qv?a=1&pass%77ord=x&flag");
  ASSERT_TRUE(uri.has_value());
  EXPECT_EQ(uri->prefix, "postgres://");
  EXPECT_EQ(uri->user, "u");
  EXPECT_EQ(uri->location, "h1:5432,h2/qv");
  ASSERT_TRUE(uri->query.has_value());
  const std::vector<UriParameter> parameters = UriParameters(*uri->query);
  ASSERT_EQ(parameters.size(), 3U);
  EXPECT_EQ(parameters[1].text, "pass%77ord=x");
  EXPECT_EQ(parameters[1].name, "password");
  EXPECT_EQ(parameters[1].value, "x");
  EXPECT_EQ(parameters[2].name, "flag");
  EXPECT_FALSE(parameters[2].value.has_value());
  EXPECT_FALSE(ParseUri("postgresql:/db").has_value());
}

// The parameters whose values libpq shows as password fields, and no other.
TEST(ConnectionStringTest, SecretParameters) {
  for (const char* name : {"password", "sslpassword", "oauth_client_secret", "PASSWORD",
                           "SslPassword", "OAUTH_Client_Secret"}) {
    EXPECT_TRUE(IsSecretParameter(name)) << name;
  }
  for (const char* name : {"", "passfile", "sslkey", "sslcert", "oauth_client_id", "user",
                           "mypassword", "password "}) {
    EXPECT_FALSE(IsSecretParameter(name)) << name;
  }
  EXPECT_EQ(FindSecretParameterEnd("host=h sslpassword=x password=y"), 18U);
  EXPECT_EQ(FindSecretParameterEnd("OAUTH_CLIENT_SECRET=x"), 19U);
  EXPECT_EQ(FindSecretParameterEnd("host=h sslkey=k"), std::string_view::npos);
}

}  // namespace
}  // namespace kolvadex::db
