// Running rowvane-convert on a pseudo-terminal, and memory file systems for the destination.
#include "tests/resilience/resilience_support.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/support/readers.h"

namespace rowvane::testing {

// Runs the converter as a child process with its standard error on a pseudo-terminal and its
// standard output on a pipe, collecting both in one poll loop while a test's watcher may act on
// the child. A watcher can pass the terminal text to RowsShown to learn how far a table has got,
// and SummaryOf parses the piped output once the run is over. The fixtures supply places to write:
// ScratchMount ties a mount to an object's life, and ResilienceTest makes its folder after the
// base class's SetUp and removes it before the base class's TearDown.
ConvertRun RunConvertOnTerminal(const std::string& binary, const std::vector<std::string>& args,
                                const ConvertWatcher& watcher, std::chrono::seconds limit) {
  ConvertRun run;
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = 200;
  size.ws_row = 50;
  int out_pipe[2];
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0 || ::pipe(out_pipe) != 0) {
    ADD_FAILURE() << "no pseudo-terminal or pipe: " << std::strerror(errno);
    return run;
  }
  termios raw{};
  if (::tcgetattr(slave, &raw) == 0) {
    ::cfmakeraw(&raw);  // no "\r\n" for "\n", no echo: the bytes as the converter wrote them
    ::tcsetattr(slave, TCSANOW, &raw);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(slave, 2);
    for (int fd : {null_in, out_pipe[0], out_pipe[1], master, slave}) ::close(fd);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(slave);
  ::close(out_pipe[1]);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {master, POLLIN, 0}};
  int open_count = 2;
  // With no watcher the action counts as already done, because calling an empty std::function
  // would throw.
  bool acted = !watcher;
  char buffer[8192];
  // The loop runs until both streams end, not until the child exits. That end can arrive only
  // because the parent closed its own copies of the slave and of the pipe's write end above.
  while (open_count > 0) {
    // The 200 ms wait keeps the deadline check running even while the converter prints nothing.
    const int ready = ::poll(fds, 2, 200);
    if (ready < 0 && errno != EINTR) break;
    if (!run.timed_out && std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      // The flag also stops a second kill; the loop goes on to drain what is left in both streams.
      run.timed_out = true;
    }
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {  // a terminal whose other side is closed reads EIO: the same end
        if (n < 0 && errno == EINTR) continue;
        ::close(fds[i].fd);
        // poll skips a negative descriptor, so the stream that is still open can be read alone.
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
      if (i == 1 && !acted) acted = watcher(pid, run.err);
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

std::optional<int64_t> RowsShown(const std::string& err, const std::string& table) {
  const std::string marker = " " + table + " ";
  const auto is_digit = [&](size_t i) { return i < err.size() && err[i] >= '0' && err[i] <= '9'; };
  size_t at = err.rfind(marker);
  while (at != std::string::npos) {
    size_t digits = at + marker.size();
    // "<table> 41% 412,000/~1,000,000 rows": the percent goes first when there is an estimate.
    size_t skip = digits;
    while (is_digit(skip)) ++skip;
    // For "41% 412,000/~1,000,000 rows" this moves the start past "41% ", and the loop below
    // collects 412000.
    if (skip > digits && err.compare(skip, 2, "% ") == 0) digits = skip + 2;
    size_t end = digits;
    std::string count;
    while (is_digit(end) || (end > digits && end < err.size() && err[end] == ',')) {
      if (err[end] != ',') count += err[end];
      ++end;
    }
    // A count still being drawn, such as "12,3" at the end of the text, has neither ending, so the
    // search falls back to an earlier drawing.
    if (!count.empty() &&
        (err.compare(end, 4, " row") == 0 || err.compare(end, 2, "/~") == 0)) {
      return std::stoll(count);
    }
    // At position 0, at - 1 would wrap round and rfind would start again from the end, for ever.
    if (at == 0) break;
    at = err.rfind(marker, at - 1);
  }
  return std::nullopt;
}

nlohmann::json SummaryOf(const ConvertRun& run) {
  nlohmann::json parsed = nlohmann::json::parse(run.out, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(parsed.is_discarded()) << "standard output is not JSON: " << run.out;
  return parsed;
}

ScratchMount::ScratchMount(const std::string& folder, const std::string& size, bool read_only)
    : folder_(folder) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  const std::string options = "size=" + size + ",mode=0777";
  unsigned long flags = MS_NOSUID | MS_NODEV;
  if (read_only) flags |= MS_RDONLY;
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", flags, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_ = "cannot mount a memory file system on " + folder_ + " (" + std::strerror(errno) +
           "); the test needs root";
  }
}

ScratchMount::~ScratchMount() {
  // A detached unmount succeeds even with files still open, and leaves the plain folder for remove
  // to delete.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  std::error_code error;
  std::filesystem::remove(folder_, error);
}

void ResilienceTest::SetUp() {
  LiveServerTest::SetUp();
  // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
  // checked here.
  if (IsSkipped() || HasFatalFailure()) return;
  std::string why;
  if (!ReadersAvailable(&why)) GTEST_SKIP() << why;
  dir_ = std::filesystem::temp_directory_path() / (folder_prefix_ + UniqueName());
  std::filesystem::create_directories(dir_);
}

void ResilienceTest::TearDown() {
  // The path stays empty when SetUp stopped early, and then there is nothing to remove.
  if (!dir_.empty()) {
    std::error_code error;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(dir_, error);
  }
  LiveServerTest::TearDown();
}

}  // namespace rowvane::testing
