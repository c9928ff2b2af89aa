#include "db/service_display.h"

#include <gtest/gtest.h>

namespace kolvadex::db {
namespace {

TEST(ServiceDisplayTest, PasswordsInTheServiceAreMasked) {
  struct Case {
    const char* service;
    const char* shown;
  };
  for (const Case& c : {
           // Nothing to hide.
           Case{"QVPROD", "QVPROD"},
           Case{"/srv/qv/app.db", "/srv/qv/app.db"},
           Case{"dbhost:1521/QVPROD", "dbhost:1521/QVPROD"},
           Case{"", ""},
           Case{"host=db port=5432 dbname=qv", "host=db port=5432 dbname=qv"},
           Case{"postgresql://u@db:5432/qv?sslmode=require",
                "postgresql://u@db:5432/qv?sslmode=require"},
           // URIs.
           Case{"postgresql://u:s3cr3t@db/qv", "postgresql://u:********@db/qv"},
           Case{"postgres://u:@db", "postgres://u:********@db"},
           Case{"postgresql://u:a:b@db/qv", "postgresql://u:********@db/qv"},
           Case{"postgresql://db/qv?password=s3cr3t&sslmode=require",
                "postgresql://db/qv?password=********&sslmode=require"},
           Case{"postgresql://db/qv?sslmode=require&password=s3cr3t",
                "postgresql://db/qv?sslmode=require&password=********"},
           Case{"postgresql://db/a@b", "postgresql://db/a@b"},
           // key=value strings.
           Case{"host=db password=s3cr3t dbname=qv", "host=db password=******** dbname=qv"},
           Case{"password = 's3 cr\\'et' host=db", "password = ******** host=db"},
           Case{"host=db password=", "host=db password=********"},
           Case{"host=db mypassword=x", "host=db mypassword=x"},
           // Key names in any case, in every form; the URI prefix too.
           Case{"host=db PASSWORD=s3cr3t", "host=db PASSWORD=********"},
           Case{"host=db Password = 's3 cr\\'et'", "host=db Password = ********"},
           Case{"postgresql://db/qv?PASSWORD=s3cr3t", "postgresql://db/qv?PASSWORD=********"},
           Case{"postgresql://db/qv?pass%57ord=s3cr3t", "postgresql://db/qv?pass%57ord=********"},
           Case{"postgresql://u:s3cr3t@h1:5432,h2:5433/qv?Password=x",
                "postgresql://u:********@h1:5432,h2:5433/qv?Password=********"},
           Case{"POSTGRESQL://u:s3cr3t@db/qv", "POSTGRESQL://u:********@db/qv"},
           Case{"host=db PassWord='s3cr3t", "host=db PassWord********"},
           // Every parameter libpq takes for a secret; a file name is none.
           Case{"host=db sslpassword=s3cr3t sslkey=/k.pem",
                "host=db sslpassword=******** sslkey=/k.pem"},
           Case{"host=db oauth_client_secret=s3cr3t oauth_client_id=qv",
                "host=db oauth_client_secret=******** oauth_client_id=qv"},
           Case{"host=db SSLPASSWORD='s3 cr3t'", "host=db SSLPASSWORD=********"},
           Case{"postgresql://db/qv?SslPassword=s3cr3t&oauth_client_secret=x",
                "postgresql://db/qv?SslPassword=********&oauth_client_secret=********"},
           Case{"postgresql://db/qv?ssl%70assword=s3cr3t",
                "postgresql://db/qv?ssl%70assword=********"},
           // Not readable to the end: nothing after the first secret's name.
           Case{"host=db sslpassword='s3cr3t password=x", "host=db sslpassword********"},
           Case{"host=db oauth_client_secret=s3 cr3t", "host=db oauth_client_secret********"},
           Case{"host=db password='s3cr3t", "host=db password********"},
           Case{"host=db password=s3cr3t dbname", "host=db password********"},
           Case{"host=db password=s3cr3t\xA0x", "host=db password=********"},
           Case{"host=db dbname", "host=db dbname"},
       }) {
    EXPECT_EQ(ServiceForDisplay(c.service), c.shown) << c.service;
  }
}

}  // namespace
}  // namespace kolvadex::db
