#include "db/oracle/client_library.h"

#include <array>
#include <utility>
#include <vector>

#include "common/one_line.h"
#include "db/oracle/errors.h"
#include "platform/environment.h"
#include "platform/file_names.h"

namespace kolvadex::db::oracle {
namespace {

#if defined(_WIN32)
constexpr std::array<std::string_view, 1> kFileNames = {"oci.dll"};
constexpr std::string_view kHomeSubfolder = "bin";
#else
constexpr std::array<std::string_view, 7> kFileNames = {
    "libclntsh.so",      "libclntsh.so.23.1", "libclntsh.so.21.1", "libclntsh.so.19.1",
    "libclntsh.so.18.1", "libclntsh.so.12.1", "libclntsh.so.11.1"};
constexpr std::string_view kHomeSubfolder = "lib";
#endif

// Fills `api`; returns the name of the first call the library does not export,
// or nullptr when it exports them all.
const char* BindCalls(const platform::DynamicLibrary& library, oci::Api& api) {
  platform::SymbolBinder bind(library);
  bind.Require("OCIEnvNlsCreate", api.EnvNlsCreate);
  bind.Require("OCINlsCharSetNameToId", api.NlsCharSetNameToId);
  bind.Require("OCINlsEnvironmentVariableGet", api.NlsEnvironmentVariableGet);
  bind.Require("OCINlsNameMap", api.NlsNameMap);
  bind.Require("OCIHandleAlloc", api.HandleAlloc);
  bind.Require("OCIHandleFree", api.HandleFree);
  bind.Require("OCIAttrSet", api.AttrSet);
  bind.Require("OCIAttrGet", api.AttrGet);
  bind.Require("OCIServerAttach", api.ServerAttach);
  bind.Require("OCIServerDetach", api.ServerDetach);
  bind.Require("OCISessionBegin", api.SessionBegin);
  bind.Require("OCISessionEnd", api.SessionEnd);
  bind.Require("OCIStmtPrepare2", api.StmtPrepare2);
  bind.Require("OCIStmtExecute", api.StmtExecute);
  bind.Require("OCIStmtRelease", api.StmtRelease);
  bind.Require("OCIBindByPos", api.BindByPos);
  bind.Require("OCIDefineByPos", api.DefineByPos);
  bind.Require("OCIStmtFetch2", api.StmtFetch2);
  bind.Require("OCITransCommit", api.TransCommit);
  bind.Require("OCITransRollback", api.TransRollback);
  bind.Require("OCIErrorGet", api.ErrorGet);
  bind.Require("OCIBreak", api.Break);
  bind.Require("OCIClientVersion", api.ClientVersion);
  return bind.missing();
}

}  // namespace

std::unique_ptr<ClientLibrary> ClientLibrary::Load(std::string& message) {
  const std::string separator(1, platform::PathSeparator());
  const std::string home = platform::Environment("ORACLE_HOME");
  const std::string home_folder =
      home.empty() ? std::string() : home + separator + std::string(kHomeSubfolder);

  struct Candidate {
    std::string name;
    bool in_home;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(2 * kFileNames.size());
  for (const std::string_view name : kFileNames) candidates.push_back({std::string(name), false});
  if (!home_folder.empty()) {
    for (const std::string_view name : kFileNames) {
      candidates.push_back({home_folder + separator + std::string(name), true});
    }
  }

  std::string first_reason;  // of the first name tried
  std::string home_reason;   // of a file below $ORACLE_HOME that exists but did not load
  std::string unusable;      // a library that loaded but lacks a call
  for (const Candidate& candidate : candidates) {
    std::unique_ptr<ClientLibrary> client(new ClientLibrary());
    std::string reason;
    if (!client->library_.Open(candidate.name, reason)) {
      if (first_reason.empty()) first_reason = reason;
      if (home_reason.empty() && candidate.in_home && platform::FileExists(candidate.name)) {
        home_reason = reason;
      }
      continue;
    }
    if (const char* missing = BindCalls(client->library_, client->functions_); missing != nullptr) {
      if (unusable.empty()) {
        unusable = "Oracle-Client-Bibliothek " + candidate.name +
                   " ist unbrauchbar: die Funktion " + missing + " fehlt";
      }
      continue;
    }
    oci::sword update = 0;
    oci::sword patch = 0;
    oci::sword port = 0;
    client->functions_.ClientVersion(&client->major_, &client->minor_, &update, &patch, &port);
    return client;
  }

  if (!unusable.empty()) {
    message = OneLine(unusable);
    return nullptr;
  }
  std::string names;
  for (const std::string_view name : kFileNames) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  const std::string where = home_folder.empty() ? " im Suchpfad (ORACLE_HOME ist nicht gesetzt)"
                                                : " im Suchpfad und in " + home_folder;
  message = OneLine("Oracle-Client-Bibliothek nicht geladen; versucht: " + names + where +
                    "; Grund: " + (home_reason.empty() ? first_reason : home_reason));
  return nullptr;
}

}  // namespace kolvadex::db::oracle
