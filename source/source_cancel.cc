// SourceCanceller: KILL QUERY over the control connection, and the socket cut as the last resort.
#include "source/source_cancel.h"

#include <string>

#include "source/source_connection.h"

namespace rowvane::source {

SourceCanceller::SourceCanceller(MYSQL* connection, MYSQL* control)
    : connection_(connection),
      control_(control),
      thread_id_(connection == nullptr ? 0 : mysql_thread_id(connection)) {
  // A stalled network must not hold the canceller longer than the reader it should free.
  if (control_ != nullptr) SetSourceReadTimeout(control_, kKillTimeoutSeconds);
}

bool SourceCanceller::KillQuery() {
  if (control_ == nullptr || thread_id_ == 0) return false;
  const std::string kill = "KILL QUERY " + std::to_string(thread_id_);
  return mysql_real_query(control_, kill.data(), kill.size()) == 0;
}

void SourceCanceller::Cut() {
  if (connection_ != nullptr) mariadb_cancel(connection_);
}

}  // namespace rowvane::source
