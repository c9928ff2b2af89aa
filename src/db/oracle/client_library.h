// The Oracle client library, loaded at run time.
//
// ClientLibrary::Load tries the client's file names in a fixed order, first
// through the system's search path, then in the client folder below
// $ORACLE_HOME, and keeps the first library that exports every call of
// oci::Api. On success the object holds the calls; the library itself stays
// loaded until the process ends (as ODPI-C never unloads it: a client that has
// started threads of its own must not be unloaded under them). On failure it
// returns null and puts one German line into `message`: the names tried,
// where, and the loader's reason (or the call that is missing).
//
// has_call_timeout() tells whether the client has OCI_ATTR_CALL_TIMEOUT
// (18c and later), has_ub8_row_count() whether it has OCI_ATTR_UB8_ROW_COUNT
// (12.1 and later), as OCIClientVersion reports its version.
#ifndef KOLVADEX_DB_ORACLE_CLIENT_LIBRARY_H_
#define KOLVADEX_DB_ORACLE_CLIENT_LIBRARY_H_

#include <memory>
#include <string>

#include "db/oracle/oci_api.h"
#include "platform/dynamic_library.h"

namespace kolvadex::db::oracle {

class ClientLibrary {
 public:
  static std::unique_ptr<ClientLibrary> Load(std::string& message);

  [[nodiscard]] const oci::Api& fn() const { return functions_; }
  [[nodiscard]] bool has_call_timeout() const { return major_ >= 18; }
  [[nodiscard]] bool has_ub8_row_count() const {
    return major_ > 12 || (major_ == 12 && minor_ >= 1);
  }

 private:
  ClientLibrary() = default;

  platform::DynamicLibrary library_;
  oci::Api functions_;
  oci::sword major_ = 0;
  oci::sword minor_ = 0;
};

}  // namespace kolvadex::db::oracle

#endif  // KOLVADEX_DB_ORACLE_CLIENT_LIBRARY_H_
