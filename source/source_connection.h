// SourceConnection: the one MySQL client handle of the process, released whatever happens;
// SourceResult: a result set that is released by its owner before the owner returns.
#ifndef ROWVANE_SOURCE_SOURCE_CONNECTION_H_
#define ROWVANE_SOURCE_SOURCE_CONNECTION_H_

#include <mysql.h>

#include <memory>
#include <span>
#include <string>
#include <utility>

namespace rowvane::source {

// The character set every source connection uses, so that names and values of any script
// arrive as UTF-8 whatever the client library's own default is.
inline constexpr const char* kSourceCharacterSet = "utf8mb4";

// How long the source side waits, in seconds. A login gets the connect timeout to reach the
// server and receive its greeting; the login's remaining exchanges and the listings wait for
// the listing timeout; a conversion waits for the row timeout, since a server may take long to
// produce the first row of a big table or view. None of them waits for ever.
inline constexpr unsigned int kConnectTimeoutSeconds = 10;
inline constexpr unsigned int kListingTimeoutSeconds = 30;
inline constexpr unsigned int kRowReadTimeoutSeconds = 600;

struct SourceTimeouts {
  unsigned int connect_seconds = kConnectTimeoutSeconds;
  unsigned int listing_seconds = kListingTimeoutSeconds;
};

// Sets how long reads from and writes to the server may wait on `handle`, connected or not:
// an operation that waits longer fails with the client library's timeout error. Thread: the
// one that uses the handle.
void SetSourceReadTimeout(MYSQL* handle, unsigned int seconds);

// Owns at most one handle. The handle may exist without being connected (after a failed
// login). Programs call mysql_library_init in main() before any thread starts and before the
// first Reset. Used by one thread at a time: the UI thread for the login and the listings, the
// conversion's worker thread while a conversion runs.
class SourceConnection {
 public:
  SourceConnection() = default;
  ~SourceConnection() { Close(); }
  SourceConnection(const SourceConnection&) = delete;
  SourceConnection& operator=(const SourceConnection&) = delete;
  SourceConnection(SourceConnection&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)),
        connected_(std::exchange(other.connected_, false)) {}
  SourceConnection& operator=(SourceConnection&& other) noexcept;

  // Closes the held handle, if any, and makes a new unconnected one with the connection's
  // character set and `timeouts` set. Returns false when the library could not make one
  // (memory is short); the connection then holds no handle.
  bool Reset(const SourceTimeouts& timeouts = {});

  // One login attempt on the held handle; false when there is no handle or the attempt
  // failed, in which case the handle stays usable for another attempt. `host` "localhost"
  // means the server's default Unix socket, or `socket` when not empty; `tcp` connects over
  // TCP even then. The library's copy of the password is blanked once the login succeeded.
  bool Connect(const std::string& host, const std::string& user, const std::string& password,
               unsigned int port, const std::string& socket = "", bool tcp = false);

  // The client library's error code and text of the last attempt or statement; 0 and empty
  // without a handle.
  unsigned int error_code() const { return handle_ == nullptr ? 0 : mysql_errno(handle_); }
  std::string error_text() const { return handle_ == nullptr ? "" : mysql_error(handle_); }

  // Releases the handle and its connection, if any.
  void Close();

  // The raw handle for the conversion stages, or nullptr when there is none. Still owned here.
  MYSQL* handle() const { return handle_; }
  bool connected() const { return connected_; }

 private:
  MYSQL* handle_ = nullptr;
  bool connected_ = false;
};

// Where and as whom a login goes.
struct SourceLogin {
  std::string host;
  std::string user;
  std::string socket;  // a Unix socket path; empty for the library's default
  bool tcp = false;    // over TCP even for "localhost"
};

// Logs `connection` in, trying `ports` in order until one accepts the login or a server answers
// at all: a refused login is never offered to another port, and its own error is the one kept.
// Each attempt starts from a new handle with `timeouts`. With `control`, a second connection
// with the same login is made on the port that worked, or `control` is left without one when
// that fails (a stop is then only slower). Returns false when no port took the login (or no
// handle could be made); `connection` then holds the last attempt's error.
bool ConnectOverPorts(const SourceLogin& login, const std::string& password,
                      std::span<const unsigned int> ports, const SourceTimeouts& timeouts,
                      SourceConnection& connection, SourceConnection* control);

struct SourceResultFree {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
// A result set, freed when it goes out of scope; null when the server returned none.
using SourceResult = std::unique_ptr<MYSQL_RES, SourceResultFree>;

}  // namespace rowvane::source

#endif  // ROWVANE_SOURCE_SOURCE_CONNECTION_H_
