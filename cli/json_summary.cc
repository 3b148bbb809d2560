// JSON forms of the job's outcome and table reports.
#include "cli/json_summary.h"

namespace rowvane::cli {

using nlohmann::json;

// The changes the value rules made, per kind and column: not losses.
json ValueChangesJson(const convert::TableReport::ValueChanges& c) {
  // Every element is a pair that starts with a string, which is how the library recognises an
  // object and not an array. The same holds for the other two lists in this code.
  return json{
      {"empty_to_null", c.empty_to_null},
      {"zero_date_to_time", c.zero_date_to_time},
      {"bit_null_to_zero", c.bit_null_to_zero},
      {"cut", c.cut},
      {"replaced", c.replaced},
  };
}

// The keys are read by scripts, so renaming one changes the output format. "complete" is worked
// out by Complete() when the report is built; the other entries copy fields of the report.
json TableReportJson(const convert::TableReport& t) {
  return json{
      {"name", t.table_name},
      {"complete", t.Complete()},
      {"described", t.described},
      {"created", t.created},
      {"create_error", t.create_error},
      {"rows_read", t.rows_read},
      {"rows_inserted", t.rows_inserted},
      {"rows_rejected", t.rows_rejected},
      {"insert_errors", t.first_insert_errors},
      {"stopped", t.stopped},
      {"read_failed", t.read_failed},
      {"read_error", t.read_error},
      {"keys_left_out", t.keys_left_out},
      {"keys_made_plain", t.keys_made_plain},
      {"indexes_declined", t.indexes_declined},
      {"values_rounded", t.values_rounded},
      {"values_nulled", t.values_nulled},
      {"value_changes", ValueChangesJson(t.value_changes)},
      {"access_name", t.access_name},
      {"table_renamed", t.table_renamed},
      {"columns_renamed", t.columns_renamed},
      {"columns_made_long", t.columns_made_long},
      {"relationships_created", t.relationships_created},
      {"relationships_left_out", t.relationships_left_out},
      {"schema_notes", t.schema_notes},
  };
}

std::string JobEndName(convert::JobEnd end) {
  // There is no default, so a compiler can warn about an enumerator without a word. The "unknown"
  // below covers a value outside the enumeration.
  switch (end) {
    case convert::JobEnd::kFinished: return "finished";
    case convert::JobEnd::kEmptyDatabase: return "empty_database";
    case convert::JobEnd::kNothingChecked: return "nothing_checked";
    case convert::JobEnd::kDestinationInUse: return "destination_in_use";
    case convert::JobEnd::kNameRejected: return "name_rejected";
    case convert::JobEnd::kOverwriteDeclined: return "overwrite_declined";
    case convert::JobEnd::kNotOpened: return "not_opened";
    case convert::JobEnd::kExited: return "exited";
  }
  return "unknown";
}

json OutcomeJson(const convert::JobOutcome& outcome) {
  // Starts as an array explicitly, since a default-constructed json is null and a run without
  // tables would then print null instead of [].
  json tables = json::array();
  for (const convert::TableReport& t : outcome.tables) tables.push_back(TableReportJson(t));
  return json{
      {"end", JobEndName(outcome.end)},
      {"success", outcome.success},
      {"schema", std::string(convert::SchemaModeName(outcome.schema))},
      {"destination", outcome.destination},
      {"opened", outcome.opened},
      {"stopped", outcome.stopped},
      {"source_cut", outcome.source_cut},
      {"declined", outcome.declined},
      {"create_error", outcome.create_error},
      {"open_error", outcome.open_error},
      {"close_error", outcome.close_error},
      {"tables_checked", outcome.checked_count},
      {"tables_created", outcome.TablesCreated()},
      {"rows_copied", outcome.RowsInserted()},
      {"tables", tables},
      {"views_skipped", outcome.views_skipped},
  };
}

std::string DumpJson(const json& value) {
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace rowvane::cli
