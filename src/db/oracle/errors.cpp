#include "db/oracle/errors.h"

#include <array>
#include <utility>

#include "common/one_line.h"

namespace kolvadex::db::oracle {

bool IsConnectionLoss(int code) {
  return code == kStatusOracleEndOfChannel || code == kStatusOracleNotConnected ||
         code == kStatusOracleLostContact;
}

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
  if (result == oci::OCI_NO_DATA && first_code <= 0) {
    return Status::Error(kStatusOracleNoDataFound,
                         text.empty() ? "ORA-01403: no data found" : std::move(text));
  }
  if (first_code <= 0) {
    return Status::Error(
        kStatusClientFailure,
        text.empty() ? "Oracle-Client meldet einen Fehler ohne Fehlernummer" : std::move(text));
  }
  const int code = -first_code;
  return Status::Error(code, std::move(text)).SetConnectionLost(IsConnectionLoss(code));
}

}  // namespace kolvadex::db::oracle
