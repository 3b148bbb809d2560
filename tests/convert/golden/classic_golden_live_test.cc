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
  // them.
  std::string Record() {
    testing::RecordingWindow window;
    testing::RecordingSink sink;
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
        stages.CopyTableRows(context, *plans[i], &report);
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
    const auto counts = [&](const std::string& what, const std::map<std::string, int64_t>& map) {
      for (const auto& [column, count] : map) line(what, column + " " + std::to_string(count));
    };
    counts("rounded", report.values_rounded);
    counts("nulled", report.values_nulled);
    counts("empty to null", report.value_changes.empty_to_null);
    counts("zero date to time", report.value_changes.zero_date_to_time);
    counts("null bit to zero", report.value_changes.bit_null_to_zero);
    counts("cut", report.value_changes.cut);
    counts("replaced", report.value_changes.replaced);
    return out;
  }

  ::rowvane::testing::LiveConnection source_;
};

TEST_F(ClassicGoldenTest, StatementsMatchTheGoldenFile) {
  const std::string path = kGoldenDir + "/classic_statements.txt";
  const std::string recorded = Record();
  if (std::getenv("ROWVANE_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << recorded;
    GTEST_SKIP() << "wrote " << path;
  }
  const std::vector<std::string> want = Lines(ReadFile(path));
  const std::vector<std::string> got = Lines(recorded);
  ASSERT_FALSE(want.empty()) << "no golden file at " << path;
  int shown = 0;
  for (size_t i = 0; i < std::max(want.size(), got.size()) && shown < 20; ++i) {
    const std::string w = i < want.size() ? want[i] : "<end>";
    const std::string g = i < got.size() ? got[i] : "<end>";
    if (w == g) continue;
    ++shown;
    ADD_FAILURE() << "line " << i + 1 << "\n  golden:   " << w << "\n  recorded: " << g;
  }
}

}  // namespace
}  // namespace rowvane::convert
