// SourceWatch: while a job converts, makes a stop take effect within seconds even when the
// worker or the row reader is blocked on the source connection: the running table's query is
// ended on the server, and a read that still has not returned after a grace period is cut off.
#ifndef ROWVANE_CONVERT_SOURCE_WATCH_H_
#define ROWVANE_CONVERT_SOURCE_WATCH_H_

#include <mysql.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "source/source_cancel.h"

namespace rowvane::convert {

inline constexpr std::chrono::milliseconds kStopGrace{2000};

// Made and destroyed on the job's worker thread, which owns `connection`; its own thread watches
// `stop_requested`. Once a stop is requested:
// - a streaming read (a table's rows) is ended with KILL QUERY over `control` at once, so the
//   rest of the table never crosses the network and the connection serves the next table;
// - any read still open `grace` after the stop (or after its own start, if later) has its
//   socket shut; the connection is then lost for good and cut() turns true.
class SourceWatch {
 public:
  SourceWatch(MYSQL* connection, MYSQL* control, const std::atomic<bool>& stop_requested,
              std::chrono::milliseconds grace);
  ~SourceWatch();
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  // Marks one read on the connection, from sending its statement until its result has been
  // read to the end. Reads do not nest. `watch` may be null: then nothing is marked.
  class Read {
   public:
    Read(SourceWatch* watch, bool streaming);
    ~Read();
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

   private:
    SourceWatch* watch_;
  };

  // True once the connection was cut to honour a stop.
  bool cut() const { return cut_.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  void Run();

  source::SourceCanceller canceller_;
  const std::atomic<bool>& stop_requested_;
  const std::chrono::milliseconds grace_;
  std::atomic<bool> cut_{false};

  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;              // guarded by mutex_
  bool reading_ = false;           // guarded by mutex_
  bool streaming_ = false;         // guarded by mutex_
  unsigned long read_serial_ = 0;  // guarded by mutex_: counts reads begun
  unsigned long seen_serial_ = 0;  // guarded by mutex_: the last read handled under a stop
  Clock::time_point deadline_{};   // guarded by mutex_: when the open read gets cut
  std::thread thread_;
};

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_SOURCE_WATCH_H_
