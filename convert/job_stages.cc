// The real per-table stages behind the job's TableStages interface.
#include "convert/job_stages.h"

namespace rowvane::convert {
namespace {

// Hands each virtual stage call, with its arguments unchanged, to the namespace's free function of
// the same name, and keeps no state between calls.
class SourceTableStages final : public TableStages {
 public:
  KeyClause CreateTableIndexes(StageContext& context, const std::string& table_name,
                               TableReport* report) override {
    // The qualifier is needed: inside the class the bare name finds this member, which would call
    // itself without end.
    return convert::CreateTableIndexes(context, table_name, report);
  }
  bool CreateTableStructure(StageContext& context, const std::string& table_name,
                            const KeyClause& key_clause, TableReport* report) override {
    return convert::CreateTableStructure(context, table_name, key_clause, report);
  }
  void CopyTableRows(StageContext& context, const std::string& table_name,
                     const KeyClause& key_clause, TableReport* report) override {
    convert::CopyTableRows(context, table_name, key_clause, report);
  }
};

}  // namespace

TableStages& DefaultTableStages() {
  // Built on the first call, which the language makes thread-safe; later calls return the same
  // object.
  static SourceTableStages stages;
  return stages;
}

}  // namespace rowvane::convert
