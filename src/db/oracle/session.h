// Oracle backend of the database session, through the Oracle Call Interface of
// the client library loaded at run time (client_library.h).
//
// Connect creates the client environment in the character set NLS_LANG names
// or, without NLS_LANG, in that of the process's locale (charset.h), then
// attaches to the service (a TNS alias, or host:port/service_name) and
// begins a user session with user name and password passed separately, so
// that any character may stand in either; when both are empty, the session is
// authenticated externally (by the operating system or a wallet). The schema
// switch and the statement are each prepared and executed once; a SELECT is
// executed without fetching. Failures carry the negative ORA numbers
// (errors.h); kStatusNoRowsProcessed tells that an UPDATE, DELETE, INSERT or
// MERGE processed no row. A PL/SQL block or CALL that ends in NO_DATA_FOUND is
// the error -1403. A failure with ORA-03113, ORA-03114 or ORA-03135 lost the
// connection; the warnings of calls that succeeded with information
// (ORA-28002, the password will expire) are collected for TakeNotices().
//
// The environment is threaded: while Execute runs, a watchdog thread breaks
// the call (OCIBreak, then OCIReset) on RequestCancel, and at the time limit
// when the client is older than 18c; a client from 18c on ends the call
// itself (OCI_ATTR_CALL_TIMEOUT, ORA-03156), set for Execute alone.
//
// Without a usable client library Connect fails with kStatusBackendUnavailable
// and a message that names the library names tried and the loader's reason;
// so it does when the client loads but cannot create its environment.
// Destroying the session rolls back work that was not committed (ending an
// Oracle session would commit it), ends the session, detaches from the server,
// frees every handle and then lets go of the library. The password is passed
// to the client and never kept, copied or put into a message.
#ifndef KOLVADEX_DB_ORACLE_SESSION_H_
#define KOLVADEX_DB_ORACLE_SESSION_H_

#include <memory>

#include "db/session.h"

namespace kolvadex::db::oracle {

std::unique_ptr<Session> MakeSession();

}  // namespace kolvadex::db::oracle

#endif  // KOLVADEX_DB_ORACLE_SESSION_H_
