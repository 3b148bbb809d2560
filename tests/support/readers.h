// Test harness over the independent readers: the mdbtools command-line tools, the npm package
// mdb-reader (through tests/readers/dump.mjs) and jetcheck (Jackcess, beside the repository).
// Tests use it on every file they write.
#ifndef ROWVANE_TESTS_SUPPORT_READERS_H_
#define ROWVANE_TESTS_SUPPORT_READERS_H_

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace rowvane::testing {

struct CommandResult {
  int exit_code = -1;  // -1 when the program could not be started or was killed
  std::string out;
  std::string err;
};

// Runs argv[0] (searched on PATH) with the given extra environment, capturing stdout and stderr.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& extra_env = {});

// True when mdbtools, node with mdb-reader and jetcheck can run; otherwise `why` says what is
// missing.
bool ReadersAvailable(std::string* why);

// mdb-ver's answer, trimmed ("JET4" for our files).
std::string MdbVer(const std::string& path);
// mdb-tables: the user tables, in the order the tool lists them.
std::vector<std::string> MdbTables(const std::string& path);
// mdb-schema's DDL text; empty on failure (see the CommandResult variant for details).
CommandResult MdbSchema(const std::string& path, const std::string& table = "");
// mdb-count for one table; -1 on failure.
long MdbCount(const std::string& path, const std::string& table);

// mdb-export of one table: first row the column names, then one row per record. NULL is
// exported as the text "\\N"; binary as hex; dates as "%Y-%m-%d %H:%M:%S". Fields are split
// on control characters no test value uses (0x1F between fields, 0x1E between rows).
struct ExportResult {
  CommandResult command;
  std::vector<std::vector<std::string>> rows;  // header row first
};
ExportResult MdbExport(const std::string& path, const std::string& table);

// mdb-reader's view of the file (see tests/readers/dump.mjs): {"tables":[...],"data":{...}}
// or {"error": "..."} when it failed. Dates are ISO-8601 in UTC, binaries {"hex": "..."}.
// With `tables` empty, every user table is dumped.
nlohmann::json MdbReaderDump(const std::string& path, const std::vector<std::string>& tables = {});

// jetcheck over the file: every row, value and index through Jackcess. With `write`, Jackcess
// also modifies a temporary copy (new rows, a new table) and checks that copy again; the file
// itself is never changed. exit_code 0 means every check passed.
CommandResult JetCheck(const std::string& path, bool write = true);

// Runs every reader over the file and returns a description of every failure (empty: all
// readers opened it, listed `expected_tables` and agree on each table's row count, and
// jetcheck passed it read-only and through a modified copy).
std::vector<std::string> CheckWithReaders(const std::string& path,
                                          const std::vector<std::string>& expected_tables);

}  // namespace rowvane::testing

#endif  // ROWVANE_TESTS_SUPPORT_READERS_H_
