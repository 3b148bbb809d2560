// The classic schema's statements (CREATE TABLE, every INSERT, CREATE INDEX) and report notes
// for the tables of classic_fixture.sql, compared byte for byte with classic_statements.txt.
// Run with ROWVANE_UPDATE_GOLDEN=1 to write the file anew after a deliberate change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "convert/schema_mapping.h"
#include "convert/table_stages.h"
#include "tests/convert/stages/stage_fakes.h"
#include "tests/support/live_server.h"

namespace rowvane::convert {
namespace {

const std::string kGoldenDir = ROWVANE_GOLDEN_DIR;

// The fixture's tables in the order a conversion meets them; the order decides which of two
// tables whose names collide keeps its name.
const std::vector<std::string> kTables = {
    "numbers",       "dates",          "strings",   "bin",         "keyed",
    "two_unique",    "big_pk",         "int_then_big", "many_keys", "wide",
    "odd!na\"me[1].x", "a.b",          "a!b",       "\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3",
    "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82", "\xD0\xAF.\xD0\xB1",
    "\xD1\x8F_\xD0\xB1", " lead",   "esc\x1Bname", "msysobjects", "empty_t",     "inv",
    "v_numbers"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One line of readable text: backslashes doubled, line breaks, tabs and other control bytes
// written as escapes, everything else as it is.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ClassicGoldenTest : public ::rowvane::testing::LiveServerTest {
 protected:
  void SetUp() override {
    LiveServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(source_.Open(address_, scratch_->name()));
    std::string fixture = ReadFile(kGoldenDir + "/classic_fixture.sql");
    ASSERT_FALSE(fixture.empty());
    for (size_t at = fixture.find("{ESC}"); at != std::string::npos; at = fixture.find("{ESC}")) {
      fixture.replace(at, 5, "\x1B");
    }
    ASSERT_TRUE(source_.Execute(fixture));
  }

  // The classic statements and report notes of every fixture table, as the golden file holds
  // them: with `literal_only`, as the text rows' INSERTs; otherwise as the binary rows' bound
  // INSERTs render, where the copy binds (`literal_tables` then gets the tables with rows that
  // it copied as text).
  std::string Record(bool literal_only, std::vector<std::string>* literal_tables = nullptr) {
    testing::RecordingWindow window;
    testing::RecordingSink sink;
    sink.literal_only = literal_only;
    std::atomic<bool> stop{false};
    StageContext context{window, source_.get(), sink, stop, nullptr, nullptr};
    TableStages& stages = DefaultTableStages();
    std::vector<std::optional<TablePlan>> plans =
        stages.PlanTables(context, MappingFor(SchemaMode::kClassic), kTables);
    std::string out;
    for (size_t i = 0; i < kTables.size(); ++i) {
      const std::string& table = kTables[i];
      TableReport report;
      if (plans[i].has_value()) {
        stages.CreateTable(context, *plans[i], &report);
        const int64_t bound_before = sink.bound_rows;
        stages.CopyTableRows(context, *plans[i], &report);
        if (literal_tables != nullptr && report.rows_read > 0 && sink.bound_rows == bound_before) {
          literal_tables->push_back(table);
        }
      }
      out += "### " + Escaped(table) + "\n";
      for (const std::string& statement : sink.statements) out += Escaped(statement) + "\n";
      sink.statements.clear();
      out += Notes(report);
    }
    return out;
  }

  static std::string Notes(const TableReport& report) {
    std::string out;
    const auto line = [&](const std::string& what, const std::string& text) {
      out += "-- " + what + ": " + Escaped(text) + "\n";
    };
    if (!report.described) line("not described", "");
    if (!report.create_error.empty()) line("not created", report.create_error);
    if (!report.table_renamed.empty()) line("table", report.table_renamed);
    for (const std::string& s : report.columns_renamed) line("column renamed", s);
    for (const std::string& s : report.columns_made_long) line("column made long", s);
    for (const std::string& s : report.keys_left_out) line("key left out", s);
    for (const std::string& s : report.keys_made_plain) line("key made plain", s);
    for (const std::string& s : report.indexes_declined) line("index declined", s);
    testing::ForEachValueChange(
        report, [&](const std::string& what, const std::string& column, int64_t count) {
          line(what, column + " " + std::to_string(count));
        });
    return out;
  }

  ::rowvane::testing::LiveConnection source_;
};

// Text rows made statements, and binary rows bound and rendered, both give the golden file: the
// bound copy sends what the literal copy sends, value fates included.
TEST_F(ClassicGoldenTest, StatementsMatchTheGoldenFile) {
  const std::string path = kGoldenDir + "/classic_statements.txt";
  const std::string literal = Record(/*literal_only=*/true);
  if (std::getenv("ROWVANE_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << literal;
    GTEST_SKIP() << "wrote " << path;
  }
  std::vector<std::string> literal_tables;
  const std::string bound = Record(/*literal_only=*/false, &literal_tables);
  const std::vector<std::string> want = Lines(ReadFile(path));
  ASSERT_FALSE(want.empty()) << "no golden file at " << path;
  for (const auto& [how, recorded] : {std::pair{"literal", &literal}, std::pair{"bound", &bound}}) {
    SCOPED_TRACE(how);
    const std::vector<std::string> got = Lines(*recorded);
    int shown = 0;
    for (size_t i = 0; i < std::max(want.size(), got.size()) && shown < 20; ++i) {
      const std::string w = i < want.size() ? want[i] : "<end>";
      const std::string g = i < got.size() ? got[i] : "<end>";
      if (w == g) continue;
      ++shown;
      ADD_FAILURE() << "line " << i + 1 << "\n  golden:   " << w << "\n  recorded: " << g;
    }
  }
  // Every fixture table is read by the binary protocol and bound.
  EXPECT_THAT(literal_tables, ::testing::IsEmpty());
}

}  // namespace
}  // namespace rowvane::convert
