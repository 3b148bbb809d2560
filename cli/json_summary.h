// The machine-readable summary rowvane-convert prints with --json.
#ifndef ROWVANE_CLI_JSON_SUMMARY_H_
#define ROWVANE_CLI_JSON_SUMMARY_H_

#include <nlohmann/json.hpp>

#include <string>

#include "convert/outcome_report.h"
#include "convert/table_report.h"

namespace rowvane::cli {

// One table's report: what was created, read, copied and left out, (under "value_changes", per
// kind and column) what the value rules changed, and how the faithful schema's relationships and
// types arrived (empty arrays in the classic schema).
nlohmann::json TableReportJson(const convert::TableReport& table);

// The job's outcome: how it ended, the schema it gave ("classic" or "faithful"), the engine's
// texts, totals and every table.
nlohmann::json OutcomeJson(const convert::JobOutcome& outcome);

// How the job ended, as a word: "finished", "empty_database", "nothing_checked",
// "destination_in_use", "name_rejected", "overwrite_declined", "not_opened", "exited".
std::string JobEndName(convert::JobEnd end);

// Serialises with invalid UTF-8 (names are the server's bytes) replaced, never throwing.
std::string DumpJson(const nlohmann::json& value);

}  // namespace rowvane::cli

#endif  // ROWVANE_CLI_JSON_SUMMARY_H_
