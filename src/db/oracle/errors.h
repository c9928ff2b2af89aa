// Outcomes of OCI calls as session outcomes: the one place they are translated.
//
// An Oracle error ORA-n becomes a failure with the code -n (as the
// precompiler runtime's sqlcode); a success with information is a success.
// OCI_NO_DATA is an error too: the calls used here return it only when a
// PL/SQL block ended in an unhandled NO_DATA_FOUND, which the server has undone
// (ORA-01403, kStatusOracleNoDataFound). The runtime's +1403 comes from the
// session's row count alone. A call that fails without an Oracle error number
// (an invalid handle, an unexpected return code) gets kStatusClientFailure,
// which no Oracle error uses. The codes are in db/status.h.
#ifndef KOLVADEX_DB_ORACLE_ERRORS_H_
#define KOLVADEX_DB_ORACLE_ERRORS_H_

#include <string>

#include "db/oracle/oci_api.h"
#include "db/status.h"

namespace kolvadex::db::oracle {

// Whether the failure with status code `code` (-n for ORA-n) means that the
// connection to the server is gone: one of the errors after which ODPI-C
// drops a session as dead.
bool IsConnectionLoss(int code);

// Whether the failure with status code `code` is one with which the client's
// call timeout (OCI_ATTR_CALL_TIMEOUT) ends a round trip; it means that only
// while the call timeout is set.
bool IsCallTimeout(int code);

// Whether the failed commit with status code `code` is documented to have
// rolled the transaction back; after any other failure of a commit the server
// may have committed.
bool IsCommitRolledBack(int code);

// The texts of the error records of `handle` on one line (the warning of a
// call that returned OCI_SUCCESS_WITH_INFO, for example ORA-28002); the code
// of the first record goes to `first_code` (0 when there is none).
std::string RecordText(const oci::Api& api, void* handle, oci::ub4 handle_type,
                       oci::sb4& first_code);

// The outcome of a call that returned `result`. A failure carries the error
// text on one line, read with OCIErrorGet from `handle` (an error handle, or
// the environment handle for OCIEnvNlsCreate, as `handle_type` says), and
// whether the error says that the connection is gone. OCI_NO_DATA is always
// -1403; its text is that of the records only when they are its own
// (ORA-01403), since the records of an earlier warning may still be there.
Status StatusFromCall(const oci::Api& api, oci::sword result, void* handle, oci::ub4 handle_type);

}  // namespace kolvadex::db::oracle

#endif  // KOLVADEX_DB_ORACLE_ERRORS_H_
