// The per-table stages on the destination's engine session: each hands its work to the
// sink-based stage with the session as the sink.
#include "convert/stages.h"

#include "convert/sink_stages.h"

namespace rowvane::convert {
namespace {

class TargetSink final : public StatementSink {
 public:
  explicit TargetSink(target::TargetDatabase& target) : target_(target) {}
  Status Execute(std::string_view sql) override { return target_.Execute(sql); }
  Status ExecuteDeferred(std::string_view sql) override { return target_.ExecuteDeferred(sql); }
  bool TakesParsedStatements() const override { return true; }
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

 private:
  target::TargetDatabase& target_;
};

}  // namespace

KeyClause CreateTableIndexes(StageContext& context, const std::string& table_name,
                             TableReport* report) {
  TargetSink sink(context.target);
  SinkStageContext sink_context{context.window, context.source, sink, context.stop_requested,
                                context.table_names, context.watch};
  return CreateTableIndexes(sink_context, table_name, report);
}

bool CreateTableStructure(StageContext& context, const std::string& table_name,
                          const KeyClause& key_clause, TableReport* report) {
  TargetSink sink(context.target);
  SinkStageContext sink_context{context.window, context.source, sink, context.stop_requested,
                                context.table_names, context.watch};
  return CreateTableStructure(sink_context, table_name, key_clause, report);
}

void CopyTableRows(StageContext& context, const std::string& table_name,
                   const KeyClause& key_clause, TableReport* report) {
  TargetSink sink(context.target);
  SinkStageContext sink_context{context.window, context.source, sink, context.stop_requested,
                                context.table_names, context.watch};
  CopyTableRows(sink_context, table_name, key_clause, report);
}

}  // namespace rowvane::convert
