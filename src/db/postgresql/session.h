// PostgreSQL backend of the database session, on libpq loaded at run time.
//
// libpq (kLibpqName) is loaded by the first Connect and by nothing else, so a
// run with another backend never loads it; once loaded it stays until the
// process ends. When it cannot be loaded, Connect fails with
// kStatusBackendUnavailable and a message that names the library and the
// loader's reason.
//
// Connect hands the service to libpq as its database name with expansion: a
// plain database name, a "key=value ..." connection string (also
// "service=NAME" of pg_service.conf) or a postgresql:// URI. User and password
// are passed separately when they are not empty, and then win over those of
// the service; otherwise libpq's own defaults apply (PGUSER, ~/.pgpass, ...).
// Unless the service sets connect_timeout itself or PGCONNECT_TIMEOUT is set,
// every address tried waits at most kDefaultConnectTimeoutSeconds for the
// server (libpq's rules: an integer; 0 or less waits for ever, 1 counts as 2).
// Messages never show a password or another secret that libpq knows as one
// (sslpassword), neither the one passed nor one inside the service.
//
// SwitchSchema looks for the schema under its name as given, then under the
// lower-case form of it (PostgreSQL folds unquoted names to lower case, as
// Oracle folds them to upper case), and keeps the one found. A schema that
// exists under neither name fails with kStatusPostgresqlServerError, as Oracle's
// ORA-01435 fails.
//
// Execute opens a transaction when none is open, makes the schema found the
// whole search path for that transaction (a local setting: it holds behind a
// transaction-pooling proxy too, and nothing resolves in public), and runs the
// text through the extended query protocol, which refuses a text of more than
// one statement: a refused text changes nothing. A COPY is refused before
// anything is sent. With libpq 14 or later the start of the transaction and
// the statement travel together in pipeline mode, and ExecuteThenCommit adds
// the COMMIT: one round trip in all, and the server skips the COMMIT after an
// error. A flush request between them makes the server answer the statement
// before it runs the COMMIT. With an older libpq the commands run one after the other. Commit and
// Rollback end the transaction; a transaction that an error left unusable is
// never reported as committed, and a Commit on a connection that broke before
// it fails without connection_lost(): nothing was committed.
//
// ClaimRunKey opens the transaction as Execute does and inserts the run's
// journal row, key and section passed as parameters, APPLIED_AT now() (the
// transaction's start); with pipeline mode the start and the INSERT take one
// round trip, and the statement then runs in that transaction. A row of the
// key that another transaction holds makes the INSERT wait (within the time
// limit, SQLSTATE 57014); once that one has committed, the INSERT fails with
// a unique violation, the transaction is rolled back and the committed row
// is read (APPLIED_AT in the session's time zone). A journal table that does
// not exist (SQLSTATE 42P01 for the table the INSERT names) is
// kStatusJournalMissing. RecordRowsProcessed sets ROWS_PROCESSED of the
// key's row: with pipeline mode it only notes the count, and the UPDATE
// travels with the COMMIT (or with the checks of CheckConstraints), one round
// trip for both, so that a failure of the UPDATE is the failure Commit (or
// CheckConstraints) reports and the server skips the COMMIT after it;
// Rollback forgets a count not sent. With an older libpq the UPDATE runs at
// once.
//
// Failures carry the codes of errors.h and the SQLSTATE with the server's
// primary message on one line, or libpq's text; kStatusNoRowsProcessed tells
// that an UPDATE, DELETE, INSERT or MERGE processed no row. A failure lost the
// connection when the command left the connection bad or failed with SQLSTATE
// class 08 or 57P01-57P03. The server's warnings and notices are collected
// for TakeNotices().
//
// Waiting for the server: after the connect no libpq call waits; the session
// waits on the connection's socket itself. A time limit goes to the server
// with the transaction start (SET LOCAL statement_timeout, which counts lock
// waits too), and the statement then fails with SQLSTATE 57014 and
// time_limit_exceeded(). The server's limit does not cover COMMIT (a wait for
// a synchronous standby) nor a server that stops answering: every wait for an
// answer sends a cancel request at the time limit, counted from the start of
// the wait (the statement's wait never, the server ends it), and as soon as
// RequestCancel was called (which only notes the request, async-signal-safe).
// The server then ends the command; a COMMIT that waits for a standby has
// committed locally and says so in a warning. An answer that has not come
// kCancelGraceSeconds after the cancel request, or after the statement's
// limit, is given up: the connection is shut down and the operation fails
// with connection_lost(). Without a time limit and without a cancel, a wait
// lasts as long as the server takes.
#ifndef KOLVADEX_DB_POSTGRESQL_SESSION_H_
#define KOLVADEX_DB_POSTGRESQL_SESSION_H_

#include <memory>
#include <string>

#include "db/session.h"

namespace kolvadex::db::postgresql {

inline constexpr int kDefaultConnectTimeoutSeconds = 5;
// How long a wait goes on after its cancel request (or after the statement's
// time limit) before it gives the server up.
inline constexpr int kCancelGraceSeconds = 5;

std::unique_ptr<Session> MakeSession();

// A session that loads libpq from `library` (a soname or a path) instead of
// kLibpqName.
std::unique_ptr<Session> MakeSession(std::string library);

}  // namespace kolvadex::db::postgresql

#endif  // KOLVADEX_DB_POSTGRESQL_SESSION_H_
