// Outcomes of OCI calls as session statuses: the one place they are translated.
//
// An Oracle error ORA-n becomes the status -n (as the precompiler runtime's
// sqlcode); a success with information is a success. OCI_NO_DATA is an error
// too: the calls used here return it only when a PL/SQL block or CALL ended in
// an unhandled NO_DATA_FOUND, which the server has undone (ORA-01403, status
// -1403). The runtime's +1403 comes from the session's row count alone. A call
// that fails without an Oracle error number (an invalid handle, an unexpected
// return code) gets kStatusClientFailure, which no Oracle error uses.
#ifndef KOLVADEX_DB_ORACLE_ERRORS_H_
#define KOLVADEX_DB_ORACLE_ERRORS_H_

#include <string>

#include "db/oracle/oci_api.h"

namespace kolvadex::db::oracle {

inline constexpr int kStatusClientFailure = -100001;
// ORA-03114: the session is not connected.
inline constexpr int kStatusNotConnected = -3114;
// ORA-01403: no data found.
inline constexpr int kStatusNoDataFound = -1403;
// ORA-01013: user requested cancel of current operation (after OCIBreak).
inline constexpr int kStatusCancelled = -1013;
// ORA-03156: OCI call timed out (OCI_ATTR_CALL_TIMEOUT ran out).
inline constexpr int kStatusCallTimedOut = -3156;

// Whether `status` says the connection to the server is gone: ORA-03113 (end
// of file on communication channel), ORA-03114 (not connected) or ORA-03135
// (connection lost contact).
bool IsConnectionLoss(int status);

// The texts of the error records of `handle` on one line (the warning of a
// call that returned OCI_SUCCESS_WITH_INFO, for example ORA-28002); the code
// of the first record goes to `first_code` (0 when there is none).
std::string RecordText(const oci::Api& api, void* handle, oci::ub4 handle_type,
                       oci::sb4& first_code);

// The status of a call that returned `result`. On failure `message` gets the
// error text on one line, read with OCIErrorGet from `handle` (an error handle,
// or the environment handle for OCIEnvNlsCreate, as `handle_type` says); on
// success `message` is left alone.
int StatusFromCall(const oci::Api& api, oci::sword result, void* handle, oci::ub4 handle_type,
                   std::string& message);

// `text` with line ends turned into blanks and trailing blanks removed.
std::string OneLine(std::string text);

}  // namespace kolvadex::db::oracle

#endif  // KOLVADEX_DB_ORACLE_ERRORS_H_
