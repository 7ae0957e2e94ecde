// The sessions of ozr-server (served_calls.h).
#include "served_calls.h"

#include <set>
#include <utility>
#include <vector>

#include "config.h"
#include "local_calls.h"
#include "ozr_control.h"
#include "platform/endian.h"

namespace ozr {
namespace {

// The fields of one request, read against its call's shape.
class Fields {
 public:
  explicit Fields(std::vector<Field> fields) : fields_(std::move(fields)) {}

  int32_t L(size_t i) const { return fields_[i].value; }
  // The buffer of field i: null for 'N', else its bytes (never null, even when empty).
  uint8_t* P(size_t i) {
    // An empty vector may give a null data pointer, so the spare byte stands in for it; otherwise
    // the call could not tell an empty buffer from a null one.
    Field& f = fields_[i];
    if (f.kind == 'N') return nullptr;
    return f.bytes.empty() ? &empty_ : f.bytes.data();
  }
  const char* C(size_t i) { return reinterpret_cast<const char*>(P(i)); }
  // CheckSizes requires exactly kLongExtent bytes, or a null, for the fields read this way. What
  // the call stores through the pointer lands in the field's own bytes, from which Serve makes the
  // reply.
  OzrLong* Long(size_t i) { return reinterpret_cast<OzrLong*>(P(i)); }
  // Whether field i is null or holds exactly `size` bytes; notes a mismatch.
  void Need(size_t i, size_t size) {
    const Field& f = fields_[i];
    // The mark is only ever cleared, so several checks can run in a row and be judged once at the
    // end.
    if (f.kind != 'N' && f.bytes.size() != size) sized_ = false;
  }
  bool sized() const { return sized_; }
  const std::vector<Field>& all() const { return fields_; }

 private:
  std::vector<Field> fields_;
  uint8_t empty_ = 0;
  bool sized_ = true;
};

// Checks the buffers of call `id` against its arguments; false for a buffer of another size.
bool CheckSizes(CallId id, Fields& f) {
  // The length arguments and the buffers arrive separately from the client, while the calls trust
  // the lengths when they use the pointers. Each case therefore ties a buffer to the argument that
  // describes it, for example field 2 to the length in field 3. Without this a call could run past
  // the end of a field's vector. A new call with a buffer needs a case here as well as in Run.
  switch (id) {
    case CallId::kGetServerList:
      f.Need(0, ServerListExtent(f.L(5)));
      break;
    case CallId::kSetServer:
      f.Need(0, kServerRecordExtent);
      break;
    case CallId::kAuthenticateUser:
      f.Need(0, kUserFieldExtent);
      f.Need(1, kPasswordFieldExtent);
      f.Need(2, kLongExtent);
      break;
    case CallId::kKey2RecID:
      f.Need(2, ExtentOf(f.L(3)));
      break;
    case CallId::kKeyLocateRecSpec:
      f.Need(2, ExtentOf(f.L(3)));
      f.Need(4, kRecordSpecExtent);
      break;
    case CallId::kGetRecDataFromKey:
    case CallId::kGetArchDataFromKey:
      f.Need(2, ExtentOf(f.L(3)));
      f.Need(4, ExtentOf(f.L(5)));
      f.Need(6, kLongExtent);
      break;
    case CallId::kGetRecordFromRecID:
    case CallId::kGetArchFromRecID:
    case CallId::kScanNext:
    case CallId::kScanArchNext:
      f.Need(2, ExtentOf(f.L(3)));
      break;
    case CallId::kPutRecordFromRecID:
    case CallId::kUpdateArch:
      f.Need(2, ExtentOf(f.L(3)));
      break;
    case CallId::kAddMasterDetailEx:
      f.Need(2, ExtentOf(f.L(3)));
      f.Need(4, DetailExtent(f.L(5), f.L(6)));
      f.Need(9, kLongExtent);
      break;
    case CallId::kScanLocate:
    case CallId::kScanArchLocate:
      f.Need(2, ExtentOf(f.L(3)));
      f.Need(4, ExtentOf(f.L(5)));
      break;
    default:
      // The calls that end up here pass plain longs or nothing, so there is no buffer to compare.
      break;
  }
  return f.sized();
}

// Runs call `id` with its fields on the model of the process.
OzrLong Run(CallId id, Fields& f) {
  using namespace local;
  // Field indexes are positions in the call's shape, so each case must agree with both that shape
  // and the indexes used in CheckSizes.
  switch (id) {
    case CallId::kExtOpenServices:
      return OZRExtOpenServices(f.L(0));
    case CallId::kExtCloseServices:
      return OZRExtCloseServices();
    case CallId::kInit:
      return OZRInit(f.L(0));
    case CallId::kStart:
      return OZRStart(f.L(0), f.L(1), f.L(2));
    case CallId::kEnd:
      return OZREnd();
    case CallId::kGetServerList:
      return OZRGetServerList(f.P(0), f.L(1), f.L(2), f.L(3), f.L(4), f.L(5), f.L(6));
    case CallId::kSetCurrentClientType:
      return OZRSetCurrentClientType(f.L(0));
    case CallId::kSetServer:
      return OZRSetServer(f.P(0));
    case CallId::kNeedsUserName:
      return OZRNeedsUserName();
    case CallId::kAuthenticateUser:
      return OZRAuthenticateUser(f.C(0), f.C(1), f.Long(2));
    case CallId::kLogout:
      return OZRLogout();
    case CallId::kClientSetCurrentAzienda:
      return OZRClientSetCurrentAzienda(f.L(0));
    case CallId::kKey2RecID:
      return OZRKey2RecID(f.L(0), f.L(1), f.P(2), f.L(3));
    case CallId::kKeyLocateRecSpec:
      return OZRKeyLocateRecSpec(f.L(0), f.L(1), f.P(2), f.L(3), f.P(4));
    case CallId::kGetRecDataFromKey:
      return OZRGetRecDataFromKey(f.L(0), f.L(1), f.P(2), f.L(3), f.P(4), f.L(5), f.Long(6));
    case CallId::kGetArchDataFromKey:
      return OZRGetArchDataFromKey(f.L(0), f.L(1), f.P(2), f.L(3), f.P(4), f.L(5), f.Long(6));
    case CallId::kGetRecordFromRecID:
      return OZRGetRecordFromRecID(f.L(0), f.L(1), f.P(2), f.L(3));
    case CallId::kGetArchFromRecID:
      return OZRGetArchFromRecID(f.L(0), f.L(1), f.P(2), f.L(3));
    case CallId::kPutRecordFromRecID:
      return OZRPutRecordFromRecID(f.L(0), f.L(1), f.P(2), f.L(3));
    case CallId::kUpdateArch:
      return OZRUpdateArch(f.L(0), f.L(1), f.P(2), f.L(3), f.L(4), f.L(5));
    case CallId::kAddMasterDetailEx:
      return OZRAddMasterDetailEx(f.L(0), f.L(1), f.P(2), f.L(3), f.P(4), f.L(5), f.L(6), f.L(7),
                                  f.L(8), f.Long(9));
    case CallId::kLock:
      return OZRLock(f.L(0), f.L(1));
    case CallId::kUnlock:
      return OZRUnlock(f.L(0), f.L(1));
    case CallId::kDeleteArc:
      return OZRDeleteArc(f.L(0), f.L(1));
    case CallId::kConfirmDOC:
      return OZRConfirmDOC(f.L(0), f.L(1));
    case CallId::kScanOpen:
      return OZRScanOpen(f.L(0), f.L(1));
    case CallId::kScanArchOpen:
      return OZRScanArchOpen(f.L(0), f.L(1));
    case CallId::kScanNext:
      return OZRScanNext(f.L(0), f.L(1), f.P(2), f.L(3));
    case CallId::kScanArchNext:
      return OZRScanArchNext(f.L(0), f.L(1), f.P(2), f.L(3));
    case CallId::kScanLocate:
      return OZRScanLocate(f.L(0), f.L(1), f.P(2), f.L(3), f.P(4), f.L(5));
    case CallId::kScanArchLocate:
      return OZRScanArchLocate(f.L(0), f.L(1), f.P(2), f.L(3), f.P(4), f.L(5));
    case CallId::kScanClose:
      return OZRScanClose(f.L(0));
    case CallId::kCount:
      break;
  }
  // Serve has already refused numbers from kCount up, so only a call without a case of its own
  // gets this answer.
  return OZR_STANDIN_INTERNAL;
}

// The user field without its trailing spaces and zero bytes.
std::string UserName(const Field& field) {
  // Padding is taken from the end only: "ANNA B" followed by two spaces and a zero byte gives
  // "ANNA B", and a field of padding alone gives an empty name.
  std::string name(field.bytes.begin(), field.bytes.end());
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name;
}

}  // namespace

int32_t ServedSessions::Load(const std::string& path, std::string* error) {
  // The engine mutex is taken before the model's lock here, in settings and in Serve; taking them
  // in the opposite order anywhere could deadlock.
  std::lock_guard<std::mutex> engine(engine_);
  std::string text;
  // The file is read before the model is touched, so an unreadable path leaves the model as it
  // was.
  if (!ReadTextFile(path, &text)) {
    *error = "cannot be read";
    return OZR_STANDIN_BAD_CONFIG;
  }
  Model& m = TheModel();
  std::lock_guard<std::mutex> guard(m.lock);
  return ConfigureModel(m, text, FolderOf(path), true, error, kServedDataFileName);
}

ServedSessions::Settings ServedSessions::settings() {
  std::lock_guard<std::mutex> engine(engine_);
  Model& m = TheModel();
  std::lock_guard<std::mutex> guard(m.lock);
  // The values are copied while both locks are held, so the caller can use them after the locks
  // are released.
  return Settings{m.config.servers, m.config.allow_network, m.config.idle_timeout_seconds};
}

int64_t ServedSessions::Open() {
  std::lock_guard<std::mutex> engine(engine_);
  // Numbers only go up and are not reused after Close, so a late request for a closed session is
  // refused instead of reaching a newer one.
  const int64_t id = next_++;
  sessions_.emplace(id, State());
  return id;
}

void ServedSessions::Close(int64_t id) {
  std::lock_guard<std::mutex> engine(engine_);
  // The session's locks live in the erased state, so the next call of another session no longer
  // finds them among the foreign ones. An unknown number changes nothing.
  sessions_.erase(id);
}

size_t ServedSessions::count() {
  std::lock_guard<std::mutex> engine(engine_);
  return sessions_.size();
}

bool ServedSessions::Serve(int64_t id, const uint8_t* body, size_t size, FrameBytes* reply,
                           CallNote* note) {
  FrameReader reader(body, size);
  const uint32_t number = reader.U32();
  // The bound is checked before the number is used as an index into kCallShapes.
  if (!reader.ok() || number >= static_cast<uint32_t>(CallId::kCount)) return false;
  const CallId call = static_cast<CallId>(number);
  std::vector<Field> read;
  for (const char* kind = kCallShapes[number].shape; *kind != '\0'; ++kind) {
    read.push_back(reader.Next(*kind));
  }
  // The request is judged completely before the engine mutex is taken, so a malformed one neither
  // waits for a running call nor alters any session.
  if (!reader.done()) return false;
  Fields fields(std::move(read));
  if (!CheckSizes(call, fields)) return false;

  std::lock_guard<std::mutex> engine(engine_);
  // The iterator stays valid through the whole call, because Open and Close need the same mutex to
  // change the map.
  auto session = sessions_.find(id);
  if (session == sessions_.end()) return false;
  Model& m = TheModel();
  {
    // The session's state goes into the model for the call; the others' locks are foreign to it.
    std::set<RecordRef> others;
    // Between calls each session's state rests in this map, so walking it finds all the locks held
    // elsewhere. If session 1 has locked a record and session 2 calls, that record enters the set.
    for (const auto& [other, state] : sessions_) {
      if (other == id) continue;
      for (const auto& [record, count] : state.records.locks) others.insert(record);
    }
    std::lock_guard<std::mutex> guard(m.lock);
    // The model's own resting state is parked in the session's entry until the second pair of
    // swaps returns it. The foreign locks are set after the swap, since set earlier they would be
    // swapped out with that resting state.
    std::swap(m.session, session->second.session);
    std::swap(m.records, session->second.records);
    m.records.foreign_locks = std::move(others);
    // Emptied so that a line found after the call can only come from this call.
    m.log.clear();
  }
  // The model's lock is released for the call, but the engine mutex is still held, so no other
  // session's state can be swapped in meanwhile.
  const OzrLong answer = Run(call, fields);
  std::string line;
  {
    std::lock_guard<std::mutex> guard(m.lock);
    std::swap(m.session, session->second.session);
    std::swap(m.records, session->second.records);
    // The set was true only for this call; the next one builds it again from the locks then held.
    session->second.records.foreign_locks.clear();
    if (!m.log.empty()) line = m.log.back();
    m.log.clear();
  }

  FrameWriter out;
  // The reply is the answer as four little-endian bytes, then the read-write buffers in shape
  // order, then the log line. Null and read-only fields add nothing, so the receiver must know
  // from its own request which buffers to expect.
  uint8_t word[4];
  korva::StoreLE32(word, static_cast<uint32_t>(answer));
  out.Raw(word, sizeof word);
  for (const Field& field : fields.all()) {
    if (field.kind == 'B') out.Sized(field.bytes.data(), field.bytes.size());
  }
  out.Sized(line.data(), line.size());
  *reply = out.body();
  note->call = call;
  note->answer = answer;
  if (call == CallId::kAuthenticateUser) note->user = UserName(fields.all()[0]);
  return true;
}

}  // namespace ozr
