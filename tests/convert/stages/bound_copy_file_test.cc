// The copy by binary rows bound to a prepared INSERT against the copy by text rows made literal
// INSERTs, from one live MariaDB server into two destination files: for every source type and
// both mappings, the same files byte for byte (but for the times they were written) and the
// same reports, refused rows included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "convert/schema_mapping.h"
#include "convert/table_stages.h"
#include "target/target_database.h"
#include "tests/convert/stages/stage_fakes.h"
#include "tests/support/live_server.h"
#include "tests/support/readers.h"

namespace rowvane::convert {
namespace {

using ::testing::IsEmpty;

// The engine session, counting the rows it runs as the prepared INSERT; with `literal_only`
// it takes no prepared INSERT, so the copy reads text rows and sends their statements.
class CountingSink : public TargetSink {
 public:
  CountingSink(target::TargetDatabase& target, bool literal_only)
      : TargetSink(target), literal_only_(literal_only) {}
  bool PrepareInsert(std::string_view sql) override {
    return !literal_only_ && TargetSink::PrepareInsert(sql);
  }
  Status ExecuteBoundDeferred(std::span<const target::BoundValue> values) override {
    ++bound_rows;
    return TargetSink::ExecuteBoundDeferred(values);
  }
  int64_t bound_rows = 0;

 private:
  bool literal_only_;
};

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pages where two files differ, but for those that hold the time each file was written:
// the header page and the catalog's data pages (a data page whose table definition is page 2).
std::vector<size_t> PagesThatDiffer(const std::string& a, const std::string& b) {
  constexpr size_t kPage = 4096;
  constexpr uint32_t kCatalogDefinition = 2;
  std::vector<size_t> differ;
  if (a.size() != b.size()) return {a.size() / kPage, b.size() / kPage};
  for (size_t page = 1; page * kPage < a.size(); ++page) {
    const char* pa = a.data() + page * kPage;
    if (std::memcmp(pa, b.data() + page * kPage, kPage) == 0) continue;
    uint32_t definition = 0;
    std::memcpy(&definition, pa + 4, sizeof definition);
    if (pa[0] == 0x01 && definition == kCatalogDefinition) continue;
    differ.push_back(page);
  }
  return differ;
}

// What a report says of the rows and their values.
std::string RowsOf(const TableReport& r) {
  std::string out = r.table_name + ": read " + std::to_string(r.rows_read) + " inserted " +
                    std::to_string(r.rows_inserted) + " rejected " +
                    std::to_string(r.rows_rejected) + (r.read_failed ? " read failed " : "") +
                    r.read_error + "\n";
  for (const std::string& e : r.first_insert_errors) out += "  error " + e + "\n";
  for (const std::string& k : r.keys_made_plain) out += "  plain " + k + "\n";
  testing::ForEachValueChange(
      r, [&](const std::string& what, const std::string& column, int64_t count) {
        out += "  " + what + " " + column + " " + std::to_string(count) + "\n";
      });
  return out;
}

const std::vector<std::string> kTables = {"numbers", "dates",  "strings", "bin",
                                          "keyed",   "longs", "padded"};

class BoundCopyFileTest : public rowvane::testing::LiveServerTest,
                          public ::testing::WithParamInterface<SchemaMode> {
 protected:
  void SetUp() override {
    std::string why;
    if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
    LiveServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(source_.Open(address_, scratch_->name()));
    for (const char* sql : {
             "SET SESSION sql_mode = 'ALLOW_INVALID_DATES'",
             "CREATE TABLE numbers (id INT NOT NULL PRIMARY KEY, ti TINYINT, tu TINYINT UNSIGNED,"
             " si SMALLINT, mi MEDIUMINT UNSIGNED, i INT, bi BIGINT, bu BIGINT UNSIGNED, fl FLOAT,"
             " db DOUBLE, dc DECIMAL(20,5), dz DECIMAL(40,30), yr YEAR)",
             "INSERT INTO numbers VALUES"
             " (1, -128, 255, -32768, 16777215, -2147483648, 9007199254740993,"
             "  18446744073709551615, 1.5, 0.1, 123456789012345.12345, 0.5, 2024),"
             " (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
             " (3, 0, 0, 0, 0, 0, -9007199254740992, 0, 0.1, 1e308, 0, 0, 0),"
             " (4, 127, 1, 1, 1, 1, 9223372036854775807, 4096, -3.4e38, -2.5e-300,"
             "  -99999999999999.99999, 1e-30, 1901),"
             " (5, 1, 2, 3, 4, 5, 6, 7, 1e-20, 1e15, 1, 1, 2155),"
             " (6, 1, 2, 3, 4, 5, 6, 7, 123456.7, 123456789012345.6, 1, 1, 2000),"
             " (7, 1, 2, 3, 4, 5, 6, 7, 3e-5, 0.000001234, 1, 1, 2000),"
             " (8, 1, 2, 3, 4, 5, 6, 7, 1e10, 1.2345678901234567e-16, 1, 1, 2000)",
             "CREATE TABLE dates (id INT PRIMARY KEY, d DATE, dt DATETIME, dt3 DATETIME(3),"
             " dt6 DATETIME(6), ts TIMESTAMP(2) NULL DEFAULT NULL, tm TIME, tm6 TIME(6))",
             "INSERT INTO dates VALUES"
             " (1, '2024-02-29', '2024-01-02 03:04:05', '2024-01-02 03:04:05.123',"
             "  '2024-01-02 03:04:05.123456', '2024-01-02 03:04:05.12', '23:59:59',"
             "  '12:00:00.000250'),"
             " (2, '0000-00-00', '0000-00-00 00:00:00', '0000-00-00 00:00:00.000',"
             "  '0000-00-00 10:00:00', '0000-00-00 00:00:00', '24:00:00', '838:59:59'),"
             " (3, '2020-00-00', '2021-02-30 10:00:00', '0099-12-31 00:00:00', NULL, NULL,"
             "  '-01:00:00', '-00:00:00.5'),"
             " (4, '9999-12-31', '9999-12-31 23:59:59', '9999-12-31 23:59:59.999',"
             "  '1970-01-01 00:00:00.999999', '2038-01-19 03:14:07.99', '00:00:00', '00:00:00.001'),"
             " (5, '0100-01-01', '1899-12-30 00:00:00', NULL, '2000-01-01 00:00:00.000001', NULL,"
             "  NULL, '23:59:59.999999')",
             "CREATE TABLE strings (id INT PRIMARY KEY, vc VARCHAR(254), vlong VARCHAR(300),"
             " ch CHAR(5), l1 VARCHAR(10) CHARACTER SET latin1, tx TEXT, en ENUM('x','yy'),"
             " st SET('p','q'), js JSON, u VARCHAR(20) CHARACTER SET utf8mb3)",
             "INSERT INTO strings VALUES"
             " (1, 'O''Brien \\\\ x', REPEAT('\xC3\xA9', 300), 'ab', '\xC3\xA0\xC3\xA9',"
             "  'line\\nbreak', 'yy', 'p,q', '{\"a\":1}', 'plain'),"
             " (2, '', NULL, '', NULL, '', NULL, '', NULL, ''),"
             " (3, 'emoji \xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E', 'nul\\0inside', 'q''''',"
             "  'x', REPEAT('\xF0\x9F\x98\x80', 100), 'x', 'q', '[]', 'a\\0b')",
             "CREATE TABLE bin (id INT PRIMARY KEY, bl BLOB, vb VARBINARY(16), bn BINARY(4),"
             " b1 BIT(1), b8 BIT(8), b64 BIT(64), g GEOMETRY)",
             "INSERT INTO bin VALUES"
             " (1, 0x610062, 0x00FF, 0x41, b'1', b'10100101', 0xFFFFFFFFFFFFFFFF,"
             "  ST_GeomFromText('POINT(1 2)')),"
             " (2, NULL, '', NULL, NULL, NULL, NULL, NULL),"
             " (3, '', 0x00, 0x00000000, b'0', b'0', 0, NULL)",
             // Keys: an empty binary in a key, texts Access takes as equal, a refused duplicate.
             "CREATE TABLE keyed (id INT PRIMARY KEY, k VARBINARY(8) NOT NULL,"
             " t VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin,"
             " UNIQUE KEY uk (k), UNIQUE KEY ut (t))",
             "INSERT INTO keyed VALUES (1, '', 'a'), (2, 0x01, 'A'), (3, 0x02, 'b')",
             // Memo and OLE values beyond what a row holds inline, and values measured on the
             // server before they are sent.
             "CREATE TABLE longs (id INT PRIMARY KEY, lt LONGTEXT, lb LONGBLOB, mt MEDIUMTEXT)",
             // Digits the typed value lacks: such a table is read as text.
             "CREATE TABLE padded (id INT PRIMARY KEY, z INT(6) ZEROFILL, d DOUBLE(8,3))",
             "INSERT INTO padded VALUES (1, 42, 1.5), (2, NULL, NULL)",
             "INSERT INTO longs VALUES (1, REPEAT('\xD0\xAF', 70000), REPEAT(0x00FF, 50000),"
             " REPEAT('z', 100000)), (2, '', '', ''), (3, NULL, NULL, NULL)",
         }) {
      ASSERT_TRUE(source_.Execute(sql)) << sql;
    }
  }

  // Converts every table into a new file, bound or literal; returns the reports' rows and
  // leaves the file's path in `path`.
  std::string Convert(bool literal_only, std::string* path, int64_t* bound_rows) {
    *path = (std::filesystem::temp_directory_path() /
             (rowvane::testing::UniqueName() + (literal_only ? "_literal.mdb" : "_bound.mdb")))
                .string();
    paths_.push_back(*path);
    EXPECT_TRUE(target::CreateDatabaseFile(*path).ok());
    target::TargetDatabase target;
    EXPECT_TRUE(target.Open(*path).ok());
    CountingSink sink(target, literal_only);
    testing::RecordingWindow window;
    std::atomic<bool> stop{false};
    StageContext context{window, source_.get(), sink, stop, nullptr, nullptr};
    TableStages& stages = DefaultTableStages();
    std::vector<std::optional<TablePlan>> plans =
        stages.PlanTables(context, MappingFor(GetParam()), kTables);
    std::string out;
    for (std::optional<TablePlan>& plan : plans) {
      EXPECT_TRUE(plan.has_value());
      if (!plan.has_value()) continue;
      TableReport report;
      stages.CreateTable(context, *plan, &report);
      EXPECT_TRUE(report.created) << report.create_error;
      stages.CopyTableRows(context, *plan, &report);
      stages.FinishTable(context, *plan, &report);
      out += RowsOf(report);
    }
    const Status closed = target.Close();
    EXPECT_TRUE(closed.ok()) << closed.ToString();
    *bound_rows = sink.bound_rows;
    return out;
  }

  void TearDown() override {
    for (const std::string& path : paths_) std::remove(path.c_str());
    LiveServerTest::TearDown();
  }

  rowvane::testing::LiveConnection source_;
  std::vector<std::string> paths_;
};

TEST_P(BoundCopyFileTest, BoundBinaryRowsGiveTheFileAndReportOfLiteralTextRows) {
  std::string literal_path;
  std::string bound_path;
  int64_t literal_bound = 0;
  int64_t bound_bound = 0;
  const std::string literal = Convert(/*literal_only=*/true, &literal_path, &literal_bound);
  const std::string bound = Convert(/*literal_only=*/false, &bound_path, &bound_bound);
  EXPECT_EQ(literal_bound, 0);
  // Every row but those of the table read as text.
  EXPECT_EQ(bound_bound, 8 + 5 + 3 + 3 + 3 + 3);
  EXPECT_EQ(bound, literal);
  // Byte for byte, but for the times the two files were written.
  EXPECT_THAT(PagesThatDiffer(FileBytes(bound_path), FileBytes(literal_path)), IsEmpty());
  EXPECT_THAT(rowvane::testing::CheckWithReaders(bound_path, kTables), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Mappings, BoundCopyFileTest,
                         ::testing::Values(SchemaMode::kClassic, SchemaMode::kFaithful),
                         [](const auto& info) {
                           return info.param == SchemaMode::kClassic ? "Classic" : "Faithful";
                         });

}  // namespace
}  // namespace rowvane::convert
