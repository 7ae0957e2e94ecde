/* The client library's C interface, as the plug-in calls it.
 *
 * The library (libozrcli8 on POSIX, ozrcli8.dll on Windows) is imported by name. Every function is
 * synchronous and answers a 32-bit signed long. `archive` is a four-character archive code (first
 * character in the most significant byte) or a small archive number; `data` is a record's bytes
 * after its 36-byte header, `length` its byte count; `key` a key buffer of `key_length` bytes.
 *
 * What the plug-in relies on, function by function, is stated beside each declaration; the
 * constant arguments it passes are given there too. Everything else is the library's own.
 */
#ifndef KORVA_OZR_H
#define KORVA_OZR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(OZR_BUILDING_LIBRARY)
#define OZR_API __declspec(dllexport)
#else
#define OZR_API __declspec(dllimport)
#endif
#else
#define OZR_API __attribute__((visibility("default")))
#endif

typedef int32_t OzrLong;

/* A server record: the unit of the server list and of the server choice. Integers are 32-bit
 * signed in the machine's byte order; texts are 8-bit and end with a zero byte inside their field.
 *
 * OFFSET SIZE DESCRIPTION
 * 0      4    the library's own
 * 4      4    server choice: the caller's first long
 * 8      4    IPv4 address as a number (first part in the high byte)
 * 12     4    port
 * 16     4    server choice: the port again
 * 20     8    the library's own
 * 28     4    protocol
 * 32     32   server name
 * 64     34   server description */
#define OZR_SERVER_RECORD_SIZE 98
#define OZR_SERVER_FIRST_LONG_OFFSET 4
#define OZR_SERVER_ADDRESS_OFFSET 8
#define OZR_SERVER_PORT_OFFSET 12
#define OZR_SERVER_PORT_AGAIN_OFFSET 16
#define OZR_SERVER_PROTOCOL_OFFSET 28
#define OZR_SERVER_NAME_OFFSET 32
#define OZR_SERVER_NAME_SIZE 32
#define OZR_SERVER_DESCRIPTION_OFFSET 64
#define OZR_SERVER_DESCRIPTION_SIZE 34
/* Widths of the log-in fields of OZRAuthenticateUser. */
#define OZR_USER_FIELD_SIZE 40
#define OZR_PASSWORD_FIELD_SIZE 16
/* The services version the plug-in accepts. */
#define OZR_SERVICES_VERSION 96000
/* The most server records OZRGetServerList writes for the plug-in's arguments. */
#define OZR_SERVER_LIST_MAX 50
/* OZRNeedsUserName's answer when no user name is needed. */
#define OZR_NO_USER_NAME_NEEDED 2

/* ---- Services, start and end ---- */
/* Called with 0; answers OZR_SERVICES_VERSION, anything else is a failure. */
OZR_API OzrLong OZRExtOpenServices(OzrLong zero);
/* Status of ending the library. */
OZR_API OzrLong OZRExtCloseServices(void);
/* Called with 0; answer not examined. */
OZR_API OzrLong OZRInit(OzrLong zero);
/* Called with (2, 0, 2); negative: not started. */
OZR_API OzrLong OZRStart(OzrLong a, OzrLong b, OzrLong c);
/* Answer not examined. */
OZR_API OzrLong OZREnd(void);

/* ---- Servers and log-in ---- */
/* Called with (records, 12, 3, 0, 12, OZR_SERVER_LIST_MAX, 0): writes at most `max` server records
 * of OZR_SERVER_RECORD_SIZE bytes into `records`; answers the count written, or negative. */
OZR_API OzrLong OZRGetServerList(void* records, OzrLong a, OzrLong b, OzrLong c, OzrLong d,
                                 OzrLong max, OzrLong e);
/* Answer not examined. */
OZR_API OzrLong OZRSetCurrentClientType(OzrLong client_type);
/* `server` is a server record of OZR_SERVER_RECORD_SIZE bytes; answer not examined. */
OZR_API OzrLong OZRSetServer(const void* server);
/* OZR_NO_USER_NAME_NEEDED (2): no user name is needed. */
OZR_API OzrLong OZRNeedsUserName(void);
/* `user` is a 40-byte field and `password` a 16-byte field, each space-padded and not ended by a
 * zero byte. Negative: refused. The record identifier written to `record_id` is not used. */
OZR_API OzrLong OZRAuthenticateUser(const char* user, const char* password, OzrLong* record_id);
/* Answer not examined. */
OZR_API OzrLong OZRLogout(void);
/* 1 or more: the company is selected. */
OZR_API OzrLong OZRClientSetCurrentAzienda(OzrLong company);

/* ---- Record access ---- */
/* The record identifier of the record with that key, 0 if none. */
OZR_API OzrLong OZRKey2RecID(OzrLong archive, OzrLong key_number, const void* key,
                             OzrLong key_length);
/* As OZRKey2RecID; also writes an 8-byte record spec to `spec` (not used). */
OZR_API OzrLong OZRKeyLocateRecSpec(OzrLong archive, OzrLong key_number, const void* key,
                                    OzrLong key_length, void* spec);
/* Fill `data` with the record of that key and write its record identifier; negative: failure. */
OZR_API OzrLong OZRGetRecDataFromKey(OzrLong archive, OzrLong key_number, const void* key,
                                     OzrLong key_length, void* data, OzrLong length,
                                     OzrLong* record_id);
OZR_API OzrLong OZRGetArchDataFromKey(OzrLong archive, OzrLong key_number, const void* key,
                                      OzrLong key_length, void* data, OzrLong length,
                                      OzrLong* record_id);
/* Fill `data` with the record of that identifier; negative: failure. */
OZR_API OzrLong OZRGetRecordFromRecID(OzrLong archive, OzrLong record_id, void* data,
                                      OzrLong length);
OZR_API OzrLong OZRGetArchFromRecID(OzrLong archive, OzrLong record_id, void* data, OzrLong length);

/* ---- Writing ---- */
/* Writes the record of that identifier; status. */
OZR_API OzrLong OZRPutRecordFromRecID(OzrLong archive, OzrLong record_id, const void* data,
                                      OzrLong length);
/* Two-pass update: called with (archive, 0, data, length, record_id, -1), then, when that pass was
 * accepted, with mode 0. Answers from -5999 to -4001 are warnings. */
OZR_API OzrLong OZRUpdateArch(OzrLong archive, OzrLong zero, const void* data, OzrLong length,
                              OzrLong record_id, OzrLong mode);
/* Two-pass master/detail add: first (archive, option, master, master_length, detail,
 * detail_length, count, -1, -1, NULL), then, when accepted, with mode 0 and `internal_number` (set
 * to 0 before the call), into which the second pass writes the new internal document number. */
OZR_API OzrLong OZRAddMasterDetailEx(OzrLong archive, OzrLong option, const void* master,
                                     OzrLong master_length, const void* detail,
                                     OzrLong detail_length, OzrLong count, OzrLong mode,
                                     OzrLong minus_one, OzrLong* internal_number);

/* ---- Locks, deletion, confirmation ---- */
/* Negative: the record cannot be locked. */
OZR_API OzrLong OZRLock(OzrLong archive, OzrLong record_id);
/* Answer not examined. */
OZR_API OzrLong OZRUnlock(OzrLong archive, OzrLong record_id);
/* Status. */
OZR_API OzrLong OZRDeleteArc(OzrLong archive, OzrLong record_id);
/* Status. */
OZR_API OzrLong OZRConfirmDOC(OzrLong archive, OzrLong document_number);

/* ---- Scans ---- */
/* A scan handle over the archive in the order of that key; 0: none. */
OZR_API OzrLong OZRScanOpen(OzrLong archive, OzrLong key_number);
OZR_API OzrLong OZRScanArchOpen(OzrLong archive, OzrLong key_number);
/* The next record into `data`; 0 or more: a record, negative: none (end or error). */
OZR_API OzrLong OZRScanNext(OzrLong archive, OzrLong scan, void* data, OzrLong length);
OZR_API OzrLong OZRScanArchNext(OzrLong archive, OzrLong scan, void* data, OzrLong length);
/* Positions the scan on the first record whose key is equal to or greater than `key` and fills
 * `data` with it; 0 or more: a record, negative: failure. */
OZR_API OzrLong OZRScanLocate(OzrLong archive, OzrLong scan, const void* key, OzrLong key_length,
                              void* data, OzrLong length);
OZR_API OzrLong OZRScanArchLocate(OzrLong archive, OzrLong scan, const void* key,
                                  OzrLong key_length, void* data, OzrLong length);
/* Status. */
OZR_API OzrLong OZRScanClose(OzrLong scan);

#ifdef __cplusplus
}
#endif

#endif /* KORVA_OZR_H */
