/* The control interface of the client-library stand-in, for tests only.
 *
 * The stand-in (libozrcli8 / ozrcli8.dll) implements include/korva/ozr.h from a model of a server:
 * a configuration (servers, users with passwords, companies), a session (services, start,
 * chosen server, authenticated user, selected company) and, per company, its archives of records.
 * These functions reset and inspect that model, force the answers of single functions, and read
 * the call log: one text line per OZR… call, "NAME(ARGUMENTS) -> ANSWER". A password never appears
 * in the log or in any output: its field is always written as sixteen '*'.
 *
 * The configuration is one JSON file, read at the first call: the file named by the environment
 * variable KORVA_OZR_CONFIG, else "ozr-server.json" in the folder of the running executable;
 * without a file the stand-in knows no server, user or company. Its members (all optional):
 *
 *   services_version  long, default 96000: OZRExtOpenServices' answer
 *   needs_user_name   bool, default true: OZRNeedsUserName answers 1 (true) or 2 (false)
 *   servers           [{name, description, protocol, address ("a.b.c.d" or a long), port}]
 *   users             [{name, password_hash}]: "SALT:DIGEST", the lower-case hexadecimal
 *                     SHA-256 of SALT followed by the 16-byte password field (the password, then
 *                     spaces); a plain "password" is also read (tests) and kept only as a digest
 *   companies         [{number, name}]
 *   schema            path of a kdic schema: the archives whose records the server keeps, with
 *                     their record layouts and keys as the dictionary built from it has them
 *   data              path of a JSON file whose "records" member seeds the archives
 *   records           seed records given in the configuration itself, after those of "data":
 *                     [{company, archive, id (optional), fields: {"PATH": "value text", ...}}]
 *   store             path of the data file that keeps the records (default: ozr-store.kst
 *                     beside the configuration file)
 *   servers[].served  bool, default false: a log-in on this server sends the calls to the
 *                     ozr-server listening at its address and port (server/remote_calls.h)
 *   allow_network     bool, default false: ozr-server may listen, and the library connect, on
 *                     addresses other than loopback ones (127.0.0.0/8, ::1)
 *   idle_timeout_seconds  long, default 600: ozr-server closes a session silent this long
 * Relative paths are taken against the folder of the configuration file (against the current
 * folder for OzrControlConfigure). Each seed record starts as the archive's empty record; each of
 * its fields is then written from its text the way the plug-in's field access writes it.
 *
 * The data file. The records of every company live in a storage file of the plug-in's own engine
 * (the kstore tool lists and checks it), opened with journaling at the start-up and committed
 * after every call that changed records, so that a crash loses at most the call in flight and
 * what a call reported done is there at the next start-up. Its place: for a configuration read
 * from a file, the path in the environment variable KORVA_OZR_STORE when it is set, else "store",
 * else ozr-store.kst beside the configuration file; for a configuration given to
 * OzrControlConfigure, "store", else a temporary data file of the process's own, made anew at
 * every reset and deleted when the process ends. The seed records go into a data file only where
 * it has no store for an archive yet: all of a new data file, an archive new in the schema, or
 * one whose layout changed (its records are then dropped, with a message on the error output).
 * A data file that cannot be used (it cannot be opened or made, another process has it open, it
 * is not a storage file, or it is damaged: the engine's check finds problems in it, or a store's
 * header is cut short or contradicts itself) is told on the error output, naming it, and left as
 * it is; the companies then have no archives and OZRStart answers OZR_STANDIN_STORE_FAILED, so
 * that the plug-in's start-up reports it. Damage is never taken for a layout change.
 * A call that changed records but could not write them answers OZR_STANDIN_STORE_FAILED and the
 * data file is back where it was before the call. Locks, scans, remembered passes, confirmed
 * documents and forced answers are the session's, in memory.
 *
 * Records. Every company holds a store for every archive of the schema: records by record id
 * (the first seeded record of an archive gets 1, then 2, ...; "id" chooses one) and one index
 * per key. A key is the concatenation of its segments; a segment is read as offset in the record,
 * length and value type, and keys are ordered segment by segment by value type. The system
 * archive 'SYST' always holds record id 1 (942 bytes when the schema has no 'SYST'). The record
 * functions work on the selected company (OZRClientSetCurrentAzienda) and need a started library
 * and a logged-in user. A read copies at most the length asked for; the key reads and the
 * record-spec locate find the record whose key equals the given bytes (the key length
 * must be the dictionary's); the locate writes archive and record id (4 bytes each) as its
 * record spec.
 *
 * Remote mode (server/remote_calls.h): with KORVA_OZR_SERVER set, or after a log-in on a server
 * the configuration marks "served", the OZR… calls go to an ozr-server and give its answers; the
 * functions here still act on this process's own model only (its call log also receives the
 * lines of the calls the server answered).
 *
 * Every function is safe to call at any time and never throws.
 */
#ifndef KORVA_OZR_CONTROL_H
#define KORVA_OZR_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(OZR_BUILDING_LIBRARY)
#define OZR_CONTROL_API __declspec(dllexport)
#else
#define OZR_CONTROL_API __declspec(dllimport)
#endif
#else
#define OZR_CONTROL_API __attribute__((visibility("default")))
#endif

/* ---- The stand-in's own answers ----------------------------------------------------------------
 */
#define OZR_STANDIN_OK 0
/* OZRNeedsUserName: a user name is needed. */
#define OZR_STANDIN_USER_NAME_NEEDED 1
/* OZRClientSetCurrentAzienda: the company is selected. */
#define OZR_STANDIN_COMPANY_SELECTED 1
/* OZRAuthenticateUser: no user with that name and password. */
#define OZR_STANDIN_REFUSED (-1)
/* The services are not open or the library is not started. */
#define OZR_STANDIN_NOT_STARTED (-2)
/* No server is chosen, or the chosen one is not in the server list. */
#define OZR_STANDIN_NO_SERVER (-3)
/* No user is logged in. */
#define OZR_STANDIN_NOT_LOGGED_IN (-4)
/* No company with that number. */
#define OZR_STANDIN_NO_COMPANY (-5)
/* A bad argument (a null buffer). */
#define OZR_STANDIN_BAD_ARGUMENT (-6)
/* The archive is not one of the dictionary's archives. */
#define OZR_STANDIN_NO_ARCHIVE (-101)
/* No record with that key or record id. */
#define OZR_STANDIN_NO_RECORD (-102)
/* The record is locked by another session (OZRLock, the writes, OZRDeleteArc). */
#define OZR_STANDIN_LOCKED (-103)
/* A write of a record this session has not locked; OZRUnlock of a record it has not locked. */
#define OZR_STANDIN_NOT_LOCKED (-104)
/* A data length that is not the archive's record length. */
#define OZR_STANDIN_BAD_LENGTH (-105)
/* A second pass (mode 0) that does not repeat an accepted first pass. */
#define OZR_STANDIN_NO_FIRST_PASS (-106)
/* OZRAddMasterDetailEx on an archive that has no detail archive. */
#define OZR_STANDIN_NO_DETAIL_ARCHIVE (-107)
/* No open scan with that handle, or the scan belongs to another archive or to the other family of
 * scan calls. */
#define OZR_STANDIN_NO_SCAN (-108)
/* OZRScanNext after the last record; OZRScanLocate beyond the last key. */
#define OZR_STANDIN_END_OF_SCAN (-109)
/* An internal failure of the stand-in (out of memory). */
#define OZR_STANDIN_INTERNAL (-1001)
/* OzrControlConfigure / OzrControlLoadConfig: the configuration cannot be read. */
#define OZR_STANDIN_BAD_CONFIG (-1002)
/* The data file cannot be used (the answer of OZRStart then), or a change cannot be written to it:
 * the change is not made (the data file is back at its state before the call). */
#define OZR_STANDIN_STORE_FAILED (-1003)

/* The served server (or KORVA_OZR_SERVER's) cannot be reached, refused the connection, or the
 * connection to it was lost: the call was not answered. */
#define OZR_STANDIN_NO_CONNECTION (-1004)

/* The most servers OzrControlSetServerCount generates. */
#define OZR_STANDIN_SERVERS_MAX 50

/* ---- Model
 * --------------------------------------------------------------------------------------- */

/* Back to the state right after loading the current configuration, as at a new start-up: services
 * closed, library not started, no server chosen, nobody logged in, no company selected, client type
 * 0, the configured servers, no forced answer, an empty call log, and the company data as the data
 * file holds it (closed and opened again; a temporary one made anew from the seed records). */
OZR_CONTROL_API void OzrControlReset(void);

/* Deletes the data file (and its journal) and resets: every archive starts again from its seed
 * records. Returns 0, or OZR_STANDIN_STORE_FAILED when the new data file cannot be made. */
OZR_CONTROL_API int32_t OzrControlClearData(void);

/* Replaces the configuration by the JSON text `json` and resets (OzrControlReset). Returns 0;
 * OZR_STANDIN_BAD_CONFIG and nothing changes; OZR_STANDIN_STORE_FAILED when the configuration is
 * taken but its data file cannot be opened (the companies then have no archives). */
OZR_CONTROL_API int32_t OzrControlConfigure(const char* json);

/* As OzrControlConfigure with the text of the file at `path`: a configuration read from a file,
 * whose data file lies beside it by default. */
OZR_CONTROL_API int32_t OzrControlLoadConfig(const char* path);

/* Replaces the server list by `count` generated servers; server i (1 ... count) has the name
 * "Server NN" and the description "Generated server NN" (NN: i in two digits), protocol
 * 1 + (i - 1) % 3, address 10.0.0.i and port 1100 + i. Returns 0; a count outside
 * 0 ... OZR_STANDIN_SERVERS_MAX returns OZR_STANDIN_BAD_ARGUMENT and nothing changes. */
OZR_CONTROL_API int32_t OzrControlSetServerCount(int32_t count);

/* ---- Forced answers (until the next reset) -----------------------------------------------------
 */

/* From now on the OZR… function named `function` answers `answer` instead of its own answer (and
 * changes nothing in the session except what its forced answer implies, as each function below
 * states). Returns 0, or OZR_STANDIN_BAD_ARGUMENT for a name that is not an OZR… function. */
OZR_CONTROL_API int32_t OzrControlForceAnswer(const char* function, int32_t answer);
/* The function answers on its own again. Returns 0 or OZR_STANDIN_BAD_ARGUMENT. */
OZR_CONTROL_API int32_t OzrControlClearAnswer(const char* function);

/* OZRExtOpenServices answers `version` (the services still open). */
OZR_CONTROL_API void OzrControlSetServicesVersion(int32_t version);
/* OZRStart answers `result`; a negative result leaves the library not started. */
OZR_CONTROL_API void OzrControlSetStartResult(int32_t result);
/* OZRAuthenticateUser answers `answer`; 0 or more logs the given user name in. */
OZR_CONTROL_API void OzrControlSetAuthenticationAnswer(int32_t answer);
/* OZRNeedsUserName answers `answer` (2: no user name needed, the chosen server lets anyone in). */
OZR_CONTROL_API void OzrControlSetNeedsUserName(int32_t answer);

/* ---- Writes, locks, documents and scans (until the next reset) ---------------------------------
 */

/* From now on pass `mode` (-1 the first, 0 the second) of `function` ("OZRUpdateArch" or
 * "OZRAddMasterDetailEx") answers `answer`. An accepted answer (0 or more, or a warning from -5999
 * to -4001) is given after the pass did its own work, unless that work refused; any other answer
 * is given with nothing done. Returns 0, or OZR_STANDIN_BAD_ARGUMENT for another function or mode.
 */
OZR_CONTROL_API int32_t OzrControlSetPassAnswer(const char* function, int32_t mode, int32_t answer);

/* Another session holds (locked != 0) or releases (locked == 0) record `record_id` of `archive` in
 * `company`: while it holds it, OZRLock, the writes and OZRDeleteArc of that record answer
 * OZR_STANDIN_LOCKED. Returns 0. */
OZR_CONTROL_API int32_t OzrControlSetForeignLock(int32_t company, int32_t archive,
                                                 int32_t record_id, int32_t locked);

/* This session's lock count on record `record_id` of `archive` in `company` (0: not locked). */
OZR_CONTROL_API int32_t OzrControlLockCount(int32_t company, int32_t archive, int32_t record_id);

/* The next master/detail document gets internal number `number` (the ones after it count up).
 * Returns 0, or OZR_STANDIN_BAD_ARGUMENT for a number below 1. */
OZR_CONTROL_API int32_t OzrControlSetNextDocumentNumber(int32_t number);

/* 1 when document `number` of master archive `archive` in `company` was confirmed, else 0. */
OZR_CONTROL_API int32_t OzrControlIsConfirmed(int32_t company, int32_t archive, int32_t number);

/* The number of scans open in the session. */
OZR_CONTROL_API int32_t OzrControlOpenScanCount(void);

/* ---- Session
 * ------------------------------------------------------------------------------------- */

typedef struct OzrControlSession {
  int32_t services_open; /* 1 between OZRExtOpenServices and OZRExtCloseServices */
  int32_t initialised;   /* 1 after OZRInit, until the services close */
  int32_t started;       /* 1 after a successful OZRStart, until OZREnd or closing */
  int32_t client_type;   /* the last OZRSetCurrentClientType */
  int32_t server;        /* index of the chosen server in the list, -1 none or unknown */
  int32_t logged_in;     /* 1 when a user is logged in (or none is needed) */
  int32_t company;       /* the selected company number, 0 none */
} OzrControlSession;

/* Copies the session into *out. */
OZR_CONTROL_API void OzrControlGetSession(OzrControlSession* out);

/* ---- Call log
 * ------------------------------------------------------------------------------------ */

/* Number of lines in the log (it keeps the last 10,000 calls). */
OZR_CONTROL_API int32_t OzrControlLogCount(void);
/* Copies line `index` (from 0) into `buffer`: at most capacity - 1 bytes and a zero byte. Returns
 * the line's full length, or -1 when there is no such line (then nothing is written). */
OZR_CONTROL_API int32_t OzrControlLogLine(int32_t index, char* buffer, int32_t capacity);
/* Empties the log. */
OZR_CONTROL_API void OzrControlClearLog(void);

#ifdef __cplusplus
}
#endif

#endif /* KORVA_OZR_CONTROL_H */
