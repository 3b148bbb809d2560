// What happened to one table during a conversion, so the job can tell the user honestly what
// did not arrive. Filled by the per-table stages, read by the job's outcome report.
#ifndef ROWVANE_CONVERT_TABLE_REPORT_H_
#define ROWVANE_CONVERT_TABLE_REPORT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rowvane::convert {

struct TableReport {
  std::string table_name;          // as listed by the server
  bool described = false;          // the field list could be read
  bool created = false;            // CREATE TABLE accepted by the engine
  std::string create_error;        // the engine's text when it was rejected
  int64_t rows_read = 0;           // rows read from the server
  int64_t rows_inserted = 0;       // rows the engine accepted
  int64_t rows_rejected = 0;       // INSERTs the engine rejected
  std::vector<std::string> first_insert_errors;  // the first few engine texts
  bool stopped = false;            // the copy ended because a stop was requested
  bool read_failed = false;        // the SELECT or the row stream failed part-way
  std::string read_error;
  // A failure nothing foresaw (an exception on the reading thread): it ends the whole job, as
  // one on the job's own thread does. Empty when none.
  std::string unexpected_failure;
  std::vector<std::string> keys_left_out;    // "key name: reason"
  std::vector<std::string> keys_made_plain;  // "key name: reason"
  std::vector<std::string> indexes_declined; // by the engine or rejected, with the reason
  std::map<std::string, int64_t> values_rounded;  // per column: values a Number cannot hold exactly
  std::map<std::string, int64_t> values_nulled;   // per column: dates/times the target cannot hold

  // Changes the documented value rules made, per column (source name). They are not losses and
  // do not count against Complete(); the report shows them under their own heading.
  struct ValueChanges {
    std::map<std::string, int64_t> empty_to_null;      // empty strings written as NULL
    std::map<std::string, int64_t> zero_date_to_time;  // zero dates written as 00:00:00
    std::map<std::string, int64_t> bit_null_to_zero;   // NULL BIT(1) values written as 0
    std::map<std::string, int64_t> cut;       // fractions of a second cut to milliseconds
    std::map<std::string, int64_t> replaced;  // U+0000 removed or invalid UTF-8 replaced

    bool empty() const {
      return empty_to_null.empty() && zero_date_to_time.empty() && bit_null_to_zero.empty() &&
             cut.empty() && replaced.empty();
    }
  };
  ValueChanges value_changes;

  // Structure: where the destination's table is shaped otherwise than the name and type rules
  // say, so that everything arrives. Notes, not losses: Complete() does not look at them (keys
  // that could not be kept are in keys_left_out).
  std::string access_name;    // the destination table's name, once decided
  std::string table_renamed;  // why access_name differs from the rules' name; empty when not
  std::vector<std::string> columns_renamed;    // "`src` as `NAME_2`: why"
  std::vector<std::string> columns_made_long;  // "`src` as Memo: why"

  // The faithful schema's own: how each foreign key arrived, and where a type, property or key
  // arrives in a lesser form than the source's ("`col`: why").
  std::vector<std::string> relationships_created;   // "name: table (cols) to table (cols)"
  std::vector<std::string> relationships_left_out;  // "name: why"
  std::vector<std::string> schema_notes;

  bool HasStructureNotes() const {
    return !table_renamed.empty() || !columns_renamed.empty() || !columns_made_long.empty() ||
           !schema_notes.empty();
  }

  // True when everything of this table arrived as it was.
  bool Complete() const {
    return described && created && !stopped && !read_failed && rows_rejected == 0 &&
           keys_left_out.empty() && keys_made_plain.empty() && indexes_declined.empty() &&
           relationships_left_out.empty() &&
           values_rounded.empty() && values_nulled.empty();
  }
};

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_TABLE_REPORT_H_
