// Locks and deletion (record_ops.h).
#include "model.h"
#include "ozr_control.h"
#include "record_ops.h"

namespace ozr {

namespace {

// Keeps the session's record locks as counts and applies the lock rules to deletion. LockRecord,
// DeleteRecord and the write checks of model_write.cc ask LockStateForChange before they act, and
// a foreign lock refuses them all. Locks are keyed by company, archive and record id, with the
// company taken from the session at the time of the call.
RecordRef RefOf(const Model& m, OzrLong archive, OzrLong record_id) {
  return {m.session.company, static_cast<uint32_t>(archive), record_id};
}

}  // namespace

// Foreign locks, configured pass answers and confirmations are left as they are.
void EndRecordSession(Model& m) {
  RecordSession& r = m.records;
  r.locks.clear();
  r.scans.clear();
  r.pending_update.reset();
  r.pending_document.reset();
}

OzrLong LockStateForChange(const Model& m, OzrLong archive, OzrLong record_id, bool need_own_lock) {
  const RecordRef ref = RefOf(m, archive, record_id);
  // Tested first: a record in both tables answers LOCKED.
  if (m.records.foreign_locks.count(ref) != 0) return OZR_STANDIN_LOCKED;
  if (need_own_lock && m.records.locks.count(ref) == 0) return OZR_STANDIN_NOT_LOCKED;
  return OZR_STANDIN_OK;
}

OzrLong LockRecord(Model& m, OzrLong archive, OzrLong record_id) {
  RecordStore* store = nullptr;
  const OzrLong selected = SelectedStore(m, archive, &store);
  if (selected != OZR_STANDIN_OK) return selected;
  if (!store->Contains(record_id)) return OZR_STANDIN_NO_RECORD;
  const OzrLong state = LockStateForChange(m, archive, record_id, false);
  if (state != OZR_STANDIN_OK) return state;
  // Locks nest: two calls make the count 2, and the record stays locked until two unlocks.
  ++m.records.locks[RefOf(m, archive, record_id)];
  return OZR_STANDIN_OK;
}

OzrLong UnlockRecord(Model& m, OzrLong archive, OzrLong record_id) {
  RecordStore* store = nullptr;
  const OzrLong selected = SelectedStore(m, archive, &store);
  if (selected != OZR_STANDIN_OK) return selected;
  auto held = m.records.locks.find(RefOf(m, archive, record_id));
  if (held == m.records.locks.end()) return OZR_STANDIN_NOT_LOCKED;
  // An entry at 0 must go, since LockStateForChange tests presence, not the count.
  if (--held->second == 0) m.records.locks.erase(held);
  return OZR_STANDIN_OK;
}

OzrLong DeleteRecord(Model& m, OzrLong archive, OzrLong record_id) {
  RecordStore* store = nullptr;
  const OzrLong selected = SelectedStore(m, archive, &store);
  if (selected != OZR_STANDIN_OK) return selected;
  if (!store->Contains(record_id)) return OZR_STANDIN_NO_RECORD;
  const OzrLong state = LockStateForChange(m, archive, record_id, false);
  if (state != OZR_STANDIN_OK) return state;
  store->Remove(record_id);
  // Drops the whole count, however often the record was locked.
  m.records.locks.erase(RefOf(m, archive, record_id));
  return OZR_STANDIN_OK;
}

}  // namespace ozr
