/*
 * Opens the libpq shared library under the given name and fills a table of function pointers by
 * looking each needed libpq entry point up by name through a SymbolBinder. Load returns an object
 * only when the library opened and the binder reports no missing name; otherwise it returns
 * nullptr and leaves the reason in `error`.
 */
#include "db/postgresql/client_library.h"

namespace kolvadex::db::postgresql {

std::unique_ptr<Libpq> Libpq::Load(const std::string& name, std::string& error) {
  // Created with new rather than std::make_unique because the constructor is private and only this
  // member can call it.
  std::unique_ptr<Libpq> libpq(new Libpq());
  if (!libpq->library_.Open(name, error)) return nullptr;
  LibpqFunctions& f = libpq->functions_;
  platform::SymbolBinder bind(libpq->library_);
  bind.Require("PQconnectdbParams", f.connectdb_params);
  bind.Require("PQconninfoParse", f.conninfo_parse);
  bind.Require("PQconninfoFree", f.conninfo_free);
  bind.Require("PQfreemem", f.freemem);
  bind.Require("PQfinish", f.finish);
  bind.Require("PQstatus", f.status);
  bind.Require("PQerrorMessage", f.error_message);
  bind.Require("PQtransactionStatus", f.transaction_status);
  bind.Require("PQsetNoticeProcessor", f.set_notice_processor);
  bind.Require("PQsetnonblocking", f.set_nonblocking);
  bind.Require("PQsocket", f.socket);
  bind.Require("PQsendQueryParams", f.send_query_params);
  bind.Require("PQflush", f.flush);
  bind.Require("PQconsumeInput", f.consume_input);
  bind.Require("PQisBusy", f.is_busy);
  bind.Require("PQgetResult", f.get_result);
  bind.Require("PQresultStatus", f.result_status);
  bind.Require("PQresultErrorField", f.result_error_field);
  bind.Require("PQresultErrorMessage", f.result_error_message);
  bind.Require("PQclear", f.clear);
  bind.Require("PQcmdStatus", f.cmd_status);
  bind.Require("PQntuples", f.ntuples);
  bind.Require("PQgetvalue", f.getvalue);
  bind.Require("PQgetCancel", f.get_cancel);
  bind.Require("PQfreeCancel", f.free_cancel);
  bind.Require("PQcancel", f.cancel);
  bind.Require("PQenterPipelineMode", f.enter_pipeline_mode);
  bind.Require("PQexitPipelineMode", f.exit_pipeline_mode);
  bind.Require("PQpipelineSync", f.pipeline_sync);
  // The check comes once, after every Require. Any name the binder reports fails the whole load,
  // so a partly filled function table is never handed out.
  if (const char* missing = bind.missing(); missing != nullptr) {
    error = std::string("die Funktion ") + missing + " fehlt (libpq 14 oder neuer noetig)";
    return nullptr;
  }
  return libpq;
}

}  // namespace kolvadex::db::postgresql
