// Why a login failed, in plain words for the line that follows the login's own message: access
// denied, no server at that address, timed out, no local socket. Qt-free; the window adds the
// line to the message box.
#ifndef ROWVANE_APP_LOGIN_MESSAGES_H_
#define ROWVANE_APP_LOGIN_MESSAGES_H_

#include <span>
#include <string>

namespace rowvane::app {

struct LoginFailure {
  unsigned int error_code = 0;          // the client library's error number of the last attempt
  std::string host;                     // the server field as typed
  std::span<const unsigned int> ports;  // the ports tried, in order
  bool timed_out = false;               // the attempts took at least the connect timeout
  unsigned int timeout_seconds = 0;     // that timeout
};

// The cause, one or two sentences; empty when there is nothing to add (no attempt was made).
std::string LoginFailureCause(const LoginFailure& failure);

// "port 3310", "ports 3306 to 3309", "ports 3306, 3310 and 3400".
std::string PortsText(std::span<const unsigned int> ports);

}  // namespace rowvane::app

#endif  // ROWVANE_APP_LOGIN_MESSAGES_H_
