// Writes, two-pass updates, master/detail documents and their confirmation (record_ops.h).
#include <algorithm>
#include <cstring>

#include "model.h"
#include "ozr_control.h"
#include "platform/endian.h"
#include "record_ops.h"
#include "records/master_detail.h"

namespace ozr {

namespace {

// Changes records, either at once (PutRecord) or in two passes, where the first call checks and
// remembers the data and the second must bring the same data again before anything is stored. The
// remembered pass lives in m.records, one for updates and one for documents, and is dropped after
// a second pass whatever its answer. Updates need the session's own lock on the record. Adding a
// document inserts one master record and its detail rows under a common internal number, which
// ConfirmDocument later looks up.
constexpr OzrLong kFirstPass = -1;
constexpr OzrLong kSecondPass = 0;

// Takes a copy, so that the remembered pass does not depend on the caller's buffer. Size 0 gives
// empty bytes without reading `data`, which may then be null.
Bytes BytesOf(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  return size == 0 ? Bytes() : Bytes(p, p + size);
}

// Runs the pass `mode` of `function`: its own `work` and, when a pass answer is configured,
// that answer instead (given after the work when it is accepted, without the work otherwise).
template <typename Work>
OzrLong RunPass(Model& m, const char* function, OzrLong mode, Work work) {
  // Answers are configured per function and pass, so the first pass can be accepted and the second
  // refused.
  auto configured = m.records.pass_answers.find({function, mode});
  if (configured == m.records.pass_answers.end()) return work();
  // Without the work a first pass remembers nothing new and a second pass stores nothing.
  if (!korva::acceptStatus(configured->second)) return configured->second;
  const OzrLong own = work();
  // A negative answer of the work wins, so a configured acceptance cannot hide a real failure.
  return own < 0 ? own : configured->second;
}

// The checks of a write of record `record_id`: OZR_STANDIN_OK and *out, or the refusal.
OzrLong CheckWrite(Model& m, OzrLong archive, OzrLong record_id, const void* data, OzrLong length,
                   RecordStore** out) {
  RecordStore* store = nullptr;
  const OzrLong selected = SelectedStore(m, archive, &store);
  if (selected != OZR_STANDIN_OK) return selected;
  if (data == nullptr) return OZR_STANDIN_BAD_ARGUMENT;
  if (!store->Contains(record_id)) return OZR_STANDIN_NO_RECORD;
  // Records have a fixed length: a shorter or longer buffer is refused, not padded or cut.
  if (length != store->layout().record_length) return OZR_STANDIN_BAD_LENGTH;
  // Unlike deletion, a write demands a lock held by this session.
  const OzrLong state = LockStateForChange(m, archive, record_id, true);
  if (state != OZR_STANDIN_OK) return state;
  *out = store;
  return OZR_STANDIN_OK;
}

OzrLong FirstUpdatePass(Model& m, OzrLong archive, const void* data, OzrLong length,
                        OzrLong record_id) {
  // Cleared before the checks, so a refused first pass also cancels an earlier one.
  m.records.pending_update.reset();
  RecordStore* store = nullptr;
  const OzrLong checked = CheckWrite(m, archive, record_id, data, length, &store);
  if (checked != OZR_STANDIN_OK) return checked;
  m.records.pending_update = PendingUpdate{m.session.company, static_cast<uint32_t>(archive),
                                           record_id, BytesOf(data, static_cast<size_t>(length))};
  return OZR_STANDIN_OK;
}

OzrLong SecondUpdatePass(Model& m, OzrLong archive, const void* data, OzrLong length,
                         OzrLong record_id) {
  RecordStore* store = nullptr;
  // The checks run again because the record may have been deleted, unlocked or locked elsewhere
  // since the first pass.
  const OzrLong checked = CheckWrite(m, archive, record_id, data, length, &store);
  if (checked != OZR_STANDIN_OK) return checked;
  const std::optional<PendingUpdate>& pending = m.records.pending_update;
  Bytes bytes = BytesOf(data, static_cast<size_t>(length));
  // Company, archive, record and every byte must match: changing one byte between the passes
  // answers NO_FIRST_PASS and leaves the record as it was.
  if (!pending || pending->company != m.session.company ||
      pending->archive != static_cast<uint32_t>(archive) || pending->record_id != record_id ||
      pending->data != bytes) {
    return OZR_STANDIN_NO_FIRST_PASS;
  }
  // `bytes` is moved only after the comparison has used it.
  store->Replace(record_id, std::move(bytes));
  return OZR_STANDIN_OK;
}

// The stores of a document of master archive `archive`, and the checks of its data.
OzrLong CheckDocument(Model& m, OzrLong archive, const void* master, OzrLong master_length,
                      const void* detail, OzrLong detail_length, OzrLong count,
                      RecordStore** master_store, RecordStore** detail_store) {
  // Sets *master_store even when a later check refuses; callers use the stores only on OK.
  const OzrLong selected = SelectedStore(m, archive, master_store);
  if (selected != OZR_STANDIN_OK) return selected;
  // 0 means the archive has no detail archive and so cannot be the master of a document.
  const uint32_t detail_archive = korva::DetailArchiveOf(static_cast<uint32_t>(archive));
  if (detail_archive == 0) return OZR_STANDIN_NO_DETAIL_ARCHIVE;
  const OzrLong detail_selected =
      SelectedStore(m, static_cast<OzrLong>(detail_archive), detail_store);
  if (detail_selected != OZR_STANDIN_OK) return detail_selected;
  // A document without rows is allowed: with count 0, `detail` may be null.
  if (master == nullptr || count < 0 || (count > 0 && detail == nullptr)) {
    return OZR_STANDIN_BAD_ARGUMENT;
  }
  // The detail length is checked even when count is 0.
  if (master_length != (*master_store)->layout().record_length ||
      detail_length != (*detail_store)->layout().record_length) {
    return OZR_STANDIN_BAD_LENGTH;
  }
  return OZR_STANDIN_OK;
}

// Call only after CheckDocument: the casts to size_t rely on a count that is not negative and on
// lengths equal to the layouts'. Three rows of 50 bytes become one block of 150.
PendingDocument DocumentOf(const Model& m, OzrLong archive, OzrLong option, const void* master,
                           OzrLong master_length, const void* detail, OzrLong detail_length,
                           OzrLong count) {
  return PendingDocument{
      m.session.company,
      static_cast<uint32_t>(archive),
      option,
      count,
      BytesOf(master, static_cast<size_t>(master_length)),
      BytesOf(detail, static_cast<size_t>(count) * static_cast<size_t>(detail_length))};
}

// The option and the count must match too, not just the bytes.
bool SameDocument(const PendingDocument& a, const PendingDocument& b) {
  return a.company == b.company && a.archive == b.archive && a.option == b.option &&
         a.count == b.count && a.master == b.master && a.details == b.details;
}

// The value of the number field `field` of `data` (0 when it lies outside).
int32_t NumberIn(const SegmentDef& field, const Bytes& data) {
  // All four bytes must lie inside: a field at offset 10 needs at least 14 bytes of data.
  if (static_cast<size_t>(field.offset) + 4 > data.size()) return 0;
  return static_cast<int32_t>(korva::LoadLE32(data.data() + field.offset));
}

void StoreNumber(const std::optional<SegmentDef>& field, Bytes* data, int32_t number) {
  // Without a number field, or with one outside the data, the record keeps the bytes the caller
  // gave.
  if (!field || static_cast<size_t>(field->offset) + 4 > data->size()) return;
  korva::StoreLE32(data->data() + field->offset, static_cast<uint32_t>(number));
}

// The internal number of the next document of `store`, master archive `archive`.
int32_t NextDocumentNumber(Model& m, uint32_t archive, const RecordStore& store) {
  // A preset next number goes first and counts up by itself; documents_given is not touched.
  if (m.records.next_document > 0) return m.records.next_document++;
  const std::optional<SegmentDef> field = NumberFieldOf(store.layout());
  // With no field to read numbers from, the store's size gives the number: 4 records make the next
  // one 5.
  if (!field) return static_cast<int32_t>(store.size()) + 1;
  // A reference into the map, starting at 0 for a new company and archive; assigning to it below
  // records the number as given.
  int32_t& given = m.documents_given[{m.session.company, archive}];
  int32_t highest = given;
  // Takes the larger of the last number given and the stored ones. With 7 given and 5 and 9
  // stored, the answer is 10; if that document is deleted, the next is 11, because 10 was kept in
  // `given`.
  store.ForEach([&](const StoredRecord& record) {
    highest = std::max(highest, NumberIn(*field, record.data));
    return true;
  });
  given = highest + 1;
  return given;
}

}  // namespace

// The first fitting segment wins, in the order of the keys and then of their segments, so the
// order in the schema decides which field carries the document number.
std::optional<SegmentDef> NumberFieldOf(const ArchiveLayout& layout) {
  for (const KeyDef& key : layout.keys) {
    for (const SegmentDef& segment : key.segments) {
      if ((segment.type == 3 || segment.type == 9) && segment.length == 4) return segment;
    }
  }
  return std::nullopt;
}

// Writes in a single call, with the same checks as an update but without touching a remembered
// pass.
OzrLong PutRecord(Model& m, OzrLong archive, OzrLong record_id, const void* data, OzrLong length) {
  RecordStore* store = nullptr;
  const OzrLong checked = CheckWrite(m, archive, record_id, data, length, &store);
  if (checked != OZR_STANDIN_OK) return checked;
  store->Replace(record_id, BytesOf(data, static_cast<size_t>(length)));
  return OZR_STANDIN_OK;
}

OzrLong UpdateRecord(Model& m, OzrLong archive, OzrLong /*zero*/, const void* data, OzrLong length,
                     OzrLong record_id, OzrLong mode) {
  if (mode == kFirstPass) {
    return RunPass(m, "OZRUpdateArch", mode,
                   [&] { return FirstUpdatePass(m, archive, data, length, record_id); });
  }
  // Any other mode is refused before the remembered pass is touched.
  if (mode != kSecondPass) return OZR_STANDIN_BAD_ARGUMENT;
  const OzrLong answer = RunPass(m, "OZRUpdateArch", mode, [&] {
    return SecondUpdatePass(m, archive, data, length, record_id);
  });
  // Dropped after success and refusal alike, so a retry must begin with a new first pass.
  m.records.pending_update.reset();
  return answer;
}

OzrLong AddDocument(Model& m, OzrLong archive, OzrLong option, const void* master,
                    OzrLong master_length, const void* detail, OzrLong detail_length, OzrLong count,
                    OzrLong mode, OzrLong* internal_number) {
  if (mode == kFirstPass) {
    return RunPass(m, "OZRAddMasterDetailEx", mode, [&]() -> OzrLong {
      // Inside the work, so it is skipped when a configured answer refuses the pass.
      m.records.pending_document.reset();
      RecordStore* master_store = nullptr;
      RecordStore* detail_store = nullptr;
      const OzrLong checked = CheckDocument(m, archive, master, master_length, detail,
                                            detail_length, count, &master_store, &detail_store);
      if (checked != OZR_STANDIN_OK) return checked;
      m.records.pending_document =
          DocumentOf(m, archive, option, master, master_length, detail, detail_length, count);
      return OZR_STANDIN_OK;
    });
  }
  if (mode != kSecondPass) return OZR_STANDIN_BAD_ARGUMENT;
  const OzrLong answer = RunPass(m, "OZRAddMasterDetailEx", mode, [&]() -> OzrLong {
    // Checked before anything is inserted, as the number could not be handed back afterwards.
    if (internal_number == nullptr) return OZR_STANDIN_BAD_ARGUMENT;
    RecordStore* master_store = nullptr;
    RecordStore* detail_store = nullptr;
    const OzrLong checked = CheckDocument(m, archive, master, master_length, detail, detail_length,
                                          count, &master_store, &detail_store);
    if (checked != OZR_STANDIN_OK) return checked;
    const PendingDocument document =
        DocumentOf(m, archive, option, master, master_length, detail, detail_length, count);
    if (!m.records.pending_document || !SameDocument(*m.records.pending_document, document)) {
      return OZR_STANDIN_NO_FIRST_PASS;
    }
    // Drawn only once the passes match, so a refused call uses up no number.
    const int32_t number = NextDocumentNumber(m, static_cast<uint32_t>(archive), *master_store);
    Bytes head = document.master;
    StoreNumber(NumberFieldOf(master_store->layout()), &head, number);
    master_store->Insert(std::move(head));
    // The field is looked up in the detail layout, where it may lie at another offset than in the
    // master.
    const std::optional<SegmentDef> row_field = NumberFieldOf(detail_store->layout());
    const size_t row_length = static_cast<size_t>(detail_length);
    for (int32_t i = 0; i < count; ++i) {
      // Row i starts at i * row_length: with rows of 40 bytes, row 2 begins at byte 80.
      const auto first = document.details.begin() + static_cast<std::ptrdiff_t>(i * row_length);
      Bytes row(first, first + static_cast<std::ptrdiff_t>(row_length));
      StoreNumber(row_field, &row, number);
      detail_store->Insert(std::move(row));
    }
    *internal_number = number;
    return OZR_STANDIN_OK;
  });
  m.records.pending_document.reset();
  return answer;
}

OzrLong ConfirmDocument(Model& m, OzrLong archive, OzrLong document_number) {
  RecordStore* store = nullptr;
  const OzrLong selected = SelectedStore(m, archive, &store);
  if (selected != OZR_STANDIN_OK) return selected;
  const std::optional<SegmentDef> field = NumberFieldOf(store->layout());
  // Numbers below 1 are refused up front; NumberIn answers 0 for a field outside the data, which a
  // search for 0 would wrongly match.
  if (!field || document_number < 1) return OZR_STANDIN_NO_RECORD;
  bool found = false;
  store->ForEach([&](const StoredRecord& record) {
    found = NumberIn(*field, record.data) == document_number;
    // Returning false ends the walk, so `found` keeps the value of the matching record.
    return !found;
  });
  if (!found) return OZR_STANDIN_NO_RECORD;
  m.records.confirmed.insert({m.session.company, static_cast<uint32_t>(archive), document_number});
  return OZR_STANDIN_OK;
}

}  // namespace ozr
