// Opening files damaged in one place: every offset read from a page is bounded by that page, so
// a damaged file is refused with an error (at open or when a statement reaches the damage) and
// the engine never reads outside a page or writes bytes it did not mean to the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "target/data_page.h"
#include "target/encoding.h"
#include "target/engine.h"
#include "target/jet4_format.h"
#include "target/table_def.h"
#include "target/target_database.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

namespace f = format;
using testing::ReadWholeFile;
using testing::ScratchDir;
using testing::WriteWholeFile;

constexpr size_t kPage = f::kPageSize;

// A small file of our own: a table with a primary key, a memo column and a few rows, and a
// second table whose page maps follow the first one's on the same page (rows 0-4 are t's
// maps: data pages, free pages, the memo's two, the key's).
std::vector<uint8_t> SmallFile(const ScratchDir& dir) {
  const std::string path = dir.File("small.mdb");
  EXPECT_TRUE(CreateDatabaseFile(path).ok());
  TargetDatabase db;
  EXPECT_TRUE(db.Open(path).ok());
  EXPECT_TRUE(db.Execute("CREATE TABLE t (id LONG, word TEXT(20), note MEMO, PRIMARY KEY (id))").ok());
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_TRUE(db.Execute("INSERT INTO t VALUES (" + n + ", 'w" + n + "', 'note " + n + "')").ok());
  }
  EXPECT_TRUE(db.Execute("CREATE TABLE u (id LONG, word TEXT(20))").ok());
  EXPECT_TRUE(db.Execute("INSERT INTO u VALUES (1, 'one')").ok());
  EXPECT_TRUE(db.Close().ok());
  return ReadWholeFile(path);
}

// The last page for which `match` holds (the tables' pages follow the catalog's); 0 when none
// does.
size_t FindPage(const std::vector<uint8_t>& file, const std::function<bool(const uint8_t*)>& match) {
  size_t found = 0;
  for (size_t p = 3; p * kPage < file.size(); ++p) {
    if (match(file.data() + p * kPage)) found = p;
  }
  return found;
}

bool IsUsageMapPage(const uint8_t* page) {
  return page[0] == f::kPageData && DataPageOwner(page) == f::kOwnerUsageMaps && DataPageRowCount(page) > 2;
}

// The file at `path` opens again and its table `fresh`, made after the damage was met, holds
// its one row.
void ExpectFreshTableReadsBack(const std::string& path) {
  auto file = FilePageFile::Open(path);
  ASSERT_TRUE(file.ok());
  auto engine = Engine::Open(std::move(file).value(), path);
  ASSERT_TRUE(engine.ok()) << engine.status().message();
  auto rows = (*engine)->ReadRows("fresh");
  ASSERT_TRUE(rows.ok()) << rows.status().message();
  EXPECT_EQ(rows->size(), 1u);
}

TEST(DamagedFiles, OneChangedByteIsRefusedAndNothingOutsideTheStatementIsWritten) {
  ScratchDir dir;
  const std::vector<uint8_t> pristine = SmallFile(dir);
  ASSERT_GT(pristine.size(), 4 * kPage);
  const size_t map_page = FindPage(pristine, IsUsageMapPage);
  ASSERT_NE(map_page, 0u);
  const uint32_t tdef_page = [&] {
    auto file = std::make_unique<MemoryPageFile>();
    file->mutable_bytes() = pristine;
    auto engine = Engine::Open(std::move(file), "small.mdb");
    return engine.ok() && !(*engine)->Tables().empty() ? (*engine)->Tables()[0].tdef_page : 0u;
  }();
  ASSERT_NE(tdef_page, 0u);
  const size_t data_page = FindPage(pristine, [&](const uint8_t* page) {
    return page[0] == f::kPageData && DataPageOwner(page) == tdef_page;
  });
  ASSERT_NE(data_page, 0u);

  // Where t's definition keeps the flags of its column `word` and the real index its first
  // logical index stands on.
  TableDefOffsets offsets;
  auto def = ParseTableDef(
      std::string_view(reinterpret_cast<const char*>(pristine.data()) + tdef_page * kPage, kPage), &offsets);
  ASSERT_TRUE(def.ok()) << def.status().message();
  ASSERT_EQ(def->columns[1].name, u"word");
  ASSERT_FALSE(def->logical_indexes.empty());
  const size_t word_flags = tdef_page * kPage + offsets.real_index_slots +
                            f::kRealIndexSlotSize * def->real_indexes.size() + f::kColumnSize + f::kColumnFlags;
  const size_t logical_real = tdef_page * kPage + offsets.real_index_defs +
                              f::kRealIndexSize * def->real_indexes.size() + f::kLogicalIndexReal;
  // Row 0 of the map page is t's data-page map, an inline map whose pages start at 0.
  const size_t map_start = map_page * kPage +
                           (GetU16(pristine.data() + map_page * kPage + f::kDataRowOffsets) & f::kRowOffsetMask) +
                           f::kMapInlineStart;

  struct Case {
    const char* what;
    size_t offset;  // first byte of the file to change
    uint8_t value;
    const char* insert;  // the statement that meets the damage
    bool refused;        // it must be refused (otherwise either outcome is sound)
    size_t count = 1;    // bytes from `offset` on that take `value`
  };
  const char* const kIntoT = "INSERT INTO t VALUES (6, 'w6', 'note 6')";
  const char* const kLongIntoT = "INSERT INTO t VALUES (6, 'a word of twenty ch', 'note 6')";
  const char* const kIntoU = "INSERT INTO u VALUES (2, 'two')";
  const std::vector<Case> cases = {
      // Row 4's offset made to point past the page: row 5, u's data-page map, would then end
      // beyond it.
      {"a usage-map row whose end lies past its page", map_page * kPage + f::kDataRowOffsets + 2 * 4 + 1, 0x1F,
       kIntoU, true},
      {"a usage-map row count beyond the offsets the page can hold", map_page * kPage + f::kDataRowCount + 1, 0x7F,
       kIntoU, false},
      {"a data row count beyond the page", data_page * kPage + f::kDataRowCount + 1, 0x40, kIntoT, false},
      {"a data row offset past the page", data_page * kPage + f::kDataRowOffsets + 1, 0x1F, kIntoT, false},
      {"a data page free-space field claiming more than a page", data_page * kPage + f::kDataFreeSpace + 1, 0x10,
       kIntoT, false},
      {"a table definition continued past the file", tdef_page * kPage + f::kTdefNextPage + 2, 0x7F, kIntoT, false},
      // Its window starting 256 pages below 2^32 names pages no file has; moving such a window
      // to take a new page went wrong.
      {"a usage map whose window starts just below 2^32", map_start + 1, 0xFF, kIntoT, true, 3},
      // A text stored in the fixed part of the row would be copied over the end of that part.
      {"a text column marked as fixed-length", word_flags, f::kColumnFlagFixed | f::kColumnFlagUpdatable,
       kLongIntoT, true},
      {"an index standing on a real index that is not there", logical_real, 0x09, kIntoT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = pristine;
    ASSERT_LE(c.offset + c.count, damaged.size());
    ASSERT_NE(damaged[c.offset], c.value);
    std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(c.offset), c.count, c.value);
    const std::string path = dir.File("damaged.mdb");
    WriteWholeFile(path, damaged);

    TargetDatabase db;
    const Status opened = db.Open(path);
    if (!opened.ok()) {
      EXPECT_FALSE(opened.message().empty());
      EXPECT_EQ(ReadWholeFile(path), damaged);
      continue;
    }
    const Status inserted = db.Execute(c.insert);
    if (c.refused) {
      EXPECT_FALSE(inserted.ok());
    }
    EXPECT_TRUE(db.Execute("CREATE TABLE fresh (id LONG)").ok());
    EXPECT_TRUE(db.Execute("INSERT INTO fresh VALUES (1)").ok());
    EXPECT_TRUE(db.Close().ok());
    const std::vector<uint8_t> after = ReadWholeFile(path);
    ASSERT_GE(after.size(), damaged.size());
    if (!inserted.ok()) {
      // Refused with words, and the damaged page itself left as it was.
      EXPECT_FALSE(inserted.message().empty());
      const size_t page = c.offset / kPage;
      EXPECT_EQ(0, std::memcmp(after.data() + page * kPage, damaged.data() + page * kPage, kPage));
    }
    // Whatever went on, the rest of the file holds only what the engine meant to write.
    ExpectFreshTableReadsBack(path);
  }
}

// The catalog's LvProp column retyped as a short binary: a table's properties then have no
// long-value pages to go to, and setting a description long enough to need them is refused
// (it was handed to pages the column does not have) while the file takes new tables as before.
TEST(DamagedFiles, PropertiesNeedTheCatalogsLongValueColumn) {
  ScratchDir dir;
  std::vector<uint8_t> damaged = SmallFile(dir);
  TableDefOffsets offsets;
  const std::string_view catalog(reinterpret_cast<const char*>(damaged.data()) + f::kCatalogTdefPage * kPage, kPage);
  auto def = ParseTableDef(catalog, &offsets);
  ASSERT_TRUE(def.ok()) << def.status().message();
  size_t column = def->columns.size();
  for (size_t i = 0; i < def->columns.size(); ++i) {
    if (def->columns[i].name == u"LvProp") column = i;
  }
  ASSERT_LT(column, def->columns.size());
  const size_t type = f::kCatalogTdefPage * kPage + offsets.real_index_slots +
                      f::kRealIndexSlotSize * def->real_indexes.size() + f::kColumnSize * column + f::kColumnType;
  ASSERT_EQ(damaged[type], static_cast<uint8_t>(ColumnType::kOle));
  damaged[type] = static_cast<uint8_t>(ColumnType::kBinary);
  const std::string path = dir.File("damaged.mdb");
  WriteWholeFile(path, damaged);

  TargetDatabase db;
  ASSERT_TRUE(db.Open(path).ok());
  const Status described = db.SetDescription("t", "", std::string(100, 'd'));
  EXPECT_FALSE(described.ok());
  EXPECT_FALSE(described.message().empty());
  EXPECT_TRUE(db.Execute("CREATE TABLE fresh (id LONG)").ok());
  EXPECT_TRUE(db.Execute("INSERT INTO fresh VALUES (1)").ok());
  ASSERT_TRUE(db.Close().ok());
  ExpectFreshTableReadsBack(path);
}

}  // namespace
}  // namespace rowvane::target
