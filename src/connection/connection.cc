/*
 * Wraps the client library's start, end, server list, log-in and log-out calls and reduces their
 * answers to statuses. Records travel as raw bytes: the list call fills the shared ServerList
 * buffer, from which fields are copied out by offset, and a log-in builds one such record on the
 * stack to choose the server. Log-in also reads the shared ClientType, so that must hold its value
 * before LoginUser runs. Each listing overwrites the buffer of the one before.
 */
#include "connection/connection.h"

#include <cstring>

namespace korva {

int32_t ClientType = kClientTypeBeforeStart;
ServerRecord ServerList[OZR_SERVER_LIST_MAX];

namespace {

// The constant arguments of the server list request; the last but one is the most records the
// library writes into ServerList.
constexpr OzrLong kListArgA = 12;
constexpr OzrLong kListArgB = 3;
constexpr OzrLong kListArgC = 0;
constexpr OzrLong kListArgD = 12;
constexpr OzrLong kListArgE = 0;

constexpr char kNameSeparator[] = " - ";

// Appends `text` to `out` at *used, keeping at most capacity - 1 characters in all.
void Append(char* out, int32_t capacity, int32_t* used, const char* text) {
  // The limit leaves one byte for the zero. With capacity 10, appending "ALPHA", " - " and "Main"
  // keeps 5, 3 and 1 characters: "ALPHA - M".
  for (const char* p = text; *p != '\0' && *used < capacity - 1; ++p) out[(*used)++] = *p;
  out[*used] = '\0';
}

}  // namespace

void StartClientLibrary(int32_t* status) {
  if (OZRExtOpenServices(0) != OZR_SERVICES_VERSION) {
    OZRExtCloseServices();
    *status = kStatusServicesVersion;
    return;
  }
  OZRInit(0);
  // Zero and positive answers both count as started and become 0.
  OzrLong started = OZRStart(2, 0, 2);
  *status = started < 0 ? started : 0;
}

void EndClientLibrary(int32_t* status) {
  // Ending runs in the reverse order of starting: the library first, then the services opened
  // before it.
  OZREnd();
  *status = OZRExtCloseServices();
}

void ListServerRecords(int32_t* count, char* names, int32_t name_stride, int32_t* protocols,
                       int32_t* addresses, int32_t* ports, int32_t maximum) {
  OzrLong n = OZRGetServerList(ServerList, kListArgA, kListArgB, kListArgC, kListArgD,
                               OZR_SERVER_LIST_MAX, kListArgE);
  *count = n;
  if (n < 0) return;
  int32_t copied = n;
  // Only the copying is limited, not *count: with n = 20 and maximum = 8 the caller sees 20 but
  // gets at most 8 entries, so it must not walk its arrays by *count alone. A maximum of 0 or less
  // copies nothing.
  if (copied > maximum) copied = maximum;
  if (copied > OZR_SERVER_LIST_MAX) copied = OZR_SERVER_LIST_MAX;
  for (int32_t i = 0; i < copied; ++i) {
    const ServerRecord& record = ServerList[i];
    if (names != nullptr && name_stride > 0) {
      char name[OZR_SERVER_NAME_SIZE];
      char description[OZR_SERVER_DESCRIPTION_SIZE];
      CopyServerText(record, OZR_SERVER_NAME_OFFSET, OZR_SERVER_NAME_SIZE, name);
      CopyServerText(record, OZR_SERVER_DESCRIPTION_OFFSET, OZR_SERVER_DESCRIPTION_SIZE,
                     description);
      // Widened before multiplying, so that a large stride times the index does not overflow 32
      // bits.
      char* out = names + static_cast<int64_t>(i) * name_stride;
      int32_t used = 0;
      out[0] = '\0';
      Append(out, name_stride, &used, name);
      Append(out, name_stride, &used, kNameSeparator);
      Append(out, name_stride, &used, description);
    }
    if (protocols != nullptr) protocols[i] = LoadServerLong(record, OZR_SERVER_PROTOCOL_OFFSET);
    if (addresses != nullptr) addresses[i] = LoadServerLong(record, OZR_SERVER_ADDRESS_OFFSET);
    if (ports != nullptr) ports[i] = LoadServerLong(record, OZR_SERVER_PORT_OFFSET);
  }
}

void FillLoginField(char* field, int32_t width, const char* text) {
  int32_t n = 0;
  if (text != nullptr) {
    while (n < width && text[n] != '\0') {
      field[n] = text[n];
      ++n;
    }
  }
  // Starts where the copy stopped. A 20-character text in a 16-byte field leaves n = 16, so no
  // spaces are written.
  std::memset(field + n, ' ', static_cast<size_t>(width - n));
}

void LoginUser(int32_t* status, const char* user, const char* password, int32_t first,
               int32_t address, int32_t port) {
  OZRSetCurrentClientType(ClientType);

  ServerRecord server;
  // Clears the stack bytes first, so that the offsets not stored below reach the library as zeros.
  std::memset(server.bytes, 0, sizeof server.bytes);
  StoreServerLong(&server, OZR_SERVER_FIRST_LONG_OFFSET, first);
  StoreServerLong(&server, OZR_SERVER_ADDRESS_OFFSET, address);
  StoreServerLong(&server, OZR_SERVER_PORT_OFFSET, port);
  StoreServerLong(&server, OZR_SERVER_PORT_AGAIN_OFFSET, port);
  OZRSetServer(&server);

  if (OZRNeedsUserName() == OZR_NO_USER_NAME_NEEDED) {
    *status = 0;
    return;
  }
  char password_field[OZR_PASSWORD_FIELD_SIZE];
  char user_field[OZR_USER_FIELD_SIZE];
  FillLoginField(password_field, OZR_PASSWORD_FIELD_SIZE, password);
  FillLoginField(user_field, OZR_USER_FIELD_SIZE, user);
  OzrLong record_id = 0;
  OzrLong answer = OZRAuthenticateUser(user_field, password_field, &record_id);
  *status = answer < 0 ? kStatusAuthenticationRefused : 0;
}

void LogoutUser(int32_t* status) {
  *status = 0;
  OZRLogout();
}

}  // namespace korva
