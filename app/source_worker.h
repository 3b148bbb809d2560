// SourceWorker: runs the login and the table listings on a thread of their own, so the window
// keeps painting and answering (Exit included) while a server is slow, silent or unreachable.
// The source side reaches the window through a SourceWindow that carries each operation out on
// the window's thread and returns once it is done, as the conversion job's operations do.
#ifndef ROWVANE_APP_SOURCE_WORKER_H_
#define ROWVANE_APP_SOURCE_WORKER_H_

#include <QtCore/QObject>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "source/source_window.h"

namespace rowvane::app {

// Sources of work that an abandoned worker may still be doing once the window has gone; the
// program must not shut the client library down under them.
bool AbandonedSourceWorkRunning();

// Made, started, abandoned and destroyed on the UI thread of `ui_object`, which serves the
// operations (its thread must run an event loop, a modal box or WaitUntilIdle meanwhile).
class SourceWorker {
 public:
  // `window` is the real window; its operations run on the UI thread only.
  SourceWorker(QObject* ui_object, source::SourceWindow& window);
  ~SourceWorker();  // abandons work still running
  SourceWorker(const SourceWorker&) = delete;
  SourceWorker& operator=(const SourceWorker&) = delete;

  // Lets `decorate` rewrite each message text the work shows (on the worker thread, before the
  // box is shown), so the window can add what only the worker knows.
  using Decorate = std::function<std::string(const std::string& text)>;

  // Runs `work` on a new thread with a window that forwards to the real one; `done` runs on
  // the UI thread once the work has returned. False, and nothing runs, while work is running.
  bool Start(std::function<void(source::SourceWindow&)> work, std::function<void()> done,
             Decorate decorate = {});
  bool Running() const { return running_; }

  // The window is closing: the work's later window operations do nothing and its `done` never
  // runs. Returns at once; work blocked on the network ends on its own, and whatever it holds
  // (owned through its closure) goes with it.
  void Abandon();

  // What the worker thread and the UI thread share (defined in the source file).
  struct Shared;

 private:
  QObject* ui_object_;
  source::SourceWindow& window_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  bool running_ = false;
};

}  // namespace rowvane::app

#endif  // ROWVANE_APP_SOURCE_WORKER_H_
