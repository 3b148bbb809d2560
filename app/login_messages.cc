// The causes of a failed login by the client library's error number.
#include "app/login_messages.h"

#include <errmsg.h>
#include <mysqld_error.h>

namespace rowvane::app {

// Turns a failed login into a sentence for the user. LoginFailureCause() picks the text by error
// number, then refines it by host and timeout, and calls PortsText() to name the ports when no
// server answered.
std::string PortsText(std::span<const unsigned int> ports) {
  if (ports.empty()) return "the usual port";
  // Handled before the range check, which a single port would pass as well and come out as a range
  // from itself to itself.
  if (ports.size() == 1) return "port " + std::to_string(ports[0]);
  bool consecutive = true;
  // One step other than +1 clears the flag for good: 3306, 3307, 3308 is a range, while 3306, 3308
  // or a descending order is listed port by port.
  for (size_t i = 1; i < ports.size(); ++i) consecutive &= ports[i] == ports[i - 1] + 1;
  if (consecutive) {
    return "ports " + std::to_string(ports.front()) + " to " + std::to_string(ports.back());
  }
  std::string text = "ports ";
  for (size_t i = 0; i < ports.size(); ++i) {
    // The last port is joined with " and ", earlier ones with a comma. For three ports, i = 1 adds
    // ", " and i = 2 adds " and ".
    if (i > 0) text += i + 1 == ports.size() ? " and " : ", ";
    text += std::to_string(ports[i]);
  }
  return text;
}

std::string LoginFailureCause(const LoginFailure& failure) {
  const std::string host = "\"" + failure.host + "\"";
  const std::string wait = std::to_string(failure.timeout_seconds) +
                           (failure.timeout_seconds == 1 ? " second" : " seconds");
  switch (failure.error_code) {
    // No error means no cause to give; the empty text tells the caller to add nothing.
    case 0:
      return "";
    case ER_ACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
      return "The server refused this login name or password (access denied).";
    case ER_HOST_NOT_PRIVILEGED:
      return "The server does not accept this login from this computer.";
    case ER_HOST_IS_BLOCKED:
      return "The server has blocked this computer after too many failed connections.";
    case ER_CON_COUNT_ERROR:
    case ER_TOO_MANY_USER_CONNECTIONS:
      return "The server has too many connections open; try again later.";
    case CR_UNKNOWN_HOST:
      return "The server name " + host + " could not be found.";
    case CR_AUTH_PLUGIN_CANNOT_LOAD:
    case CR_AUTH_PLUGIN_ERR:
      return "The server asks for a way of logging in that this program cannot use.";
    case CR_CONNECTION_ERROR:
      // The client library takes exactly this name to mean the local socket, so ports would
      // mislead here. For other hosts the case falls through to the network wording.
      if (failure.host == "localhost") {
        return "No server was found at this computer's local socket (the server name "
               "\"localhost\" means the socket). If the server listens on the network, try "
               "127.0.0.1.";
      }
      [[fallthrough]];
    case CR_CONN_HOST_ERROR:
      // Checked first, because silence until the timeout points to other causes than a quick
      // refusal does.
      if (failure.timed_out) {
        return "The connection timed out: nothing at " + host + " answered within " + wait +
               ". The server may be down, or a firewall may be dropping the connection.";
      }
      return "No server answered at " + host + " on " + PortsText(failure.ports) +
             ": there is none at that address, or it refused the connection.";
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
      // These errors come after a connection was made, so the texts speak of something that did
      // answer, unlike the cases above.
      if (failure.timed_out) {
        return "The connection timed out: something at " + host +
               " took the connection but did not answer within " + wait +
               "; it may be busy, or not a MySQL server.";
      }
      return "Something at " + host +
             " took the connection but broke off the login; it may not be a MySQL server.";
    // The number is kept in the text, so an error without wording of its own can still be looked
    // up.
    default:
      return "The client library reported error " + std::to_string(failure.error_code) + ".";
  }
}

}  // namespace rowvane::app
