// Faithful plans run on the engine: the CREATE TABLE and CREATE INDEX texts of a table with one
// column of each exact type, and rows written by the value rules, give a file whose types, keys
// and values the independent readers see as planned.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/schema_mapping.h"
#include "convert/table_stages.h"
#include "convert/value_rules.h"
#include "tests/convert/stages/stage_fakes.h"
#include "target/target_database.h"
#include "tests/support/readers.h"

namespace rowvane::convert {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::json;
using source::SourceColumn;
using source::SourceDescription;
using source::SourceKey;

// Sets only what the tests vary. Callers add unsignedness, precision and scale afterwards, by
// position in `description.columns`.
SourceColumn Column(std::string name, std::string data_type, bool nullable = true,
                    std::optional<uint64_t> max_chars = std::nullopt) {
  SourceColumn column;
  column.name = std::move(name);
  column.data_type = std::move(data_type);
  // Copied from the member because the parameter has already been moved from.
  column.column_type = column.data_type;
  column.nullable = nullable;
  column.max_chars = max_chars;
  return column;
}

// Gives each test a freshly created database file at `path_` and removes it afterwards. The tests
// open the file themselves and must close it before the readers look at it.
class FaithfulPlanFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Skipping returns before `path_` is set, so TearDown, which still runs, finds it empty and
    // removes nothing.
    if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
    // The process id keeps test processes running side by side apart. Tests within one process
    // reuse the same name in turn.
    path_ = (std::filesystem::temp_directory_path() /
             ("faithful_plan_" + std::to_string(getpid()) + ".mdb"))
                .string();
    std::remove(path_.c_str());
    ASSERT_TRUE(target::CreateDatabaseFile(path_).ok());
  }
  void TearDown() override {
    if (!path_.empty()) std::remove(path_.c_str());
  }

  std::string path_;
};

// Follows one table all the way: plan, CREATE TABLE, rows, indexes, close, then a comparison of
// what the readers report with what was planned.
TEST_F(FaithfulPlanFileTest, PlannedTypesAndKeysArriveAsPlanned) {
  SourceDescription description;
  description.schema = "shop";
  // The dot does not survive in the target name. The readers are asked for `Order_Lines`, and the
  // INSERT takes its name from the plan.
  description.table = "Order.Lines";
  description.columns = {Column("Big Id", "bigint", false),
                         Column("small", "tinyint"),
                         Column("count", "smallint"),
                         Column("id", "int"),
                         Column("wide", "int"),
                         Column("price", "decimal"),
                         Column("ratio", "float"),
                         Column("exact", "double"),
                         Column("paid", "bit", false),
                         Column("at", "datetime"),
                         Column("Label", "varchar", true, 30),
                         Column("body", "longtext"),
                         Column("hash", "binary", true, 4),
                         Column("blob", "blob")};
  // Unsignedness decides the type: `small` reaches 255 and fits a byte, while `wide` reaches
  // 4294967295, past a signed 32-bit long, and becomes numeric(10,0).
  description.columns[1].is_unsigned = true;
  description.columns[4].is_unsigned = true;
  // 28 digits with 4 after the point leave 24 before it, exactly the shape of the first row's
  // price.
  description.columns[5].precision = 28;
  description.columns[5].scale = 4;
  description.columns[8].precision = 1;
  SourceKey primary{"PRIMARY", true, true, "BTREE", {{"Big Id", {}}}};
  SourceKey unique{"label!unique", false, true, "BTREE", {{"Label", {}}, {"wide", {}}}};
  SourceKey plain{"by time", false, false, "BTREE", {{"at", {}}}};
  description.keys = {primary, unique, plain};
  // Plans come back in the order of the descriptions. The element is copied out before the
  // temporary vector is destroyed.
  const TablePlan plan = PlanTables(MappingFor(SchemaMode::kFaithful), {description})[0];

  target::TargetDatabase target;
  ASSERT_TRUE(target.Open(path_).ok());
  const Status created = target.Execute(plan.create_statement);
  ASSERT_TRUE(created.ok()) << created.ToString() << "\n" << plan.create_statement;
  // Values as the server sends them in text form, written by each column's value rule: the
  // extremes of every integer type, a 28-digit decimal, bytes with zeros, an empty string, an
  // empty binary and a zero date.
  using Value = std::optional<std::string>;
  // Strings holding a zero byte are built with an explicit length, since the plain constructor
  // would stop at that byte. An absent value is SQL NULL, which is different from an empty string.
  const std::vector<std::vector<Value>> rows = {
      {"-9223372036854775808", "255", "-32768", "-2147483648", "4294967295",
       "123456789012345678901234.5678", "1.5", "0.1", std::string("\x01", 1), "2024-02-29 13:45:10",
       "O'Brien", "", std::string("\xDE\xAD\xBE\xEF", 4), std::string("\x00\xFF", 2)},
      {"9223372036854775807", "0", "32767", "2147483647", "0", "-0.0001", std::nullopt,
       std::nullopt, std::string("\0", 1), "0000-00-00 00:00:00", std::nullopt, std::nullopt,
       std::nullopt, ""}};
  std::vector<ValueFate> fates;
  for (const std::vector<Value>& row : rows) {
    // There is no column list, so the values must stand in the order of the plan's columns.
    std::string statement = "INSERT INTO `" + plan.access_name + "` VALUES(";
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) statement += ", ";
      // A null pointer means SQL NULL, while an empty string passes a real pointer with length 0.
      // The literal is appended to the statement, and the returned fate tells whether the value
      // survived.
      fates.push_back(FormatInsertValue(plan.columns[i].value_rule,
                                         row[i] ? row[i]->data() : nullptr,
                                         row[i] ? row[i]->size() : 0, &statement));
    }
    const Status inserted = target.Execute(statement + ")");
    ASSERT_TRUE(inserted.ok()) << inserted.ToString() << "\n" << statement;
  }
  // The second row's five SQL NULLs do not count here: a value is nulled only when the source had
  // one that is lost.
  EXPECT_EQ(std::count(fates.begin(), fates.end(), ValueFate::kNulled), 1);  // the zero date
  EXPECT_EQ(std::count(fates.begin(), fates.end(), ValueFate::kRounded), 0);
  // The indexes are built over rows already stored, so a unique index that the data broke would
  // fail here and not at the INSERT.
  for (const std::string& statement : plan.after_rows_statements) {
    const Status indexed = target.Execute(statement);
    ASSERT_TRUE(indexed.ok()) << indexed.ToString() << "\n" << statement;
  }
  // The readers open the file by its path, so it is closed first, and a failed close ends the
  // test.
  ASSERT_TRUE(target.Close().ok());

  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"Order_Lines"}), IsEmpty());
  const json dump = rowvane::testing::MdbReaderDump(path_, {"Order_Lines"});
  // Checked before the lookups below, because indexing a const json object with a missing key is
  // undefined.
  ASSERT_FALSE(dump.contains("error")) << dump.dump();
  const json& table = dump["data"]["Order_Lines"];
  std::vector<std::string> types;
  for (const json& column : table["columns"]) {
    std::string type = column["name"].get<std::string>() + " " + column["type"].get<std::string>();
    // Only these types get a suffix. Text sizes are in bytes, two for each character, so the 30
    // characters of `Label` show as text(60).
    if (column["type"] == "numeric") {
      type += "(" + std::to_string(column["precision"].get<int>()) + "," +
              std::to_string(column["scale"].get<int>()) + ")";
    } else if (column["type"] == "text" || column["type"] == "binary") {
      type += "(" + std::to_string(column["size"].get<int>()) + ")";
    }
    types.push_back(type);
  }
  EXPECT_THAT(types, ElementsAre("Big Id numeric(20,0)", "small byte", "count integer", "id long",
                                 "wide numeric(10,0)", "price numeric(28,4)", "ratio float",
                                 "exact double", "paid boolean", "at datetime", "Label text(60)",
                                 "body memo", "hash binary(4)", "blob ole"));
  ASSERT_EQ(table["rows"].size(), 2u);
  const json& first = table["rows"][0];
  // Wide numbers are compared as strings, so no digit is lost through a floating-point conversion.
  EXPECT_EQ(first[0], "-9223372036854775808");
  EXPECT_EQ(first[5], "123456789012345678901234.5678");
  EXPECT_EQ(first[10], "O'Brien");
  EXPECT_EQ(first[11], "");  // an empty string stays one
  EXPECT_EQ(first[12]["hex"], "deadbeef");
  EXPECT_EQ(first[13]["hex"], "00ff");
  const json& second = table["rows"][1];
  EXPECT_EQ(second[0], "9223372036854775807");
  EXPECT_EQ(second[8], false);
  EXPECT_EQ(second[9], nullptr);  // the zero date

  const rowvane::testing::CommandResult schema = rowvane::testing::MdbSchema(path_, "Order_Lines");
  EXPECT_THAT(schema.out, ::testing::HasSubstr("NOT NULL"));
}

// Characters beyond U+FFFF (two UTF-16 code units each) in a description and a text default
// arrive exactly, as the independent readers see them.
TEST_F(FaithfulPlanFileTest, DescriptionsAndDefaultsKeepCharactersBeyondTheBasicPlane) {
  SourceDescription description;
  description.schema = "shop";
  description.table = "notes";
  description.comment = "table \xF0\x9F\x98\x80";
  SourceColumn column = Column("v", "varchar", true, 10);
  column.comment = "emoji \xF0\x9D\x84\x9E here";
  column.default_kind = source::SourceDefaultKind::kLiteral;
  // The default is given as the bare value. The quotes seen around it in the file's DefaultValue
  // property are added on the way.
  column.default_text = "x\xF0\x9F\x98\x80y";
  description.columns = {column};
  TablePlan plan = PlanTables(MappingFor(SchemaMode::kFaithful), {description})[0];
  target::TargetDatabase target;
  ASSERT_TRUE(target.Open(path_, /*room_for_properties=*/true).ok());
  TargetSink sink(target);
  ::rowvane::convert::testing::RecordingWindow window;
  std::atomic<bool> stop{false};
  StageContext context{window, nullptr, sink, stop, nullptr, nullptr};
  TableReport report;
  // Goes through the create stage and not just the statement text, since the test is also about
  // the descriptions, which the stage has to carry into the file.
  DefaultTableStages().CreateTable(context, plan, &report);
  ASSERT_TRUE(report.created) << report.create_error;
  // A file that was created is not enough: the stage must also have had nothing to note about the
  // schema.
  EXPECT_THAT(report.schema_notes, IsEmpty());
  ASSERT_TRUE(target.Execute("INSERT INTO `notes` (`v`) VALUES ('\xF0\x9F\x98\x80')").ok());
  ASSERT_TRUE(target.Close().ok());

  EXPECT_THAT(rowvane::testing::CheckWithReaders(path_, {"notes"}), IsEmpty());
  const rowvane::testing::CommandResult check = rowvane::testing::JetCheck(path_, false);
  // The table and the column both use the property name Description, so the differing texts tell
  // them apart.
  for (const char* property : {"Description=table \xF0\x9F\x98\x80",
                               "Description=emoji \xF0\x9D\x84\x9E here",
                               "DefaultValue=\"x\xF0\x9F\x98\x80y\""}) {
    EXPECT_THAT(check.out, ::testing::HasSubstr(property)) << check.out;
  }
}

}  // namespace
}  // namespace rowvane::convert
