// SourceCanceller: KILL QUERY over the control connection, and the socket cut as the last resort.
#include "source/source_cancel.h"

#include <sys/socket.h>

#include <string>

#include "source/source_connection.h"

namespace rowvane::source {

SourceCanceller::SourceCanceller(MYSQL* connection, MYSQL* control)
    : control_(control),
      thread_id_(connection == nullptr ? 0 : mysql_thread_id(connection)),
      socket_(connection == nullptr ? MARIADB_INVALID_SOCKET : mysql_get_socket(connection)) {
  // A stalled network must not hold the canceller longer than the reader it should free.
  if (control_ != nullptr) SetSourceReadTimeout(control_, kKillTimeoutSeconds);
}

bool SourceCanceller::KillQuery() {
  if (control_ == nullptr || thread_id_ == 0) return false;
  const std::string kill = "KILL QUERY " + std::to_string(thread_id_);
  return mysql_real_query(control_, kill.data(), kill.size()) == 0;
}

void SourceCanceller::Cut() {
  // Shutting the socket down (not closing it) wakes every blocked read and write on it. The
  // number stays the connection's until the library closes the transport, which it does only
  // after a failed read, and such a read ends its watched scope at once.
  if (socket_ != MARIADB_INVALID_SOCKET) ::shutdown(socket_, SHUT_RDWR);
}

}  // namespace rowvane::source
