// PostgreSQL connection strings as libpq reads them: the one reader of them,
// for the PostgreSQL session (which secrets to keep out of messages, whether
// libpq expands the service), for the trace and kolvadex-cred show (which
// parts to mask, db/service_display.h) and for kolvadex-cred check (whether
// the service names sslmode).
//
// ParseUri reads "postgresql://" or "postgres://" URIs and recognises the
// prefix in any ASCII case (libpq expands only the lower-case one, and takes
// anything else for a database name, which its messages may quote); it
// returns nothing for a text without the prefix. The user part is what comes
// before the first "@" that precedes any "/"; its password is what follows its
// first ":". The query is what follows the first "?" after the user part.
// Parsing never fails otherwise.
//
// The secret parameters are the ones libpq's documentation shows as password
// fields: "password", "sslpassword" and "oauth_client_secret". A file name
// ("sslkey", "passfile") is not a secret. Names are compared without regard to
// ASCII case, so that no spelling of them shows a value.
#ifndef KOLVADEX_DB_CONNECTION_STRING_H_
#define KOLVADEX_DB_CONNECTION_STRING_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvadex::db {

struct Uri {
  std::string_view prefix;                   // as written
  bool expanded_by_libpq = false;            // the prefix is in lower case
  std::optional<std::string_view> user;      // with a user part: its user name
  std::optional<std::string_view> password;  // with a ":" in the user part: after it
  std::string_view location;                 // hosts, ports and database, up to "?"
  std::optional<std::string_view> query;     // after "?"
};

std::optional<Uri> ParseUri(std::string_view service);

// One parameter of a URI's query (the query split at every "&").
struct UriParameter {
  std::string_view text;                  // as written
  std::string name;                       // before "=", its "%XX" escapes decoded
  std::optional<std::string_view> value;  // after the first "=", as written
};

std::vector<UriParameter> UriParameters(std::string_view query);

// Whether `name` (a key of a key=value string, or a URI parameter's decoded
// name) is a secret parameter.
bool IsSecretParameter(std::string_view name);

// Where the first secret parameter's name in `text` ends (the position just
// after it), in any ASCII case; npos when `text` holds none.
std::size_t FindSecretParameterEnd(std::string_view text);

// Whether libpq expands `service` rather than taking it for a database name:
// a URI with the lower-case prefix, or a text with "=" (key=value pairs).
bool IsConnectionString(std::string_view service);

}  // namespace kolvadex::db

#endif  // KOLVADEX_DB_CONNECTION_STRING_H_
