// Oracle backend of the database session, through the Oracle Call Interface of
// the client library loaded at run time (client_library.h).
//
// Connect creates the client environment in the character set NLS_LANG names
// (the environment variable, or what the client reads itself: on Windows the
// registry) or, when nothing names one, in that of the process's locale
// (charset.h), and reads the character set the client then works in: in
// US7ASCII, CanSend refuses every text with a byte above 127. Then it attaches to the service (a
// TNS alias, or host:port/service_name) and begins a user session with user name and password
// passed separately, so that any character may stand in either; when both are empty, the session is
// authenticated externally (by the operating system or a wallet). The schema switch and the
// statement are each prepared and executed once; a query is executed without fetching. Failures
// carry the negative ORA numbers (errors.h); kStatusNoRowsProcessed tells that an UPDATE, DELETE,
// INSERT or MERGE (the statement's first word) processed no row. A PL/SQL block that ends in
// NO_DATA_FOUND is the error -1403. A failure lost the connection when its error is one of those
// listed in errors.cpp or the server handle no longer reports a usable connection. A failed commit
// is reported as a lost connection, its outcome unknown, unless its error is
// one documented to mean that the transaction was rolled back (ORA-02091 and
// the others listed in errors.cpp). The warnings of
// calls that succeeded with information (ORA-28002, the password will expire)
// are collected for TakeNotices().
//
// Time limit and cancel: the environment is threaded, and while the statement
// runs a watchdog thread breaks the call (OCIBreak) on RequestCancel, and at
// the time limit when the client is older than 18c. A client from 18c on
// bounds every round trip itself (OCI_ATTR_CALL_TIMEOUT): the statement, the
// commit and the rollback each get the limit; its cleanup may take as long
// again, and a commit it ends has an unknown outcome. A statement that the server completed
// although the break or the cancel came first is reported as cancelled (-1013).
//
// The journal: the run's row in KOLVADEX_JOURNAL of the current schema is
// written by an INSERT with the run key and the section bound by position
// (OCIBindByPos, :1 and :2), never put into the text; APPLIED_AT is
// SYSTIMESTAMP, the clock and time zone of the database server. While another
// transaction holds a row of the key, the INSERT waits, as Oracle makes every
// INSERT of a primary key wait for the transaction that inserted it, under the
// same watchdog and call timeout as the statement; when that one has
// committed, the INSERT fails with ORA-00001, the session rolls back and reads
// the committed row (TO_CHAR of APPLIED_AT to the second, ROWS_PROCESSED;
// OCIDefineByPos, OCIStmtFetch2). ORA-00942 on the INSERT is
// kStatusJournalMissing. RecordRowsProcessed updates the row with the count
// bound as an unsigned integer.
//
// Without a usable client library Connect fails with kStatusBackendUnavailable
// and a message that names the library names tried and the loader's reason;
// so it does when the client loads but cannot create its environment. The
// library stays loaded until the process ends. Destroying the session rolls
// back work that was not committed and then ends the session (ending an Oracle
// session would commit it), detaches and frees every handle. When the
// rollback fails on a connection the client still reports usable, it neither
// ends the session nor detaches (no document says what the server does with
// the transaction of a detached session): connection and handles are left to
// the end of the process, when the server rolls back the transaction of a
// client that went away. A connection the client reports gone is detached
// without ending the session. The password is passed to the client and never kept, copied or put
// into a message.
#ifndef KOLVADEX_DB_ORACLE_SESSION_H_
#define KOLVADEX_DB_ORACLE_SESSION_H_

#include <memory>

#include "db/session.h"

namespace kolvadex::db::oracle {

std::unique_ptr<Session> MakeSession();

}  // namespace kolvadex::db::oracle

#endif  // KOLVADEX_DB_ORACLE_SESSION_H_
