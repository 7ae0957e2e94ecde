// The dictionary build and the open dictionary, on real files in a temporary Plugins folder:
// sources written by the test itself (through the resource-file layer, with data bytes made by the
// fixtures), the start-up's lines on standard output, and damaged sources of every kind.
#include "dictionary/build.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/compose.h"
#include "dictionary/dictionary.h"
#include "dictionary/layout.h"
#include "dictionary/source_fixture.h"
#include "dictionary/state.h"
#include "fileaccess/fileio.h"
#include "korva/status.h"
#include "platform/platform.h"
#include "resources/resfile.h"
#include "support/capture_stdout.h"
#include "support/temp_folder.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

using testing::FieldTableBytes;
using testing::FixtureSource;
using testing::SourceFdic;

struct Res {
  uint32_t id;
  std::vector<uint8_t> data;
};

class BuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    tmp_.MakeFolder("Plugins");
    FAFileSpec host;
    ASSERT_EQ(FAPathToSpec(&host, tmp_.Path("korva-host").c_str(), true), kStatusOk);
    SetHostExecutableSpec(&host);
  }
  void TearDown() override {
    if (IsDictionaryOpen()) CloseDictionary();
    SetHostExecutableSpec(nullptr);
  }

  FAFileSpec Spec(const std::string& relative) const {
    FAFileSpec spec;
    EXPECT_EQ(FAPathToSpec(&spec, tmp_.Path(relative).c_str(), true), kStatusOk);
    return spec;
  }

  void WriteResourceFile(const std::string& relative, uint32_t type, const std::vector<Res>& rs,
                         bool other_order) const {
    const FAFileSpec spec = Spec(relative);
    const uint32_t order = other_order ? kSROtherByteOrder : 0;
    ASSERT_EQ(SRCreateResFile(&spec, 0, 0, kSRCreateReplace | order, -1), kStatusOk);
    SRFile file{};
    ASSERT_EQ(SROpenResFile(&file, &spec, kSROpenReadWrite | order), kStatusOk);
    for (const Res& r : rs) {
      ASSERT_EQ(
          SRAddResourceBytes(&file, type, r.id, r.data.data(), static_cast<int32_t>(r.data.size())),
          kStatusOk);
    }
    ASSERT_EQ(SRCloseResFile(&file), kStatusOk);
  }
  void WriteDataSource(const std::vector<Res>& rs) const {
    WriteResourceFile("Plugins/DSKorva.kdic", kArchiveDictionaryType, rs, true);
  }
  void WriteProgramSource(const std::vector<Res>& rs) const {
    WriteResourceFile("Plugins/KorvaDic.kdic", kFieldTableType, rs, false);
  }
  // Both sources with `n` archives without keys, 0x41410000 ('AA' and two bytes: distinct 'ozrc'
  // ids) on, each with field table B. Returns the program source's resources as written.
  std::vector<Res> WriteUnkeyedArchives(uint32_t n) const;

  // OpenDictionary with its standard output.
  int32_t Open(std::string* out, int32_t open_existing = -1, const char* path = nullptr) {
    testing::CaptureStdout();
    const int32_t status = OpenDictionary(open_existing, path);
    std::fflush(stdout);
    *out = testing::GetCapturedStdout();
    return status;
  }

  std::vector<uint32_t> DbNames() const {
    SRFile& file = g_dictionary_file;
    MBHandle block = nullptr;
    int32_t length = 0;
    std::vector<uint32_t> codes;
    if (SRLoadResource(&file, kDbNamesType, kDbNamesId, &block, &length) != kStatusOk) {
      ADD_FAILURE() << "no dbnames resource";
      return codes;
    }
    const uint8_t* p = static_cast<const uint8_t*>(MBLock(block));
    uint16_t count = 0;
    EXPECT_TRUE(ReadDbNamesCount(p, static_cast<size_t>(length), &count));
    for (uint16_t i = 0; i < count; ++i) {
      uint32_t code;
      ReadDbName(p, static_cast<size_t>(length), i, &code);
      codes.push_back(code);
    }
    MBUnlock(block);
    MBDispose(block);
    return codes;
  }

  korva::testing::TempFolder tmp_;
};

const std::vector<uint8_t> kTableA =
    FieldTableBytes(14, {{FourCharCode("NAME"), 0, 10, 0, 1}, {FourCharCode("NUMB"), 3, 4, 10, 1}});
const std::vector<uint8_t> kTableB = FieldTableBytes(4, {{FourCharCode("XXXX"), 3, 4, 0, 1}});

FixtureSource Keyed(uint32_t code) {
  FixtureSource s;
  s.code = code;
  s.image = std::vector<uint8_t>(14, ' ');
  s.keys = {{7, 10, {{0, 10, 0}}}, {8, 14, {{0, 10, 0}, {10, 4, 3}}}};
  return s;
}

FixtureSource Unkeyed(uint32_t code) {
  FixtureSource s = Keyed(code);
  s.has_keys = false;
  return s;
}

std::vector<Res> BuildTest::WriteUnkeyedArchives(uint32_t n) const {
  std::vector<Res> data, program;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t code = 0x41410000u + i;
    data.push_back({code, SourceFdic(Unkeyed(code))});
    program.push_back({FieldTableIdForArchive(code), kTableB});
  }
  WriteDataSource(data);
  WriteProgramSource(program);
  return program;
}

TEST_F(BuildTest, FirstStartUpBuildsTheNextOpensReadOnly) {
  WriteDataSource({{FourCharCode("AAAA"), SourceFdic(Keyed(FourCharCode("AAAA")))},
                   {FourCharCode("BBBB"), SourceFdic(Unkeyed(FourCharCode("BBBB")))},
                   {FourCharCode("CCCC"), SourceFdic(Keyed(FourCharCode("CCCC")))}});
  WriteProgramSource({{FieldTableIdForArchive(FourCharCode("AAAA")), kTableA},
                      {FieldTableIdForArchive(FourCharCode("BBBB")), kTableB}});
  std::string out;
  ASSERT_EQ(Open(&out), kStatusOk);
  EXPECT_EQ(out,
            "need create!\n"
            "1: 'AAAA', len: 36\n"
            "2: 'BBBB', len: 24\n"
            "3: 'CCCC', len: 0\t----- Equivalent OZR does not exist\n"
            "err: 0\n\n"
            "err: 0 in dbnames resources\n\n");
  EXPECT_TRUE(IsDictionaryOpen());
  EXPECT_EQ(g_dictionary_file.flags & kSROpenReadWrite, kSROpenReadWrite);
  EXPECT_EQ(DbNames(), (std::vector<uint32_t>{FourCharCode("AAAA"), FourCharCode("BBBB")}));

  MBHandle a = nullptr;
  ASSERT_EQ(GetArchiveDictionary(FourCharCode("AAAA"), &a), kStatusOk);
  int32_t type = -1;
  EXPECT_EQ(GetKeyInfo(a, 1, &type), 10);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(GetKeyInfo(a, 2, &type), 14);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(GetKeyInfo(a, 3, &type), -1);
  uint8_t* table = LockFieldTable(a);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(table + 12, table + kTableA.size()),
            std::vector<uint8_t>(kTableA.begin() + 12, kTableA.end()));
  UnlockFieldTable(a);
  FreeArchiveDictionary(a);

  MBHandle b = nullptr;
  ASSERT_EQ(GetArchiveDictionary(FourCharCode("BBBB"), &b), kStatusOk);
  EXPECT_EQ(ArchiveDictionarySize(b), 16 + kTableB.size());
  EXPECT_EQ(GetKeyInfo(b, 1, nullptr), -1);
  FreeArchiveDictionary(b);

  MBHandle c = reinterpret_cast<MBHandle>(&out);
  EXPECT_EQ(GetArchiveDictionary(FourCharCode("CCCC"), &c), kStatusNotFound);
  EXPECT_EQ(c, nullptr);

  EXPECT_EQ(CloseDictionary(), kStatusOk);
  EXPECT_FALSE(IsDictionaryOpen());
  MBHandle closed = nullptr;
  EXPECT_EQ(GetArchiveDictionary(FourCharCode("AAAA"), &closed), kStatusBadArgument);

  ASSERT_EQ(Open(&out), kStatusOk);
  EXPECT_EQ(out, "");
  EXPECT_EQ(g_dictionary_file.flags & kSROpenReadWrite, kSROpenRead);
  ASSERT_EQ(GetArchiveDictionary(FourCharCode("AAAA"), &a), kStatusOk);
  FreeArchiveDictionary(a);
  // A second start-up without a shut-down keeps what is open.
  ASSERT_EQ(Open(&out), kStatusOk);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(IsDictionaryOpen());
}

TEST_F(BuildTest, MissingSources) {
  struct Case {
    bool data, program;
  } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    std::remove(tmp_.Native("Plugins/DSKorva.kdic").c_str());
    std::remove(tmp_.Native("Plugins/KorvaDic.kdic").c_str());
    if (c.data) WriteDataSource({{FourCharCode("AAAA"), SourceFdic(Keyed(FourCharCode("AAAA")))}});
    if (c.program) WriteProgramSource({{FieldTableIdForArchive(FourCharCode("AAAA")), kTableA}});
    std::string out;
    EXPECT_EQ(Open(&out), -1);
    EXPECT_EQ(out,
              "need create!\n"
              "Non posso creare il dictionary: mancano i file di partenza!\n");
    EXPECT_FALSE(IsDictionaryOpen());
    EXPECT_FALSE(tmp_.Exists("Plugins/Korva4Dext.dict"));
  }
}

// The dictionary file itself fails: where it cannot be made, where it cannot be opened once
// made, and where a resource cannot be written into it. Writes are counted from the start-up: the
// first makes the empty dictionary, then each archive's resource is one write.
TEST_F(BuildTest, FailuresOfTheDictionaryFile) {
  WriteDataSource({{FourCharCode("AAAA"), SourceFdic(Keyed(FourCharCode("AAAA")))},
                   {FourCharCode("BBBB"), SourceFdic(Unkeyed(FourCharCode("BBBB")))},
                   {FourCharCode("CCCC"), SourceFdic(Keyed(FourCharCode("CCCC")))}});
  WriteProgramSource({{FieldTableIdForArchive(FourCharCode("AAAA")), kTableA},
                      {FieldTableIdForArchive(FourCharCode("BBBB")), kTableB},
                      {FieldTableIdForArchive(FourCharCode("CCCC")), kTableA}});
  tmp_.MakeFolder("bare");
  FAFileSpec bare_host;
  ASSERT_EQ(FAPathToSpec(&bare_host, tmp_.Path("bare/korva-host").c_str(), true), kStatusOk);
  FAFileSpec host;
  ASSERT_EQ(FAPathToSpec(&host, tmp_.Path("korva-host").c_str(), true), kStatusOk);

  enum Fault { kNoPluginsFolder, kRead, kWrite };
  struct Case {
    const char* what;
    Fault fault;
    long nth;
    int32_t status;
    const char* out;
    bool open;
    std::vector<uint32_t> names;  // the dbnames codes when open
  };
  const Case cases[] = {
      {"no Plugins folder",
       kNoPluginsFolder,
       0,
       kStatusPathNotFound,
       "need create!\n"
       "err: -3 in SRCreateResFile\n\n",
       false,
       {}},
      {"the new dictionary cannot be read",
       kRead,
       1,
       -30,
       "need create!\n"
       "err: -30 in SROpenResFile\n\n",
       false,
       {}},
      // What was added stays, and the build answers the failure that ended its walk.
      {"the first archive cannot be written",
       kWrite,
       2,
       -29,
       "need create!\n"
       "1: 'AAAA', len: 36err: -29 in makemyresource\n\n"
       "err: -29\n\n"
       "err: 0 in dbnames resources\n\n",
       true,
       {}},
      {"the second archive cannot be written",
       kWrite,
       3,
       -29,
       "need create!\n"
       "1: 'AAAA', len: 36\n"
       "2: 'BBBB', len: 24err: -29 in makemyresource\n\n"
       "err: -29\n\n"
       "err: 0 in dbnames resources\n\n",
       true,
       {FourCharCode("AAAA")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(tmp_.Native("Plugins/Korva4Dext.dict").c_str());
    SetHostExecutableSpec(c.fault == kNoPluginsFolder ? &bare_host : &host);
    if (c.fault == kRead) OsFaultArmIo(kOsIoRead, {c.nth, false, kOsErrReadFault, 0});
    if (c.fault == kWrite) OsFaultArmIo(kOsIoWrite, {c.nth, false, kOsErrWriteFault, 0});
    std::string out;
    const int32_t status = Open(&out);
    OsFaultArmIo(kOsIoRead, {0, false, 0, 0});
    OsFaultArmIo(kOsIoWrite, {0, false, 0, 0});
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.out);
    ASSERT_EQ(IsDictionaryOpen(), c.open);
    if (!c.open) continue;
    EXPECT_EQ(g_dictionary_file.flags & kSROpenReadWrite, kSROpenReadWrite);
    // What was added stays; the walk ended at the failure.
    EXPECT_EQ(DbNames(), c.names);
    for (const uint32_t code : {FourCharCode("AAAA"), FourCharCode("BBBB"), FourCharCode("CCCC")}) {
      bool listed = false;
      for (const uint32_t name : c.names) listed = listed || name == code;
      MBHandle entry = nullptr;
      EXPECT_EQ(GetArchiveDictionary(code, &entry), listed ? kStatusOk : kStatusNotFound);
      FreeArchiveDictionary(entry);
    }
    CloseDictionary();
  }
  SetHostExecutableSpec(&host);
}

// Archives whose codes end in the same two characters share one 'ozrc' resource: each gets its
// own entry with its own keys in front of the one field table.
TEST_F(BuildTest, ArchivesEndingAlikeShareOneFieldTable) {
  FixtureSource unkeyed = Unkeyed(FourCharCode("BBSK"));
  WriteDataSource({{FourCharCode("AASK"), SourceFdic(Keyed(FourCharCode("AASK")))},
                   {FourCharCode("BBSK"), SourceFdic(unkeyed)}});
  ASSERT_EQ(FieldTableIdForArchive(FourCharCode("AASK")), FourCharCode("OZSK"));
  WriteProgramSource({{FourCharCode("OZSK"), kTableA}});
  std::string out;
  ASSERT_EQ(Open(&out), kStatusOk);
  EXPECT_EQ(out,
            "need create!\n"
            "1: 'AASK', len: 36\n"
            "2: 'BBSK', len: 36\n"
            "err: 0\n\n"
            "err: 0 in dbnames resources\n\n");
  EXPECT_EQ(DbNames(), (std::vector<uint32_t>{FourCharCode("AASK"), FourCharCode("BBSK")}));
  struct Expect {
    uint32_t code;
    int32_t first_key_length;
  } expects[] = {{FourCharCode("AASK"), 10}, {FourCharCode("BBSK"), -1}};
  for (const Expect& e : expects) {
    MBHandle entry = nullptr;
    ASSERT_EQ(GetArchiveDictionary(e.code, &entry), kStatusOk);
    EXPECT_EQ(GetKeyInfo(entry, 1, nullptr), e.first_key_length);
    const uint8_t* table = LockFieldTable(entry);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(table + 12, table + kTableA.size()),
              std::vector<uint8_t>(kTableA.begin() + 12, kTableA.end()));
    UnlockFieldTable(entry);
    FreeArchiveDictionary(entry);
  }
}

TEST_F(BuildTest, AnExistingDictionaryNamedByTheHostIsUsed) {
  WriteDataSource({{FourCharCode("AAAA"), SourceFdic(Keyed(FourCharCode("AAAA")))}});
  WriteProgramSource({{FieldTableIdForArchive(FourCharCode("AAAA")), kTableA}});
  std::string out;
  ASSERT_EQ(Open(&out), kStatusOk);
  CloseDictionary();
  // Move the built dictionary elsewhere and name it by its path.
  tmp_.MakeFolder("host");
  ASSERT_EQ(std::rename(tmp_.Native("Plugins/Korva4Dext.dict").c_str(),
                        tmp_.Native("host/named.dict").c_str()),
            0);
  const std::string path = tmp_.Path("host/named.dict");
  ASSERT_EQ(Open(&out, -1, path.c_str()), kStatusOk);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(tmp_.Exists("Plugins/Korva4Dext.dict"));
  MBHandle a = nullptr;
  EXPECT_EQ(GetArchiveDictionary(FourCharCode("AAAA"), &a), kStatusOk);
  FreeArchiveDictionary(a);
  CloseDictionary();
  // A path naming no file: the dictionary is the Plugins folder's, built there from the sources.
  const std::string missing = tmp_.Path("host/missing.dict");
  ASSERT_EQ(Open(&out, -1, missing.c_str()), kStatusOk);
  EXPECT_EQ(out.rfind("need create!\n", 0), 0u);
  EXPECT_TRUE(tmp_.Exists("Plugins/Korva4Dext.dict"));
  EXPECT_FALSE(tmp_.Exists("host/missing.dict"));
  CloseDictionary();
  // A path that cannot name a file is never cut into another file's name: the dictionary is the
  // Plugins folder's, as for a path naming no file (it exists now: opened read only, nothing
  // printed).
  const std::string too_long(kDictionaryPathMax + 1, 'x');
  const std::string long_folder = "\\" + std::string(300, 'f') + "\\x.dict";
  const std::string long_name = tmp_.Path("host/") + std::string(100, 'n') + ".dict";
  for (const std::string& unnameable : {too_long, long_folder, long_name}) {
    ASSERT_EQ(Open(&out, -1, unnameable.c_str()), kStatusOk) << unnameable.size();
    EXPECT_EQ(out, "");
    EXPECT_EQ(g_dictionary_file.flags & kSROpenReadWrite, kSROpenRead);
    a = nullptr;
    EXPECT_EQ(GetArchiveDictionary(FourCharCode("AAAA"), &a), kStatusOk);
    FreeArchiveDictionary(a);
    CloseDictionary();
  }
  EXPECT_FALSE(tmp_.Exists("host/" + std::string(63, 'n')));  // no name cut to a file's room
  // Asked to build, the named file is built again, from the sources of the Plugins folder (none
  // lie beside it).
  ASSERT_EQ(std::remove(tmp_.Native("Plugins/Korva4Dext.dict").c_str()), 0);
  WriteDataSource({{FourCharCode("BBBB"), SourceFdic(Unkeyed(FourCharCode("BBBB")))}});
  WriteProgramSource({{FieldTableIdForArchive(FourCharCode("BBBB")), kTableB}});
  ASSERT_EQ(Open(&out, 0, path.c_str()), kStatusOk);
  EXPECT_EQ(out,
            "need create!\n"
            "1: 'BBBB', len: 24\n"
            "err: 0\n\n"
            "err: 0 in dbnames resources\n\n");
  EXPECT_FALSE(tmp_.Exists("Plugins/Korva4Dext.dict"));
  EXPECT_EQ(DbNames(), std::vector<uint32_t>{FourCharCode("BBBB")});
  CloseDictionary();
  ASSERT_EQ(Open(&out, -1, path.c_str()), kStatusOk);
  EXPECT_EQ(out, "");
  EXPECT_EQ(GetArchiveDictionary(FourCharCode("AAAA"), &a), kStatusNotFound);
  ASSERT_EQ(GetArchiveDictionary(FourCharCode("BBBB"), &a), kStatusOk);
  FreeArchiveDictionary(a);
}

TEST_F(BuildTest, OnlyDeletingTheDictionaryRebuildsIt) {
  WriteDataSource({{FourCharCode("AAAA"), SourceFdic(Keyed(FourCharCode("AAAA")))},
                   {FourCharCode("BBBB"), SourceFdic(Keyed(FourCharCode("BBBB")))}});
  WriteProgramSource({{FieldTableIdForArchive(FourCharCode("AAAA")), kTableA}});
  std::string out;
  ASSERT_EQ(Open(&out), kStatusOk);
  CloseDictionary();
  WriteProgramSource({{FieldTableIdForArchive(FourCharCode("AAAA")), kTableA},
                      {FieldTableIdForArchive(FourCharCode("BBBB")), kTableB}});
  ASSERT_EQ(Open(&out), kStatusOk);
  EXPECT_EQ(out, "");
  MBHandle b = nullptr;
  EXPECT_EQ(GetArchiveDictionary(FourCharCode("BBBB"), &b), kStatusNotFound);
  CloseDictionary();
  ASSERT_EQ(std::remove(tmp_.Native("Plugins/Korva4Dext.dict").c_str()), 0);
  ASSERT_EQ(Open(&out), kStatusOk);
  EXPECT_EQ(out.rfind("need create!\n", 0), 0u);
  ASSERT_EQ(GetArchiveDictionary(FourCharCode("BBBB"), &b), kStatusOk);
  FreeArchiveDictionary(b);
  CloseDictionary();
  // Asked not to open an existing dictionary, the start-up builds it again.
  ASSERT_EQ(Open(&out, 0), kStatusOk);
  EXPECT_EQ(out.rfind("need create!\n", 0), 0u);
}

TEST_F(BuildTest, SourcesThatDoNotOpen) {
  // A data source that is no resource file: the walk fails at once, an empty dictionary results.
  tmp_.WriteFile("Plugins/DSKorva.kdic", "this is not a resource file");
  WriteProgramSource({{FieldTableIdForArchive(FourCharCode("AAAA")), kTableA}});
  std::string out;
  EXPECT_EQ(Open(&out), kStatusBadArgument);
  EXPECT_EQ(out,
            "need create!\n"
            "Problemi con l'apertura di DSKorva.kdic (-8388612)\n"
            "err: -8388612\n\n"
            "err: 0 in dbnames resources\n\n");
  EXPECT_TRUE(IsDictionaryOpen());
  EXPECT_TRUE(DbNames().empty());
  CloseDictionary();
  std::remove(tmp_.Native("Plugins/Korva4Dext.dict").c_str());

  // A program source in the wrong byte order: the dictionary stays open and empty.
  WriteDataSource({{FourCharCode("AAAA"), SourceFdic(Keyed(FourCharCode("AAAA")))}});
  WriteResourceFile("Plugins/KorvaDic.kdic", kFieldTableType,
                    {{FieldTableIdForArchive(FourCharCode("AAAA")), kTableA}}, true);
  EXPECT_EQ(Open(&out), kStatusBadArgument);
  EXPECT_EQ(out,
            "need create!\n"
            "Problemi con l'apertura di KorvaDic.kdic (-8388612)\n");
  EXPECT_TRUE(IsDictionaryOpen());
  MBHandle a = nullptr;
  EXPECT_EQ(GetArchiveDictionary(FourCharCode("AAAA"), &a), kStatusNotFound);
}

TEST_F(BuildTest, ArchivesThatDoNotFitAreSkipped) {
  FixtureSource too_big = Keyed(FourCharCode("BIG_"));
  too_big.key_data.assign(kSourceRemainderSize + 1 - too_big.image.size() - 4 - 12 - 6 - 12 - 12,
                          0);
  const std::vector<uint8_t> big = SourceFdic(too_big);
  ASSERT_EQ(big.size(), kDbfeSize + kSourceRemainderSize + 1);
  FixtureSource just = Keyed(FourCharCode("JUST"));
  just.key_data.assign(big.size() - 1 - SourceFdic(just).size(), 0);
  FixtureSource outside = Keyed(FourCharCode("OUTS"));
  outside.size_image = 1000;
  FixtureSource many_keys = Keyed(FourCharCode("KEYS"));
  many_keys.keys.assign(142, {1, 2, {{0, 2, 3}}});  // 16 + 142 x 14 = 2004 bytes of KeyIndex
  std::vector<uint8_t> stub(100, 0);                // shorter than a dbfe
  std::vector<Res> data = {{FourCharCode("GOOD"), SourceFdic(Keyed(FourCharCode("GOOD")))},
                           {FourCharCode("BIG_"), big},
                           {FourCharCode("JUST"), SourceFdic(just)},
                           {FourCharCode("OUTS"), SourceFdic(outside)},
                           {FourCharCode("KEYS"), SourceFdic(many_keys)},
                           {FourCharCode("STUB"), stub},
                           {FourCharCode("LAST"), SourceFdic(Unkeyed(FourCharCode("LAST")))}};
  std::vector<Res> program;
  for (const Res& r : data) program.push_back({FieldTableIdForArchive(r.id), kTableA});
  WriteDataSource(data);
  WriteProgramSource(program);
  std::string out;
  ASSERT_EQ(Open(&out), kStatusOk);
  EXPECT_EQ(out,
            "need create!\n"
            "1: 'GOOD', len: 36\n"
            "2: **** ERRORE -8388611 ****\n"
            "3: 'JUST', len: 36\n"
            "4: **** ERRORE -8388611 ****\n"
            "5: **** ERRORE -8388611 ****\n"
            "6: **** ERRORE -8388611 ****\n"
            "7: 'LAST', len: 36\n"
            "err: 0\n\n"
            "err: 0 in dbnames resources\n\n");
  EXPECT_EQ(DbNames(), (std::vector<uint32_t>{FourCharCode("GOOD"), FourCharCode("JUST"),
                                              FourCharCode("LAST")}));
}

TEST_F(BuildTest, FiveHundredArchivesAtMost) {
  WriteUnkeyedArchives(502);
  std::string out;
  ASSERT_EQ(Open(&out), kStatusOk);
  EXPECT_NE(out.find("\n501: **** ERRORE -8388611 ****\n502: **** ERRORE -8388611 ****\nerr: 0\n"),
            std::string::npos);
  const std::vector<uint32_t> names = DbNames();
  ASSERT_EQ(names.size(), 500u);
  EXPECT_EQ(names[499], 0x41410000u + 499);
  MBHandle last = nullptr;
  EXPECT_EQ(GetArchiveDictionary(0x41410000u + 499, &last), kStatusOk);
  FreeArchiveDictionary(last);
  EXPECT_EQ(GetArchiveDictionary(0x41410000u + 500, &last), kStatusNotFound);
}

// Lent entries: the same entry again without a read or an allocation while the dictionary stays
// open; never an entry of a dictionary that was closed; none replaced while lent out.
TEST_F(BuildTest, LentEntriesAreKeptOnlyWhileTheDictionaryIsOpen) {
  constexpr uint32_t kArchives = kEntryCacheSlots + 3;
  std::vector<Res> program = WriteUnkeyedArchives(kArchives);
  std::string out;
  ASSERT_EQ(Open(&out), kStatusOk);
  const uint32_t first = 0x41410000u;

  MBHandle a = nullptr;
  ASSERT_EQ(LendArchiveDictionary(first, &a), kStatusOk);
  ReturnArchiveDictionary(a);
  const long allocations = OsFaultAllocCount();
  MBHandle again = nullptr;
  ASSERT_EQ(LendArchiveDictionary(first, &again), kStatusOk);
  EXPECT_EQ(again, a);
  EXPECT_EQ(OsFaultAllocCount(), allocations);
  EXPECT_EQ(ArchiveDictionarySize(again), 16 + kTableB.size());
  ReturnArchiveDictionary(again);

  // A failure is not kept, and no lending holds a slot.
  MBHandle missing = reinterpret_cast<MBHandle>(&out);
  EXPECT_EQ(LendArchiveDictionary(first + kArchives, &missing), kStatusNotFound);
  EXPECT_EQ(missing, nullptr);

  // Every archive lent out at once: each lending answers its own archive's entry, those beyond
  // the kept ones included, and all of them come back (the sanitizer finds any leaked or
  // doubly freed entry).
  std::vector<MBHandle> held(kArchives, nullptr);
  for (uint32_t i = 0; i < kArchives; ++i) {
    ASSERT_EQ(LendArchiveDictionary(first + i, &held[i]), kStatusOk);
    for (uint32_t j = 0; j < i; ++j) EXPECT_NE(held[j], held[i]);
  }
  for (uint32_t i = 0; i < kArchives; ++i) {
    uint8_t* table = LockFieldTable(held[i]);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(table + 12, table + kTableB.size()),
              std::vector<uint8_t>(kTableB.begin() + 12, kTableB.end()));
    UnlockFieldTable(held[i]);
  }
  for (MBHandle h : held) ReturnArchiveDictionary(h);
  // More archives than slots, in turn and twice over: each lending is its archive's.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < kArchives; ++i) {
      MBHandle e = nullptr;
      ASSERT_EQ(LendArchiveDictionary(first + i, &e), kStatusOk);
      int32_t kind = 0;
      EXPECT_EQ(GetKeyInfo(e, 1, &kind), -1);
      ReturnArchiveDictionary(e);
    }
  }

  // An entry lent out across a close comes back safely; after the close nothing is lent.
  MBHandle across = nullptr;
  ASSERT_EQ(LendArchiveDictionary(first, &across), kStatusOk);
  CloseDictionary();
  ReturnArchiveDictionary(across);
  MBHandle closed = nullptr;
  EXPECT_EQ(LendArchiveDictionary(first, &closed), kStatusBadArgument);

  // The dictionary built again with another table for the first archive: its new entry is lent,
  // not the one kept before the close.
  program[0] = {FieldTableIdForArchive(first), kTableA};
  WriteProgramSource(program);
  ASSERT_EQ(std::remove(tmp_.Native("Plugins/Korva4Dext.dict").c_str()), 0);
  ASSERT_EQ(Open(&out), kStatusOk);
  MBHandle rebuilt = nullptr;
  ASSERT_EQ(LendArchiveDictionary(first, &rebuilt), kStatusOk);
  EXPECT_EQ(ArchiveDictionarySize(rebuilt), 16 + kTableA.size());
  ReturnArchiveDictionary(rebuilt);
}

// Sources cut at every length or with any one byte changed: the build does what it can, every
// entry it made passes its check, and nothing is read outside a buffer.
class DamagedSourceTest : public BuildTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DamagedSourceTest, BuildsWhatItCan) {
  const std::string name = GetParam();
  WriteDataSource({{FourCharCode("AAAA"), SourceFdic(Keyed(FourCharCode("AAAA")))},
                   {FourCharCode("BBBB"), SourceFdic(Unkeyed(FourCharCode("BBBB")))}});
  WriteProgramSource({{FieldTableIdForArchive(FourCharCode("AAAA")), kTableA},
                      {FieldTableIdForArchive(FourCharCode("BBBB")), kTableB}});
  const std::string good = tmp_.ReadFile("Plugins/" + name);
  ASSERT_GT(good.size(), 1056u);
  std::vector<std::string> variants;
  for (size_t n = 0; n < good.size(); ++n) variants.push_back(good.substr(0, n));
  for (size_t at = 0; at < good.size(); ++at) {
    std::string v = good;
    v[at] = static_cast<char>(v[at] ^ 0xA5);
    variants.push_back(v);
  }
  size_t complete = 0;
  for (const std::string& v : variants) {
    tmp_.WriteFile("Plugins/" + name, v);
    std::remove(tmp_.Native("Plugins/Korva4Dext.dict").c_str());
    std::string out;
    Open(&out);
    ASSERT_EQ(out.rfind("need create!\n", 0), 0u);
    if (!IsDictionaryOpen()) continue;
    int built = 0;
    for (const uint32_t code : {FourCharCode("AAAA"), FourCharCode("BBBB")}) {
      MBHandle entry = nullptr;
      const int32_t status = GetArchiveDictionary(code, &entry);
      if (status == kStatusOk) {
        ++built;
        ASSERT_NE(LockFieldTable(entry), nullptr);
        UnlockFieldTable(entry);
        FreeArchiveDictionary(entry);
      } else {
        EXPECT_EQ(entry, nullptr);
      }
    }
    complete += built == 2;
    CloseDictionary();
  }
  EXPECT_GT(complete, 0u);  // the undamaged tail and harmless changes still build both
}

INSTANTIATE_TEST_SUITE_P(Sources, DamagedSourceTest,
                         ::testing::Values("DSKorva.kdic", "KorvaDic.kdic"));

// Every allocation of a build can fail: the start-up reports it and the process goes on; no
// block is leaked.
TEST_F(BuildTest, AllocationFailuresAnywhereInTheBuild) {
  WriteDataSource({{FourCharCode("AAAA"), SourceFdic(Keyed(FourCharCode("AAAA")))},
                   {FourCharCode("BBBB"), SourceFdic(Unkeyed(FourCharCode("BBBB")))}});
  WriteProgramSource({{FieldTableIdForArchive(FourCharCode("AAAA")), kTableA},
                      {FieldTableIdForArchive(FourCharCode("BBBB")), kTableB}});
  bool memory = false, areas = false;
  for (long n = 1;; ++n) {
    std::remove(tmp_.Native("Plugins/Korva4Dext.dict").c_str());
    std::string out;
    ::testing::internal::CaptureStdout();
    OsFaultArmAlloc(n, false);
    const int32_t status = OpenDictionary(-1, nullptr);
    const bool fired = OsFaultAllocFired();
    OsFaultArmAlloc(0, false);
    std::fflush(stdout);
    out = ::testing::internal::GetCapturedStdout();
    if (IsDictionaryOpen()) CloseDictionary();
    if (!fired) {
      EXPECT_EQ(status, kStatusOk);
      break;
    }
    memory |= out.find("Memory!\n") != std::string::npos;
    areas |= out.find("Memoria insufficiente\n") != std::string::npos;
    if (out.find("Memory!\n") != std::string::npos) {
      EXPECT_EQ(status, kStatusOutOfMemory);
    }
  }
  EXPECT_TRUE(memory);
  EXPECT_TRUE(areas);
}

// A build answers 0 only when the dictionary holds everything the sources describe: whatever
// read, write or allocation fails on the way (an 'ozrc' load, a source header read cut short, the
// map written at the close), the build answers a failure, or has written exactly the dictionary
// a fault-free build writes.
TEST_F(BuildTest, AnsweringZeroMeansTheWholeDictionaryWasWritten) {
  WriteDataSource({{FourCharCode("AAAA"), SourceFdic(Keyed(FourCharCode("AAAA")))},
                   {FourCharCode("BBBB"), SourceFdic(Unkeyed(FourCharCode("BBBB")))}});
  WriteProgramSource({{FieldTableIdForArchive(FourCharCode("AAAA")), kTableA},
                      {FieldTableIdForArchive(FourCharCode("BBBB")), kTableB}});
  std::string out;
  ASSERT_EQ(Open(&out), kStatusOk);
  CloseDictionary();
  const std::string whole = tmp_.ReadFile("Plugins/Korva4Dext.dict");
  struct Case {
    const char* what;
    std::function<void(long)> arm;
    std::function<bool()> fired;
  };
  const Case cases[] = {
      {"allocation", [](long n) { OsFaultArmAlloc(n, false); }, [] { return OsFaultAllocFired(); }},
      {"read error",
       [](long n) {
         OsFaultArmIo(kOsIoRead, {n, false, kOsErrReadFault, 0});
       },
       [] { return OsFaultIoFired() > 0; }},
      {"short read",
       [](long n) {
         OsFaultArmIo(kOsIoRead, {n, false, 0, 5});
       },
       [] { return OsFaultIoFired() > 0; }},
      {"write error",
       [](long n) {
         OsFaultArmIo(kOsIoWrite, {n, false, kOsErrDiskFull, 0});
       },
       [] { return OsFaultIoFired() > 0; }},
  };
  for (const Case& c : cases) {
    long failures = 0;
    for (long n = 1;; ++n) {
      std::remove(tmp_.Native("Plugins/Korva4Dext.dict").c_str());
      OsFaultResetIo();
      c.arm(n);
      const int32_t status = Open(&out);
      const bool fired = c.fired();
      OsFaultArmAlloc(0, false);
      OsFaultResetIo();
      if (IsDictionaryOpen()) CloseDictionary();
      if (!fired) break;
      if (status == kStatusOk) {
        EXPECT_TRUE(tmp_.ReadFile("Plugins/Korva4Dext.dict") == whole)
            << c.what << " " << n << " failed, yet the build answered 0";
      } else {
        ++failures;
      }
      ASSERT_LT(n, 1000);
    }
    EXPECT_GT(failures, 0) << c.what;
  }
}

}  // namespace
}  // namespace korva

namespace korva {
namespace {

TEST(PluginsFolderSpecTest, TheFolderBesideTheExecutable) {
  struct Case {
    const char* executable;
    const char* name;
    int32_t status;
    const char* path;  // the full path of the result
  } cases[] = {
      {"C:\\Korva\\bin\\korva.exe", "Korva4Dext.dict", kStatusOk,
       "C:\\Korva\\bin\\Plugins\\Korva4Dext.dict"},
      {"\\opt\\korva\\korva-host", "DSKorva.kdic", kStatusOk,
       "\\opt\\korva\\Plugins\\DSKorva.kdic"},
      // A trailing backslash is dropped before the name is cut off.
      {"C:\\Korva\\bin\\", "x.dict", kStatusOk, "C:\\Korva\\Plugins\\x.dict"},
      {"\\korva", "x.dict", kStatusOk, "\\Plugins\\x.dict"},
      // No backslash at all: the name takes the executable's place.
      {"korva.exe", "KorvaDic.kdic", kStatusOk, "KorvaDic.kdic"},
      {"C:korva.exe", "KorvaDic.kdic", kStatusOk, "C:KorvaDic.kdic"},
      {"\\opt\\korva-host", "0123456789012345678901234567890123456789012345678901234567890123",
       kStatusOutOfRange, nullptr},
  };
  for (const Case& c : cases) {
    FAFileSpec exe;
    FAPathToSpec(&exe, c.executable, true);
    SetHostExecutableSpec(&exe);
    FAFileSpec spec;
    EXPECT_EQ(PluginsFolderSpec(c.name, &spec), c.status) << c.executable;
    if (c.path != nullptr) {
      char path[600];
      FASpecToPath(&spec, path, sizeof path, kFAPathFull);
      EXPECT_STREQ(path, c.path) << c.executable;
    }
  }
  SetHostExecutableSpec(nullptr);
  // Without the seam: the folder beside this test's own executable.
  FAFileSpec app, spec;
  ASSERT_GT(FAAppSpec(&app), 0);
  ASSERT_EQ(PluginsFolderSpec("Korva4Dext.dict", &spec), kStatusOk);
  EXPECT_STREQ(spec.name, "Korva4Dext.dict");
  EXPECT_EQ(std::string(spec.folder), std::string(app.folder) + "Plugins\\");
}

}  // namespace
}  // namespace korva
