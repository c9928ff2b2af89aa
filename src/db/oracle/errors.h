// Outcomes of OCI calls as session outcomes: the one place they are translated.
//
// An Oracle error ORA-n becomes a failure with the code -n (as the
// precompiler runtime's sqlcode); a success with information is a success.
// OCI_NO_DATA is an error too: the calls used here return it only when a
// PL/SQL block or CALL ended in an unhandled NO_DATA_FOUND, which the server
// has undone (ORA-01403, kStatusOracleNoDataFound). The runtime's +1403 comes
// from the session's row count alone. A call that fails without an Oracle
// error number (an invalid handle, an unexpected return code) gets
// kStatusClientFailure, which no Oracle error uses. The codes are in
// db/status.h.
#ifndef KOLVADEX_DB_ORACLE_ERRORS_H_
#define KOLVADEX_DB_ORACLE_ERRORS_H_

#include <string>

#include "db/oracle/oci_api.h"
#include "db/status.h"

namespace kolvadex::db::oracle {

// Whether `code` says the connection to the server is gone: ORA-03113 (end
// of file on communication channel), ORA-03114 (not connected) or ORA-03135
// (connection lost contact).
bool IsConnectionLoss(int code);

// The texts of the error records of `handle` on one line (the warning of a
// call that returned OCI_SUCCESS_WITH_INFO, for example ORA-28002); the code
// of the first record goes to `first_code` (0 when there is none).
std::string RecordText(const oci::Api& api, void* handle, oci::ub4 handle_type,
                       oci::sb4& first_code);

// The outcome of a call that returned `result`. A failure carries the error
// text on one line, read with OCIErrorGet from `handle` (an error handle, or
// the environment handle for OCIEnvNlsCreate, as `handle_type` says), and
// whether the error says that the connection is gone.
Status StatusFromCall(const oci::Api& api, oci::sword result, void* handle, oci::ub4 handle_type);

}  // namespace kolvadex::db::oracle

#endif  // KOLVADEX_DB_ORACLE_ERRORS_H_
