// SourceConnection: handle lifetime and the single login attempt.
#include "source/source_connection.h"

#include <ma_pvio.h>

#include <cstring>
#include <utility>

#include "source/source_rules.h"

namespace rowvane::source {

SourceConnection& SourceConnection::operator=(SourceConnection&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    connected_ = std::exchange(other.connected_, false);
  }
  return *this;
}

void SetSourceReadTimeout(MYSQL* handle, unsigned int seconds) {
  if (handle == nullptr) return;
  mysql_options(handle, MYSQL_OPT_READ_TIMEOUT, &seconds);
  mysql_options(handle, MYSQL_OPT_WRITE_TIMEOUT, &seconds);
  // The library hands these options to the transport only while connecting; an open
  // connection's transport takes the new values through its own interface.
  MARIADB_PVIO* pvio = handle->net.pvio;
  if (pvio != nullptr && pvio->methods != nullptr && pvio->methods->set_timeout != nullptr) {
    pvio->methods->set_timeout(pvio, PVIO_READ_TIMEOUT, static_cast<int>(seconds));
    pvio->methods->set_timeout(pvio, PVIO_WRITE_TIMEOUT, static_cast<int>(seconds));
  }
}

bool SourceConnection::Reset(const SourceTimeouts& timeouts) {
  Close();
  handle_ = mysql_init(nullptr);
  if (handle_ == nullptr) return false;
  // Without this the library's default character set applies, and a default other than
  // utf8mb4 turns every character it cannot represent into '?' on the way to us.
  mysql_options(handle_, MYSQL_SET_CHARSET_NAME, kSourceCharacterSet);
  // The library's own defaults let a silent server hold the login for minutes.
  mysql_options(handle_, MYSQL_OPT_CONNECT_TIMEOUT, &timeouts.connect_seconds);
  SetSourceReadTimeout(handle_, timeouts.listing_seconds);
  return true;
}

bool SourceConnection::Connect(const std::string& host, const std::string& user,
                               const std::string& password, unsigned int port,
                               const std::string& socket, bool tcp) {
  if (handle_ == nullptr) return false;
  if (tcp) {
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(handle_, MYSQL_OPT_PROTOCOL, &protocol);
  }
  // No default database, no flags.
  connected_ = mysql_real_connect(handle_, host.c_str(), user.c_str(), password.c_str(), nullptr,
                                  port, socket.empty() ? nullptr : socket.c_str(), 0) != nullptr;
  // The library keeps a copy for reconnecting, which we never do.
  if (connected_ && handle_->passwd != nullptr) {
    explicit_bzero(handle_->passwd, std::strlen(handle_->passwd));
  }
  return connected_;
}

bool ConnectOverPorts(const SourceLogin& login, const std::string& password,
                      std::span<const unsigned int> ports, const SourceTimeouts& timeouts,
                      SourceConnection& connection, SourceConnection* control) {
  if (control != nullptr) control->Close();
  for (unsigned int port : ports) {
    if (!connection.Reset(timeouts)) return false;
    if (connection.Connect(login.host, login.user, password, port, login.socket, login.tcp)) {
      if (control != nullptr &&
          !(control->Reset(timeouts) &&
            control->Connect(login.host, login.user, password, port, login.socket, login.tcp))) {
        control->Close();
      }
      return true;
    }
    if (!TryNextPortAfter(connection.error_code())) break;  // a server answered: its word stands
  }
  return false;
}

void SourceConnection::Close() {
  if (handle_ != nullptr) mysql_close(handle_);
  handle_ = nullptr;
  connected_ = false;
}

}  // namespace rowvane::source
