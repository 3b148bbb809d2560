// SourceConnection: handle lifetime and the single login attempt.
#include "source/source_connection.h"

#include <utility>

namespace rowvane::source {

SourceConnection& SourceConnection::operator=(SourceConnection&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    connected_ = std::exchange(other.connected_, false);
  }
  return *this;
}

bool SourceConnection::Reset() {
  Close();
  handle_ = mysql_init(nullptr);
  if (handle_ == nullptr) return false;
  // Without this the library's default character set applies, and a default other than
  // utf8mb4 turns every character it cannot represent into '?' on the way to us.
  mysql_options(handle_, MYSQL_SET_CHARSET_NAME, kSourceCharacterSet);
  return true;
}

bool SourceConnection::Connect(const std::string& host, const std::string& user,
                               const std::string& password, unsigned int port) {
  if (handle_ == nullptr) return false;
  // No default database, no socket name (the library's default for "localhost"), no flags.
  connected_ = mysql_real_connect(handle_, host.c_str(), user.c_str(), password.c_str(), "",
                                  port, nullptr, 0) != nullptr;
  return connected_;
}

void SourceConnection::Close() {
  if (handle_ != nullptr) mysql_close(handle_);
  handle_ = nullptr;
  connected_ = false;
}

}  // namespace rowvane::source
