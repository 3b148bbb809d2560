// The login's worker thread and the window it sees, whose every operation is carried out on the
// UI thread.
#include "app/source_worker.h"

#include <mysql.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <atomic>
#include <exception>
#include <optional>
#include <utility>

namespace rowvane::app {
namespace {

// Work abandoned while running and not yet ended.
std::atomic<int> g_abandoned_running{0};

enum WorkState : int { kWorkRunning = 0, kWorkAbandoned = 1, kWorkEnded = 2 };

}  // namespace

bool AbandonedSourceWorkRunning() { return g_abandoned_running.load() > 0; }

// What the worker thread and the UI thread share; it lives as long as either holds it.
struct SourceWorker::Shared {
  QObject* ui_object = nullptr;
  source::SourceWindow* window = nullptr;
  std::atomic<bool> abandoned{false};
  // Calls of the worker into the UI thread that are under way. The worker counts itself in
  // before it looks at `abandoned`, and Abandon sets `abandoned` before it waits for this to
  // fall to zero, so once Abandon returns the worker never reaches the window again.
  std::atomic<int> in_call{0};
  std::atomic<int> state{kWorkRunning};
};

namespace {

using Shared = SourceWorker::Shared;

// The window the worker's code sees.
class ForwardingWindow final : public source::SourceWindow {
 public:
  ForwardingWindow(std::shared_ptr<Shared> shared, SourceWorker::Decorate decorate)
      : shared_(std::move(shared)), decorate_(std::move(decorate)) {}

  std::string FieldText(source::SourceField field) override {
    return Ask<std::string>([=](source::SourceWindow& w) { return w.FieldText(field); });
  }
  std::string FormatText() override {
    return Ask<std::string>([](source::SourceWindow& w) { return w.FormatText(); });
  }
  void ShowMessage(const std::string& text, source::SourceMessageIcon icon) override {
    const std::string shown = decorate_ ? decorate_(text) : text;
    Do([&](source::SourceWindow& w) { w.ShowMessage(shown, icon); });
  }
  void SetFieldText(source::SourceField field, const std::string& text) override {
    Do([&](source::SourceWindow& w) { w.SetFieldText(field, text); });
  }
  void FocusField(source::SourceField field) override {
    Do([=](source::SourceWindow& w) { w.FocusField(field); });
  }
  void ClearList(source::SourceList list) override {
    Do([=](source::SourceWindow& w) { w.ClearList(list); });
  }
  void AddListItem(source::SourceList list, const std::string& text) override {
    Do([&](source::SourceWindow& w) { w.AddListItem(list, text); });
  }
  std::string ListItemText(source::SourceList list, int index) override {
    return Ask<std::string>([=](source::SourceWindow& w) { return w.ListItemText(list, index); });
  }
  std::optional<int> SelectedListItem(source::SourceList list) override {
    return Ask<std::optional<int>>(
        [=](source::SourceWindow& w) { return w.SelectedListItem(list); });
  }
  void SelectListItemQuietly(source::SourceList list, int index) override {
    Do([=](source::SourceWindow& w) { w.SelectListItemQuietly(list, index); });
  }
  void SetListScrollExtent(source::SourceList list, int pixels) override {
    Do([=](source::SourceWindow& w) { w.SetListScrollExtent(list, pixels); });
  }
  int ListTextWidth(source::SourceList list, const std::string& text) override {
    return Ask<int>([&](source::SourceWindow& w) { return w.ListTextWidth(list, text); });
  }
  int ListAverageCharWidth(source::SourceList list) override {
    return Ask<int>([=](source::SourceWindow& w) { return w.ListAverageCharWidth(list); });
  }
  void SetLabelText(source::SourceLabel label, const std::string& text) override {
    Do([&](source::SourceWindow& w) { w.SetLabelText(label, text); });
  }
  void ShowSelectAll(bool shown) override {
    Do([=](source::SourceWindow& w) { w.ShowSelectAll(shown); });
  }
  void UncheckSelectAll() override {
    Do([](source::SourceWindow& w) { w.UncheckSelectAll(); });
  }
  void ShowSelectionPage() override {
    Do([](source::SourceWindow& w) { w.ShowSelectionPage(); });
  }
  std::string DesktopFolder() override {
    return Ask<std::string>([](source::SourceWindow& w) { return w.DesktopFolder(); });
  }
  std::string HomeFolder() override {
    return Ask<std::string>([](source::SourceWindow& w) { return w.HomeFolder(); });
  }

 private:
  // Runs `op` on the UI thread and waits for it. Once the work is abandoned nothing more
  // reaches the window: `op` is skipped and the work sees empty answers.
  void Do(const std::function<void(source::SourceWindow&)>& op) {
    Shared& shared = *shared_;
    shared.in_call.fetch_add(1);
    if (!shared.abandoned.load()) {
      std::exception_ptr failure;
      QMetaObject::invokeMethod(
          shared.ui_object,
          [&shared, &op, &failure] {
            if (shared.abandoned.load()) return;
            try {
              op(*shared.window);
            } catch (...) {
              failure = std::current_exception();
            }
          },
          Qt::BlockingQueuedConnection);
      shared.in_call.fetch_sub(1);
      if (failure) std::rethrow_exception(failure);
      return;
    }
    shared.in_call.fetch_sub(1);
  }

  template <typename T>
  T Ask(const std::function<T(source::SourceWindow&)>& op) {
    T answer{};
    Do([&](source::SourceWindow& w) { answer = op(w); });
    return answer;
  }

  std::shared_ptr<Shared> shared_;
  SourceWorker::Decorate decorate_;
};

}  // namespace

SourceWorker::SourceWorker(QObject* ui_object, source::SourceWindow& window)
    : ui_object_(ui_object), window_(window) {}

SourceWorker::~SourceWorker() { Abandon(); }

bool SourceWorker::Start(std::function<void(source::SourceWindow&)> work,
                         std::function<void()> done, Decorate decorate) {
  if (running_) return false;
  if (thread_.joinable()) thread_.join();
  shared_ = std::make_shared<Shared>();
  shared_->ui_object = ui_object_;
  shared_->window = &window_;
  running_ = true;
  thread_ = std::thread([this, shared = shared_, work = std::move(work), done = std::move(done),
                         decorate = std::move(decorate)]() mutable {
    mysql_thread_init();
    {
      ForwardingWindow window(shared, std::move(decorate));
      // An error of the login itself must not end the program: it is told, and the page stays
      // as the work left it.
      std::string failure;
      try {
        work(window);
      } catch (const std::exception& error) {
        failure = error.what();
      } catch (...) {
        failure = "an unexpected error";
      }
      if (!failure.empty()) {
        try {
          window.ShowMessage("Rowvane could not complete the login or listing: " + failure,
                             source::SourceMessageIcon::kStop);
        } catch (...) {
        }
      }
      // What the work owns (a connection nobody else holds any more) is released here, on the
      // thread that used it.
      work = nullptr;
    }
    mysql_thread_end();
    shared->in_call.fetch_add(1);
    if (!shared->abandoned.load()) {
      QMetaObject::invokeMethod(
          shared->ui_object,
          [this, shared, done = std::move(done)] {
            if (shared->abandoned.load()) return;
            running_ = false;
            if (thread_.joinable()) thread_.join();
            if (done) done();
          },
          Qt::QueuedConnection);
    }
    shared->in_call.fetch_sub(1);
    int state = kWorkRunning;
    if (!shared->state.compare_exchange_strong(state, kWorkEnded)) g_abandoned_running.fetch_sub(1);
  });
  return true;
}

void SourceWorker::Abandon() {
  if (!shared_) return;
  shared_->abandoned.store(true);
  int state = kWorkRunning;
  if (shared_->state.compare_exchange_strong(state, kWorkAbandoned)) {
    g_abandoned_running.fetch_add(1);
  }
  // A call the worker has already begun is served (it now does nothing), so the worker is never
  // left waiting on a window that is gone.
  while (shared_->in_call.load() > 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  if (thread_.joinable()) {
    if (shared_->state.load() == kWorkEnded) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  running_ = false;
  shared_.reset();
}

}  // namespace rowvane::app
