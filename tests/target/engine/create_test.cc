// Creating a database file: the pages match an empty database made by the Windows Jet engine
// (apart from dates and the bytes Jet leaves uninitialised), the readers open it, and every
// way the path can be unusable gives the text callers tell apart, leaving nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "target/encoding.h"
#include "target/jet4_format.h"
#include "target/table_def.h"
#include "target/target_database.h"
#include "tests/support/readers.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

namespace f = format;
using testing::ReadWholeFile;
using testing::ScratchDir;

const std::string kReference = std::string(ROWVANE_REFERENCE_DIR) + "/adox_jet4.mdb";

// Byte ranges (page, offset, length) where a new file legitimately differs from the Jet-made
// one: the creation date and everything derived from it, and bytes Jet leaves uninitialised.
struct Ignored {
  std::set<std::pair<uint32_t, size_t>> bytes;
  void Add(uint32_t page, size_t offset, size_t length) {
    for (size_t i = 0; i < length; ++i) bytes.insert({page, offset + i});
  }
  bool Has(uint32_t page, size_t offset) const { return bytes.count({page, offset}) != 0; }
};

// Junk fields of a TDEF page, found by parsing the reference's definition.
void IgnoreTdefJunk(const std::vector<uint8_t>& file, uint32_t page, Ignored* ignored) {
  std::string_view stream(reinterpret_cast<const char*>(file.data()) + page * f::kPageSize, f::kPageSize);
  TableDefOffsets offsets;
  auto def = ParseTableDef(stream, &offsets);
  ASSERT_TRUE(def.ok()) << def.status().ToString();
  size_t columns = offsets.real_index_slots + def->real_indexes.size() * f::kRealIndexSlotSize;
  for (size_t i = 0; i < def->columns.size(); ++i) {
    if (!def->columns[i].IsFixed()) ignored->Add(page, columns + i * f::kColumnSize + f::kColumnFixedOffset, 2);
  }
  for (size_t k = 0; k < def->real_indexes.size(); ++k) {
    size_t base = offsets.real_index_defs + k * f::kRealIndexSize;
    for (size_t slot = def->real_indexes[k].columns.size(); slot < f::kRealIndexColumnSlots; ++slot) {
      ignored->Add(page, base + f::kRealIndexColumns + 3 * slot + 2, 1);
    }
    ignored->Add(page, base + 42, 4);
  }
}

TEST(CreateDatabaseFile, MatchesTheJetMadeEmptyDatabasePageByPage) {
  if (access(kReference.c_str(), R_OK) != 0) GTEST_SKIP() << "reference database not found: " << kReference;
  ScratchDir dir;
  std::string path = dir.File("new.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  std::vector<uint8_t> ours = ReadWholeFile(path);
  std::vector<uint8_t> jet = ReadWholeFile(kReference);
  ASSERT_EQ(ours.size(), jet.size()) << "page count differs";

  // Page 0: compare the clear text; the date and the date-derived password mask differ.
  for (auto* bytes : {&ours, &jet}) {
    Rc4Xor(f::kHeaderRc4Key, 4, bytes->data() + f::kHeaderMaskedStart, f::kHeaderMaskedSize);
  }
  Ignored ignored;
  ignored.Add(0, f::kHeaderCreationDate, 8);
  ignored.Add(0, f::kHeaderPassword, f::kHeaderPasswordSize);
  for (uint32_t page = 2; page <= 5; ++page) IgnoreTdefJunk(jet, page, &ignored);
  // Catalog rows carry the creation date twice (DateCreate, DateUpdate at fixed offsets 10, 18).
  const uint8_t* catalog = jet.data() + 14 * f::kPageSize;
  for (uint16_t row = 0; row < GetU16(catalog + f::kDataRowCount); ++row) {
    size_t start = GetU16(catalog + f::kDataRowOffsets + 2 * row);
    ignored.Add(14, start + 2 + 10, 16);
  }

  // The header's password must be masked with the creation day of our own date.
  double date = GetDouble(ours.data() + f::kHeaderCreationDate);
  uint32_t day = static_cast<uint32_t>(static_cast<int32_t>(date));
  EXPECT_EQ(GetU32(ours.data() + f::kHeaderPassword), day);
  EXPECT_EQ(GetU32(ours.data() + f::kHeaderPassword + 36), day);
  EXPECT_NEAR(date, NowAsOleDate(), 1.0 / 24 / 60);  // made within the last minute

  int differences = 0;
  for (uint32_t page = 0; page < jet.size() / f::kPageSize; ++page) {
    for (size_t off = 0; off < f::kPageSize; ++off) {
      size_t at = page * f::kPageSize + off;
      if (ours[at] == jet[at] || ignored.Has(page, off)) continue;
      if (++differences <= 20) {
        ADD_FAILURE() << "page " << page << " offset 0x" << std::hex << off << ": ours " << int(ours[at])
                      << ", Jet " << int(jet[at]);
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(CreateDatabaseFile, ReadersOpenTheNewFile) {
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  ScratchDir dir;
  std::string path = dir.File("empty.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  EXPECT_EQ(rowvane::testing::MdbVer(path), "JET4");
  EXPECT_TRUE(rowvane::testing::CheckWithReaders(path, {}).empty());
  auto dump = rowvane::testing::MdbReaderDump(path);
  EXPECT_FALSE(dump.contains("error")) << dump.dump();
}

TEST(CreateDatabaseFile, RefusesUnusablePathsWithTheTextsCallersTellApart) {
  ScratchDir dir;
  std::string existing = dir.File("there.mdb");
  ASSERT_TRUE(CreateDatabaseFile(existing).ok());
  std::vector<uint8_t> before = ReadWholeFile(existing);
  std::filesystem::create_directory(dir.File("folder"));

  struct Case {
    std::string path;
    std::string expected;  // exact text, or a part of it when `contains`
    bool contains;
  };
  const Case cases[] = {
      {"", "Not a valid file name.", false},
      {dir.path() + "/", "Not a valid file name.", false},
      {dir.File("folder"), "Not a valid file name.", false},
      {dir.File(std::string(300, 'x') + ".mdb"), "Not a valid file name.", false},
      {dir.File("missing/sub/x.mdb"), "Could not find file", true},
      {existing, "already exists", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 80));
    Status s = CreateDatabaseFile(c.path);
    ASSERT_FALSE(s.ok());
    if (c.contains) {
      EXPECT_NE(s.message().find(c.expected), std::string::npos) << s.message();
    } else {
      EXPECT_EQ(s.message(), c.expected);
    }
  }
  EXPECT_EQ(ReadWholeFile(existing), before) << "an existing file was changed";
  // No temporary or half-written file is left behind.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"there.mdb", "folder"}));
}

TEST(CreateDatabaseFile, ReportsAFolderWithoutWritePermission) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
  ScratchDir dir;
  std::string locked = dir.File("locked");
  std::filesystem::create_directory(locked);
  chmod(locked.c_str(), 0500);
  Status s = CreateDatabaseFile(locked + "/x.mdb");
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("Permission denied"), std::string::npos) << s.message();
  EXPECT_TRUE(std::filesystem::is_empty(locked));
}

}  // namespace
}  // namespace rowvane::target
