// Test fixtures for the dictionary: byte images of data-source 'fdic' resources, of FieldTables and
// of ArchiveDictionaries, built field by field in the test (independently of the kdic compiler),
// so that the readers and the build are checked against bytes written by other code.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korva::testing {

inline void PutBE16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
inline void PutBE32(std::vector<uint8_t>& v, uint32_t x) {
  PutBE16(v, static_cast<uint16_t>(x >> 16));
  PutBE16(v, static_cast<uint16_t>(x));
}
inline void PutLE16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void PutLE32(std::vector<uint8_t>& v, uint32_t x) {
  PutLE16(v, static_cast<uint16_t>(x));
  PutLE16(v, static_cast<uint16_t>(x >> 16));
}
inline uint16_t GetLE16(const std::vector<uint8_t>& v, size_t at) {
  return static_cast<uint16_t>(v.at(at) | (v.at(at + 1) << 8));
}
inline uint32_t GetLE32(const std::vector<uint8_t>& v, size_t at) {
  return GetLE16(v, at) | (static_cast<uint32_t>(GetLE16(v, at + 2)) << 16);
}

struct FixtureSegment {
  uint16_t offset, length, type;
};
struct FixtureKey {
  uint32_t id;
  uint16_t length;
  std::vector<FixtureSegment> segments;
};
struct FixtureSource {
  uint32_t code = 0;
  bool has_keys = true;
  std::vector<uint8_t> image;  // record image
  std::vector<FixtureKey> keys;
  std::vector<uint8_t> key_data;
  // When set, written in place of the computed sizes.
  int64_t size_image = -1, size_key_info = -1;
};

// The big-endian key info of `keys`.
inline std::vector<uint8_t> SourceKeyInfo(const std::vector<FixtureKey>& keys) {
  std::vector<uint8_t> v;
  PutBE16(v, static_cast<uint16_t>(keys.size()));
  PutBE16(v, 0);
  for (const FixtureKey& k : keys) {
    PutBE16(v, static_cast<uint16_t>(k.segments.size()));
    PutBE16(v, 0xAAAA);  // unused by the build; not zero, to show it is ignored
    PutBE16(v, 0x5555);
    PutBE32(v, k.id);
    PutBE16(v, k.length);
    for (const FixtureSegment& s : k.segments) {
      PutBE16(v, s.offset);
      PutBE16(v, s.length);
      PutBE16(v, s.type);
    }
  }
  return v;
}

// The data of one data-source 'fdic' resource: dbfe (116), image, key info, key data.
inline std::vector<uint8_t> SourceFdic(const FixtureSource& s) {
  const std::vector<uint8_t> key_info = s.has_keys ? SourceKeyInfo(s.keys) : std::vector<uint8_t>{};
  std::vector<uint8_t> v;
  PutBE32(v, s.code);                                       // 0
  PutBE16(v, s.has_keys ? 0x4000 | 0x0011 : 0x0011);        // 4: flags, other bits set too
  for (int i = 0; i < 6; ++i) v.push_back(0x77);            // 6..11
  for (int i = 0; i < 7; ++i) PutBE32(v, 0x01020304u + i);  // 12..39
  PutBE32(v, s.size_image >= 0 ? static_cast<uint32_t>(s.size_image)
                               : static_cast<uint32_t>(s.image.size()));  // 40
  PutBE32(v, s.size_key_info >= 0 ? static_cast<uint32_t>(s.size_key_info)
                                  : static_cast<uint32_t>(key_info.size()));  // 44
  PutBE32(v, static_cast<uint32_t>(s.key_data.size()));                       // 48
  while (v.size() < 116) v.push_back(0x66);
  v.insert(v.end(), s.image.begin(), s.image.end());
  v.insert(v.end(), key_info.begin(), key_info.end());
  v.insert(v.end(), s.key_data.begin(), s.key_data.end());
  return v;
}

struct FixtureField {
  uint32_t name;
  uint16_t type_word;
  uint16_t element_size, offset, element_count;
};

// A FieldTable in little-endian order, run-time slots filled with noise.
inline std::vector<uint8_t> FieldTableBytes(uint16_t record_length,
                                            const std::vector<FixtureField>& fields) {
  std::vector<uint8_t> v;
  PutLE16(v, static_cast<uint16_t>(fields.size()));
  PutLE16(v, record_length);
  PutLE32(v, 0xDEADBEEF);
  PutLE32(v, 0xFEEDFACE);
  for (const FixtureField& f : fields) {
    PutLE32(v, f.name);
    PutLE16(v, f.type_word);
    PutLE16(v, f.element_size);
    PutLE16(v, f.offset);
    PutLE16(v, f.element_count);
  }
  return v;
}

// An ArchiveDictionary: the KeyIndex of `keys` (little-endian) followed by `table`.
inline std::vector<uint8_t> ArchiveDictionaryBytes(const std::vector<FixtureKey>& keys,
                                                   const std::vector<uint8_t>& table) {
  std::vector<uint8_t> v(16, 0);
  for (const FixtureKey& k : keys) {
    PutLE32(v, k.id);
    PutLE16(v, k.length);
    PutLE16(v, static_cast<uint16_t>(k.segments.size()));
    for (const FixtureSegment& s : k.segments) {
      PutLE16(v, s.offset);
      PutLE16(v, s.length);
      PutLE16(v, s.type);
    }
  }
  const uint32_t key_index = static_cast<uint32_t>(v.size());
  std::vector<uint8_t> head;
  PutLE32(head, key_index + static_cast<uint32_t>(table.size()));
  PutLE32(head, key_index);
  PutLE32(head, static_cast<uint32_t>(table.size()));
  PutLE32(head, static_cast<uint32_t>(keys.size()));
  std::memcpy(v.data(), head.data(), 16);
  v.insert(v.end(), table.begin(), table.end());
  return v;
}

}  // namespace korva::testing
