// Shared pieces of the resilience tests: running rowvane-convert with its progress bar on a
// pseudo-terminal so a test can act in the middle of a table, and small file-system fixtures
// (a memory file system of a given size, mounted read-only or writable).
#ifndef ROWVANE_TESTS_RESILIENCE_RESILIENCE_SUPPORT_H_
#define ROWVANE_TESTS_RESILIENCE_RESILIENCE_SUPPORT_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/support/live_server.h"

namespace rowvane::testing {

struct ConvertRun {
  int exit_code = -1;    // the exit status, or -1 when the converter did not exit by itself
  int signal = 0;        // the signal that ended it, if one did
  bool timed_out = false;  // killed by the watchdog
  std::string out;       // standard output (the JSON summary with --json)
  std::string err;       // what the converter drew on its terminal (progress bar, report)
};

// Called with the converter's process id and its terminal output so far, every time more of
// it arrives. It may signal the process (or anything else) and returns true once it has acted,
// after which it is not called again.
using ConvertWatcher = std::function<bool(pid_t pid, const std::string& err)>;

// Runs rowvane-convert (`binary`) with `args` in a session of its own: standard error is a
// 200-column pseudo-terminal, so the converter draws its live progress bar there, standard
// output a pipe. Kills it when it runs longer than `limit`.
ConvertRun RunConvertOnTerminal(const std::string& binary, const std::vector<std::string>& args,
                                const ConvertWatcher& watcher = {},
                                std::chrono::seconds limit = std::chrono::seconds(120));

// The last row count the progress bar showed for `table` ("<table> 12,345 rows" or, against an
// estimate, "<table> 41% 12,345/~30,000 rows"); none when it has not shown one yet.
std::optional<int64_t> RowsShown(const std::string& err, const std::string& table);

// The --json summary of a run; a discarded value (with a test failure) when it is not JSON.
nlohmann::json SummaryOf(const ConvertRun& run);

// A memory file system (tmpfs) of `size` mounted on a new folder for the life of this object.
// Mounting needs root (CAP_SYS_ADMIN); when it is refused, ok() is false and why() says so.
class ScratchMount {
 public:
  ScratchMount(const std::string& folder, const std::string& size, bool read_only);
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string why_;
};

// A live-server test that needs the independent readers and a scratch folder of its own,
// removed afterwards even when a test took its write permission away.
class ResilienceTest : public LiveServerTest {
 protected:
  explicit ResilienceTest(std::string folder_prefix) : folder_prefix_(std::move(folder_prefix)) {}
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path dir_;

 private:
  std::string folder_prefix_;
};

}  // namespace rowvane::testing

#endif  // ROWVANE_TESTS_RESILIENCE_RESILIENCE_SUPPORT_H_
