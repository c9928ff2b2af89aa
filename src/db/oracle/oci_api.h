// The part of the Oracle Call Interface (OCI) that the Oracle session uses,
// declared from Oracle's public OCI documentation: the scalar types, the opaque
// handle types, the few constants, and one function-pointer type per call.
//
// Nothing here links against Oracle: the calls are looked up by name in the
// client library loaded at run time (client_library.h). The client library's
// calls use the C calling convention (cdecl), on 32-bit Windows too: ODPI-C's
// dpiOci.c and ocilib's oci/api.h, which load oci.dll the same way, declare
// their pointers to its calls without any other convention. So do the
// pointer types below, and a library exporting its calls with another
// convention does not match them.
#ifndef KOLVADEX_DB_ORACLE_OCI_API_H_
#define KOLVADEX_DB_ORACLE_OCI_API_H_

#include <cstddef>
#include <cstdint>

namespace kolvadex::db::oracle::oci {

// Scalar types of the interface.
using sword = int;
using sb4 = std::int32_t;
using ub4 = std::uint32_t;
using ub8 = std::uint64_t;
using ub2 = std::uint16_t;
using OraText = unsigned char;

// Opaque handles; only pointers to them are ever used.
struct OCIEnv;
struct OCIError;
struct OCIServer;
struct OCISvcCtx;
struct OCISession;
struct OCIStmt;
struct OCISnapshot;
struct OCIBind;
struct OCIDefine;

// Return codes.
inline constexpr sword OCI_SUCCESS = 0;
inline constexpr sword OCI_SUCCESS_WITH_INFO = 1;
inline constexpr sword OCI_NO_DATA = 100;
inline constexpr sword OCI_ERROR = -1;
inline constexpr sword OCI_INVALID_HANDLE = -2;

// The mode of every call that takes no special mode.
inline constexpr ub4 OCI_DEFAULT = 0;
// Environment mode: handles are used from more than one thread (OCIBreak).
inline constexpr ub4 OCI_THREADED = 1;

// Handle types.
inline constexpr ub4 OCI_HTYPE_ENV = 1;
inline constexpr ub4 OCI_HTYPE_ERROR = 2;
inline constexpr ub4 OCI_HTYPE_SVCCTX = 3;
inline constexpr ub4 OCI_HTYPE_STMT = 4;
inline constexpr ub4 OCI_HTYPE_SERVER = 8;
inline constexpr ub4 OCI_HTYPE_SESSION = 9;

// Attributes.
inline constexpr ub4 OCI_ATTR_SERVER = 6;      // service context: its server handle
inline constexpr ub4 OCI_ATTR_SESSION = 7;     // service context: its user session handle
inline constexpr ub4 OCI_ATTR_ROW_COUNT = 9;   // statement: rows processed, ub4
inline constexpr ub4 OCI_ATTR_USERNAME = 22;   // user session: user name
inline constexpr ub4 OCI_ATTR_PASSWORD = 23;   // user session: password
inline constexpr ub4 OCI_ATTR_STMT_TYPE = 24;  // statement: its type, ub2
// Environment: the client character set it works in, ub2.
inline constexpr ub4 OCI_ATTR_ENV_CHARSET_ID = 31;
// Server handle: whether the connection is still there, ub4.
inline constexpr ub4 OCI_ATTR_SERVER_STATUS = 143;
// Statement: rows processed, ub8. Clients from 12.1 on.
inline constexpr ub4 OCI_ATTR_UB8_ROW_COUNT = 457;
// Service context: the longest one round trip to the server may take, in
// milliseconds, ub4; 0 for no limit. Clients from 18c on.
inline constexpr ub4 OCI_ATTR_CALL_TIMEOUT = 531;

// OCI_ATTR_SERVER_STATUS of a server whose connection is usable.
inline constexpr ub4 OCI_SERVER_NORMAL = 1;

// OCINlsEnvironmentVariableGet: the character set NLS_LANG names, ub2.
inline constexpr ub2 OCI_NLS_CHARSET_ID = 93;
// OCINlsNameMap: from an IANA character set name to Oracle's.
inline constexpr ub4 OCI_NLS_CS_IANA_TO_ORA = 0;
// Size of a buffer that holds any name of OCINlsNameMap.
inline constexpr std::size_t OCI_NLS_MAXBUFSZ = 100;

// Credential types of OCISessionBegin.
inline constexpr ub4 OCI_CRED_RDBMS = 1;  // user name and password
inline constexpr ub4 OCI_CRED_EXT = 2;    // external (operating-system) authentication

// Syntax of OCIStmtPrepare2: the server's native one.
inline constexpr ub4 OCI_NTV_SYNTAX = 1;

// Statement type (OCI_ATTR_STMT_TYPE) of a query.
inline constexpr ub2 OCI_STMT_SELECT = 1;

// External data types of OCIBindByPos and OCIDefineByPos (the OCI header
// ocidfn.h, as ocilib's oci_defs.h and ODPI-C's dpiImpl.h repeat it): text of
// the given length, a zero-terminated text, and an unsigned integer of the
// given size (ODPI-C binds and defines uint64_t so).
inline constexpr ub2 SQLT_CHR = 1;
inline constexpr ub2 SQLT_STR = 5;
inline constexpr ub2 SQLT_UIN = 68;

// Orientation of OCIStmtFetch2: the next row.
inline constexpr ub2 OCI_FETCH_NEXT = 2;

// Size of a buffer that holds any error text of OCIErrorGet.
inline constexpr ub4 kErrorTextSize = 3072;

extern "C" {
using OCIEnvCreateFn = sword (*)(OCIEnv** envhpp, ub4 mode, const void* ctxp,
                                 void* (*malocfp)(void* ctxp, std::size_t size),
                                 void* (*ralocfp)(void* ctxp, void* memptr, std::size_t newsize),
                                 void (*mfreefp)(void* ctxp, void* memptr), std::size_t xtramem_sz,
                                 void** usrmempp);
using OCIEnvNlsCreateFn = sword (*)(OCIEnv** envhpp, ub4 mode, void* ctxp,
                                    void* (*malocfp)(void* ctxp, std::size_t size),
                                    void* (*ralocfp)(void* ctxp, void* memptr, std::size_t newsize),
                                    void (*mfreefp)(void* ctxp, void* memptr),
                                    std::size_t xtramem_sz, void** usrmempp, ub2 charset,
                                    ub2 ncharset);
using OCINlsCharSetNameToIdFn = ub2 (*)(void* envhp, const OraText* name);
using OCINlsEnvironmentVariableGetFn = sword (*)(void* val, std::size_t size, ub2 item, ub2 charset,
                                                 std::size_t* rsize);
using OCINlsNameMapFn = sword (*)(void* envhp, OraText* buf, std::size_t buflen,
                                  const OraText* srcbuf, ub4 flag);
using OCIHandleAllocFn = sword (*)(const void* parenth, void** hndlpp, ub4 type,
                                   std::size_t xtramem_sz, void** usrmempp);
using OCIHandleFreeFn = sword (*)(void* hndlp, ub4 type);
using OCIAttrSetFn = sword (*)(void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size,
                               ub4 attrtype, OCIError* errhp);
using OCIAttrGetFn = sword (*)(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep,
                               ub4 attrtype, OCIError* errhp);
using OCIServerAttachFn = sword (*)(OCIServer* srvhp, OCIError* errhp, const OraText* dblink,
                                    sb4 dblink_len, ub4 mode);
using OCIServerDetachFn = sword (*)(OCIServer* srvhp, OCIError* errhp, ub4 mode);
using OCISessionBeginFn = sword (*)(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 credt,
                                    ub4 mode);
using OCISessionEndFn = sword (*)(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 mode);
using OCIStmtPrepare2Fn = sword (*)(OCISvcCtx* svchp, OCIStmt** stmthp, OCIError* errhp,
                                    const OraText* stmttext, ub4 stmt_len, const OraText* key,
                                    ub4 keylen, ub4 language, ub4 mode);
using OCIStmtExecuteFn = sword (*)(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters,
                                   ub4 rowoff, const OCISnapshot* snap_in, OCISnapshot* snap_out,
                                   ub4 mode);
using OCIStmtReleaseFn = sword (*)(OCIStmt* stmtp, OCIError* errhp, const OraText* key, ub4 keylen,
                                   ub4 mode);
using OCIBindByPosFn = sword (*)(OCIStmt* stmtp, OCIBind** bindpp, OCIError* errhp, ub4 position,
                                 void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* alenp,
                                 ub2* rcodep, ub4 maxarr_len, ub4* curelep, ub4 mode);
using OCIDefineByPosFn = sword (*)(OCIStmt* stmtp, OCIDefine** defnpp, OCIError* errhp,
                                   ub4 position, void* valuep, sb4 value_sz, ub2 dty, void* indp,
                                   ub2* rlenp, ub2* rcodep, ub4 mode);
using OCIStmtFetch2Fn = sword (*)(OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2 orientation,
                                  sb4 scroll_offset, ub4 mode);
using OCITransCommitFn = sword (*)(OCISvcCtx* svchp, OCIError* errhp, ub4 flags);
using OCITransRollbackFn = sword (*)(OCISvcCtx* svchp, OCIError* errhp, ub4 flags);
using OCIErrorGetFn = sword (*)(void* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep,
                                OraText* bufp, ub4 bufsiz, ub4 type);
using OCIBreakFn = sword (*)(void* hndlp, OCIError* errhp);
using OCIClientVersionFn = void (*)(sword* major_version, sword* minor_version, sword* update_num,
                                    sword* patch_num, sword* port_update_num);
}

// The calls of one loaded client library; every pointer is set once loaded.
struct Api {
  OCIEnvNlsCreateFn EnvNlsCreate = nullptr;
  OCINlsCharSetNameToIdFn NlsCharSetNameToId = nullptr;
  OCINlsEnvironmentVariableGetFn NlsEnvironmentVariableGet = nullptr;
  OCINlsNameMapFn NlsNameMap = nullptr;
  OCIHandleAllocFn HandleAlloc = nullptr;
  OCIHandleFreeFn HandleFree = nullptr;
  OCIAttrSetFn AttrSet = nullptr;
  OCIAttrGetFn AttrGet = nullptr;
  OCIServerAttachFn ServerAttach = nullptr;
  OCIServerDetachFn ServerDetach = nullptr;
  OCISessionBeginFn SessionBegin = nullptr;
  OCISessionEndFn SessionEnd = nullptr;
  OCIStmtPrepare2Fn StmtPrepare2 = nullptr;
  OCIStmtExecuteFn StmtExecute = nullptr;
  OCIStmtReleaseFn StmtRelease = nullptr;
  OCIBindByPosFn BindByPos = nullptr;
  OCIDefineByPosFn DefineByPos = nullptr;
  OCIStmtFetch2Fn StmtFetch2 = nullptr;
  OCITransCommitFn TransCommit = nullptr;
  OCITransRollbackFn TransRollback = nullptr;
  OCIErrorGetFn ErrorGet = nullptr;
  OCIBreakFn Break = nullptr;
  OCIClientVersionFn ClientVersion = nullptr;
};

}  // namespace kolvadex::db::oracle::oci

#endif  // KOLVADEX_DB_ORACLE_OCI_API_H_
