// The service (credential key NET8) as the trace and kolvadex-cred show it.
//
// A PostgreSQL service may carry secrets: a password in the user part of a
// postgresql:// or postgres:// URI ("user:password@"), and the values of the
// secret parameters (db/connection_string.h: password, sslpassword,
// oauth_client_secret) as URI parameters or as entries of a key=value string.
// Each shows as "********"; any other service (a database name, a file path,
// an Oracle service name) is shown as it is. A key=value string that cannot be
// read to its end is masked from the end of the first secret parameter's name
// on. Key names and the URI prefix are matched without regard to ASCII case,
// a URI parameter's name after decoding its "%XX" escapes; blanks are the
// ASCII white space, whatever the locale.
#ifndef KOLVADEX_DB_SERVICE_DISPLAY_H_
#define KOLVADEX_DB_SERVICE_DISPLAY_H_

#include <string>
#include <string_view>

namespace kolvadex::db {

std::string ServiceForDisplay(std::string_view service);

}  // namespace kolvadex::db

#endif  // KOLVADEX_DB_SERVICE_DISPLAY_H_
