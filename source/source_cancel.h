// SourceCanceller: ends what a source connection is doing from another thread, so a stop
// never waits for a big table to cross the network or for a server that went silent.
#ifndef ROWVANE_SOURCE_SOURCE_CANCEL_H_
#define ROWVANE_SOURCE_SOURCE_CANCEL_H_

#include <mysql.h>

namespace rowvane::source {

// Seconds the control connection waits for the server to take a KILL QUERY.
inline constexpr unsigned int kKillTimeoutSeconds = 2;

// Made on the thread that owns `connection`, before another thread blocks on it. `control` is a
// second connection made with the same login, used only here, or null when there is none.
// Neither is owned; both must outlive this object. KillQuery and Cut may be called from any one
// other thread while the owner's thread reads.
class SourceCanceller {
 public:
  SourceCanceller(MYSQL* connection, MYSQL* control);

  // Asks the server to end the statement running on the connection (KILL QUERY). The reader
  // then receives the rest of what was already sent and the server's interruption error, and
  // the connection stays usable. False when there is no control connection or the server did
  // not take the request within kKillTimeoutSeconds.
  bool KillQuery();

  // Shuts the connection's socket: every read or write blocked on it returns at once with an
  // error, and the connection is unusable from then on.
  void Cut();

 private:
  MYSQL* control_;
  unsigned long thread_id_;
  // The connection's socket, taken once: the reader may close the connection's transport on
  // an error of its own at any time, so Cut never goes through the connection's structures.
  my_socket socket_;
};

}  // namespace rowvane::source

#endif  // ROWVANE_SOURCE_SOURCE_CANCEL_H_
