// The per-table stages on the destination's engine session: each hands its work to the
// sink-based stage with the session as the sink.
#include "convert/stages.h"

#include "convert/sink_stages.h"

namespace rowvane::convert {
namespace {

// Adapts the engine session to the StatementSink interface the shared stages write to. It buffers
// nothing itself: deferred statements, declined indexes and the last duplicate all stay with the
// session, so each stage can make a short-lived sink of its own and a later one still reaches the
// same state.
class TargetSink final : public StatementSink {
 public:
  explicit TargetSink(target::TargetDatabase& target) : target_(target) {}
  Status Execute(std::string_view sql) override { return target_.Execute(sql); }
  Status ExecuteDeferred(std::string_view sql) override { return target_.ExecuteDeferred(sql); }
  bool TakesParsedStatements() const override { return true; }
  // The SQL text is dropped and just the parsed form reaches the session, so a caller must pass
  // two forms of the same statement.
  Status ExecuteParsedDeferred(std::string_view, const target::ParsedStatement& parsed) override {
    return target_.ExecuteDeferred(parsed);
  }
  Status Flush() override { return target_.Flush(); }
  const std::vector<target::DeclinedIndex>& DeclinedIndexes() const override {
    return target_.declined_indexes();
  }
  std::optional<target::DuplicateKey> LastDuplicate() const override {
    return target_.last_duplicate();
  }
  Status MakeIndexPlain(std::string_view table, std::string_view index) override {
    return target_.MakeIndexPlain(table, index);
  }
  Status SetDescription(std::string_view table, std::string_view column,
                        std::string_view text) override {
    return target_.SetDescription(table, column, text);
  }
  Status SetAllowZeroLength(std::string_view table, std::string_view column, bool allow) override {
    return target_.SetAllowZeroLength(table, column, allow);
  }
  Status SetNextAutoNumber(std::string_view table, int64_t next) override {
    return target_.SetNextAutoNumber(table, next);
  }

 private:
  // Not owned; the session has to outlive the sink.
  target::TargetDatabase& target_;
};

// The sink-based context of a stage on the engine session.
SinkStageContext OnSink(StageContext& context, StatementSink& sink) {
  // Filled by position, so this order must follow the fields of SinkStageContext. The three
  // pointers at the end go through as they are, null included. The sink is a local of the calling
  // stage, so the context is for use within that call.
  return SinkStageContext{context.window, context.source, sink, context.stop_requested,
                          context.table_names, context.watch, context.progress};
}

}  // namespace

// The inner call picks the overload for SinkStageContext by its argument type; passing `context`
// itself would make the function call itself without end.
bool CreatePlannedTable(StageContext& context, TablePlan* plan, TableReport* report) {
  TargetSink sink(context.target);
  SinkStageContext sink_context = OnSink(context, sink);
  return CreatePlannedTable(sink_context, plan, report);
}

// Takes the plan as CreatePlannedTable left it: that stage gets it through a non-const pointer and
// may change it, so both need the same object.
void CopyPlannedRows(StageContext& context, const TablePlan& plan, TableReport* report) {
  TargetSink sink(context.target);
  SinkStageContext sink_context = OnSink(context, sink);
  CopyPlannedRows(sink_context, plan, report);
}

// Needs the sink alone, so the window, source connection and stop flag of `context` are not handed
// on.
void CreatePlannedRelationships(StageContext& context, const std::vector<TablePlan>& plans,
                                std::vector<TableReport*>& reports) {
  TargetSink sink(context.target);
  CreatePlannedRelationships(sink, plans, reports);
}

// Comes first of the three stages for a table, since the other two take the KeyClause it returns.
KeyClause CreateTableIndexes(StageContext& context, const std::string& table_name,
                             TableReport* report) {
  TargetSink sink(context.target);
  SinkStageContext sink_context = OnSink(context, sink);
  return CreateTableIndexes(sink_context, table_name, report);
}

bool CreateTableStructure(StageContext& context, const std::string& table_name,
                          const KeyClause& key_clause, TableReport* report) {
  TargetSink sink(context.target);
  SinkStageContext sink_context = OnSink(context, sink);
  return CreateTableStructure(sink_context, table_name, key_clause, report);
}

// Wants the clause that CreateTableStructure was given for this table, as its plain index
// statements name the table and columns as created there.
void CopyTableRows(StageContext& context, const std::string& table_name,
                   const KeyClause& key_clause, TableReport* report) {
  TargetSink sink(context.target);
  SinkStageContext sink_context = OnSink(context, sink);
  CopyTableRows(sink_context, table_name, key_clause, report);
}

}  // namespace rowvane::convert
