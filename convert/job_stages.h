// The per-table stages as the conversion job calls them, behind a small interface so that the
// job's own logic can run in tests without a MySQL server.
#ifndef ROWVANE_CONVERT_JOB_STAGES_H_
#define ROWVANE_CONVERT_JOB_STAGES_H_

#include <string>

#include "convert/stages.h"
#include "convert/table_report.h"

namespace rowvane::convert {

// The three stages of one table, called by the job in this order on its worker thread.
class TableStages {
 public:
  virtual ~TableStages() = default;
  virtual KeyClause CreateTableIndexes(StageContext& context, const std::string& table_name,
                                       TableReport* report) = 0;
  virtual bool CreateTableStructure(StageContext& context, const std::string& table_name,
                                    const KeyClause& key_clause, TableReport* report) = 0;
  virtual void CopyTableRows(StageContext& context, const std::string& table_name,
                             const KeyClause& key_clause, TableReport* report) = 0;
};

// The real stages, reading the source connection of the context. Stateless; lives forever.
TableStages& DefaultTableStages();

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_JOB_STAGES_H_
