#include "db/oracle/errors.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/one_line.h"

namespace kolvadex::db::oracle {
namespace {

// The errors after which the connection is gone (ORA numbers): the list of
// dpiError__setFromOCI in ODPI-C's src/dpiError.c, after which ODPI-C drops
// the session as dead.
constexpr std::array<int, 26> kConnectionLost = {
    22,     // invalid session ID; access denied
    28,     // your session has been killed
    31,     // your session has been marked for kill
    45,     // your session has been terminated with no replay
    378,    // buffer pools cannot be created as specified
    602,    // internal programming exception
    603,    // ORACLE server session terminated by fatal error
    609,    // could not attach to incoming connection
    1012,   // not logged on
    1041,   // internal error. hostdef extension doesn't exist
    1043,   // user side memory corruption
    1089,   // immediate shutdown or close in progress
    1092,   // ORACLE instance terminated. Disconnection forced
    2396,   // exceeded maximum idle time, please connect again
    3113,   // end-of-file on communication channel
    3114,   // not connected to ORACLE
    3122,   // attempt to close ORACLE-side window on user side
    3135,   // connection lost contact
    12153,  // TNS:not connected
    12537,  // TNS:connection closed
    12547,  // TNS:lost contact
    12570,  // TNS:packet reader failure
    12583,  // TNS:no reader
    27146,  // post/wait initialization failed
    28511,  // lost RPC connection
    56600,  // an illegal OCI function call was issued
};

// The errors with which the call timeout ends a round trip (ORA numbers), as
// dpiError__setFromOCI in ODPI-C's src/dpiError.c recognises them: ORA-03136
// from 18c clients (ODPI-C #101), ORA-03156 from later ones, ORA-12161.
constexpr std::array<int, 3> kCallTimedOut = {3136, 3156, 12161};

// The errors of a commit that Oracle's error reference (Oracle Database
// Error Messages) documents to mean that the transaction was rolled back, not
// committed. After any other error of a commit the outcome is unknown: ORA-02050
// (some remote databases may be in doubt), ORA-02051 (another branch failed;
// the local part may have been committed) and ORA-02054 (in doubt) among them.
constexpr std::array<int, 3> kCommitRolledBack = {
    2091,  // transaction rolled back
    2092,  // out of transaction table slots for distributed transaction: "the
           // transaction is rolled back"
    5059,  // cannot begin or commit a distributed transaction on a shard: "this
           // transaction will not be committed"
};

template <std::size_t kSize>
bool Holds(const std::array<int, kSize>& numbers, int code) {
  return std::find(numbers.begin(), numbers.end(), -code) != numbers.end();
}

}  // namespace

bool IsConnectionLoss(int code) { return Holds(kConnectionLost, code); }

bool IsCallTimeout(int code) { return Holds(kCallTimedOut, code); }

bool IsCommitRolledBack(int code) { return Holds(kCommitRolledBack, code); }

std::string RecordText(const oci::Api& api, void* handle, oci::ub4 handle_type,
                       oci::sb4& first_code) {
  // The first record holds the error; the texts of all records together tell
  // the whole story (for example an error raised inside recursive SQL).
  first_code = 0;
  std::string text;
  if (handle == nullptr) return text;
  std::array<oci::OraText, oci::kErrorTextSize> buffer{};
  for (oci::ub4 record = 1; record <= 8; ++record) {
    oci::sb4 code = 0;
    buffer[0] = 0;
    if (api.ErrorGet(handle, record, nullptr, &code, buffer.data(), oci::kErrorTextSize,
                     handle_type) != oci::OCI_SUCCESS) {
      break;
    }
    buffer.back() = 0;
    if (first_code == 0) first_code = code;
    const std::string record_text = OneLine(reinterpret_cast<const char*>(buffer.data()));
    if (record_text.empty()) continue;
    if (!text.empty()) text += ' ';
    text += record_text;
  }
  return text;
}

Status StatusFromCall(const oci::Api& api, oci::sword result, void* handle, oci::ub4 handle_type) {
  if (result == oci::OCI_SUCCESS || result == oci::OCI_SUCCESS_WITH_INFO) return Status::Ok();
  if (result != oci::OCI_ERROR && result != oci::OCI_NO_DATA) {
    return Status::Error(
        kStatusClientFailure,
        result == oci::OCI_INVALID_HANDLE
            ? "Oracle-Client meldet ein ungueltiges Handle"
            : "Oracle-Client meldet das unerwartete Ergebnis " + std::to_string(result));
  }
  oci::sb4 first_code = 0;
  std::string text = RecordText(api, handle, handle_type, first_code);
  if (result == oci::OCI_NO_DATA) {
    return Status::Error(kStatusOracleNoDataFound, -first_code == kStatusOracleNoDataFound
                                                       ? std::move(text)
                                                       : "ORA-01403: no data found");
  }
  if (first_code <= 0) {
    return Status::Error(
        kStatusClientFailure,
        text.empty() ? "Oracle-Client meldet einen Fehler ohne Fehlernummer" : std::move(text));
  }
  const int code = -first_code;
  Status status = Status::Error(code, std::move(text));
  status.SetConnectionLost(IsConnectionLoss(code));
  if (code == -1) status.SetCondition(Condition::kUniqueViolation);  // ORA-00001
  if (code == -942) status.SetCondition(Condition::kMissingTable);   // ORA-00942
  return status;
}

}  // namespace kolvadex::db::oracle
