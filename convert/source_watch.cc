// SourceWatch: the watcher thread that turns a stop request into KILL QUERY or a socket cut.
#include "convert/source_watch.h"

namespace rowvane::convert {
namespace {
// How often the watcher looks at the stop request; a stop waits at most this long for it.
constexpr std::chrono::milliseconds kPollInterval{20};
}  // namespace

SourceWatch::SourceWatch(MYSQL* connection, MYSQL* control, const std::atomic<bool>& stop_requested,
                         std::chrono::milliseconds grace)
    : canceller_(connection, control), stop_requested_(stop_requested), grace_(grace) {
  thread_ = std::thread([this] { Run(); });
}

SourceWatch::~SourceWatch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

SourceWatch::Read::Read(SourceWatch* watch, bool streaming) : watch_(watch) {
  if (watch_ == nullptr) return;
  std::lock_guard<std::mutex> lock(watch_->mutex_);
  watch_->reading_ = true;
  watch_->streaming_ = streaming;
  ++watch_->read_serial_;
}

SourceWatch::Read::~Read() {
  if (watch_ == nullptr) return;
  // Waits while the watcher sends a KILL for this read, so that no later statement can be the
  // one the server ends.
  std::lock_guard<std::mutex> lock(watch_->mutex_);
  watch_->reading_ = false;
}

void SourceWatch::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_) {
    changed_.wait_for(lock, kPollInterval);
    if (done_ || !reading_ || cut_ || !stop_requested_.load()) continue;
    const Clock::time_point now = Clock::now();
    if (seen_serial_ != read_serial_) {
      seen_serial_ = read_serial_;
      deadline_ = now + grace_;
      if (streaming_) canceller_.KillQuery();
    } else if (now >= deadline_) {
      canceller_.Cut();
      cut_ = true;
    }
  }
}

}  // namespace rowvane::convert
