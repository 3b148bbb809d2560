// The per-table stages of stages.h over any statement sink: the engine session during a
// conversion (stages.cc), a recorder in tests that check the statements without an engine.
#ifndef ROWVANE_CONVERT_SINK_STAGES_H_
#define ROWVANE_CONVERT_SINK_STAGES_H_

#include <mysql.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "convert/job_window.h"
#include "convert/stages.h"
#include "convert/table_report.h"
#include "target/target_database.h"

namespace rowvane::convert {

// Where the stages send their destination statements.
class StatementSink {
 public:
  virtual ~StatementSink() = default;
  // Runs one statement; a failure carries the destination's own text.
  virtual Status Execute(std::string_view sql) = 0;
  // Runs one INSERT whose writing may wait for the next Flush (or the next Execute); a
  // destination that cannot wait runs it as Execute does.
  virtual Status ExecuteDeferred(std::string_view sql) { return Execute(sql); }
  // Whether the sink takes INSERTs parsed ahead (ExecuteParsedDeferred); a bulk load then parses
  // on its reading thread.
  virtual bool TakesParsedStatements() const { return false; }
  // ExecuteDeferred for an INSERT parsed ahead from `sql`.
  virtual Status ExecuteParsedDeferred(std::string_view sql, const target::ParsedStatement& parsed) {
    (void)parsed;
    return ExecuteDeferred(sql);
  }
  // Writes what deferred statements left pending.
  virtual Status Flush() { return Status::Ok(); }
  // Indexes the destination has left out so far, oldest first.
  virtual const std::vector<target::DeclinedIndex>& DeclinedIndexes() const = 0;
  // The duplicate key that refused the last INSERT, when that was why it was refused.
  virtual std::optional<target::DuplicateKey> LastDuplicate() const { return std::nullopt; }
  // Makes a unique index of a destination table plain, as TargetDatabase::MakeIndexPlain.
  virtual Status MakeIndexPlain(std::string_view table, std::string_view index) {
    (void)table;
    (void)index;
    return Status(StatusCode::kUnsupported, "the destination cannot change its indexes");
  }
};

// What the stages work with, as StageContext but with a sink in place of the session.
struct SinkStageContext {
  JobWindow& window;
  MYSQL* source;  // the source connection handle (not owned)
  StatementSink& sink;
  const std::atomic<bool>& stop_requested;
  AccessNameSet* table_names = nullptr;  // as in StageContext
  SourceWatch* watch = nullptr;  // marks the reads on `source`; null: none is watched
};

// The stages, as documented in stages.h.
KeyClause CreateTableIndexes(SinkStageContext& context, const std::string& table_name,
                             TableReport* report);
bool CreateTableStructure(SinkStageContext& context, const std::string& table_name,
                          const KeyClause& key_clause, TableReport* report);
void CopyTableRows(SinkStageContext& context, const std::string& table_name,
                   const KeyClause& key_clause, TableReport* report);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_SINK_STAGES_H_
