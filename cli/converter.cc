// rowvane-convert's run: options, login, table listing, the job, the report and the exit status.
#include "cli/converter.h"

#include <fcntl.h>
#include <mysql.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <vector>

#include "cli/json_summary.h"
#include "cli/options.h"
#include "cli/terminal_window.h"
#include "convert/conversion_job.h"
#include "source/source_connection.h"
#include "source/source_rules.h"
#include "convert/job_destination.h"

#ifndef ROWVANE_VERSION
// Fallback for a build that defines no ROWVANE_VERSION, so that --version still has a text to
// print.
#define ROWVANE_VERSION "unknown"
#endif

namespace rowvane::cli {
namespace {

using nlohmann::json;

constexpr char kProgram[] = "rowvane-convert";
// Tried in this order when neither a port nor a socket is given. The login failure text in
// RunConverter and the help in UsageText spell out the same range, so the three have to change
// together.
constexpr unsigned int kDefaultPorts[] = {3306, 3307, 3308, 3309};

// Overwrites a secret in place before its memory is given back.
void Wipe(std::string& secret) {
  // explicit_bzero is used because a compiler may drop a plain memset on memory that is not read
  // again. It has to run before clear(), which sets the size to zero and would leave nothing to
  // overwrite.
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

std::string OwnLoginName() {
  // The account of the effective user id comes first. USER is asked only when that id has no
  // entry, and with neither the result is an empty name.
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr) return entry->pw_name;
  const char* user = std::getenv("USER");
  return user != nullptr ? user : "";
}

// Connects with utf8mb4 to the given port or socket, or the default ports in turn, with a
// second connection for stopping (see ConnectOverPorts). On failure the client library's text
// is in `error`.
bool Connect(const CliOptions& options, const std::string& user, const std::string& password,
             source::SourceConnection& connection, source::SourceConnection& control,
             std::string* error) {
  std::vector<unsigned int> ports;
  if (options.port) {
    ports.push_back(*options.port);
  } else if (!options.socket.empty()) {
    ports.push_back(0);  // the socket alone decides
  } else {
    ports.assign(std::begin(kDefaultPorts), std::end(kDefaultPorts));
  }
  source::SourceTimeouts timeouts;
  timeouts.connect_seconds = options.connect_timeout;
  // A --read-timeout shorter than the listing limit shortens the wait for listings too, while a
  // longer one does not extend it.
  timeouts.listing_seconds = std::min(source::kListingTimeoutSeconds, options.read_timeout);
  // A port given on the command line means TCP, also for "localhost".
  const source::SourceLogin login{options.host, user, options.socket,
                                  options.port.has_value() && options.socket.empty()};
  if (source::ConnectOverPorts(login, password, ports, timeouts, connection, &control)) {
    return true;
  }
  *error = connection.handle() == nullptr ? "out of memory" : connection.error_text();
  return false;
}

struct ListedTable {
  std::string name;
  bool base_table = true;
};

// The tables and views of the current database, in the server's order.
bool ListTables(MYSQL* connection, std::vector<ListedTable>* tables, std::string* error) {
  if (mysql_query(connection, "SHOW FULL TABLES") != 0) {
    *error = mysql_error(connection);
    return false;
  }
  // Fetches the whole result to the client at once, which leaves the connection free for the next
  // statement.
  source::SourceResult result(mysql_store_result(connection));
  if (!result) {
    *error = mysql_error(connection);
    return false;
  }
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    ListedTable table;
    if (row[0] != nullptr) table.name.assign(row[0], lengths[0]);
    // The second column holds the type. A row counts as a view only when that column is there, is
    // not null and says something other than "BASE TABLE"; a row without a type is treated as a
    // table and so is converted by default.
    table.base_table = mysql_num_fields(result.get()) < 2 || row[1] == nullptr ||
                       std::strcmp(row[1], "BASE TABLE") == 0;
    tables->push_back(std::move(table));
  }
  return true;
}

int ExitCodeFor(const convert::JobOutcome& outcome) {
  using convert::JobEnd;
  switch (outcome.end) {
    case JobEnd::kFinished:
      if (outcome.success) return kExitComplete;
      // The order of these tests ranks the outcomes: a run that was stopped and whose file also
      // could not be closed exits with 4, not 5, because the state of the file matters more to the
      // caller.
      if (!outcome.close_error.empty()) return kExitDestination;
      if (outcome.stopped) return kExitStopped;
      return kExitLosses;
    case JobEnd::kNotOpened:
    case JobEnd::kDestinationInUse:
    case JobEnd::kNameRejected:
    case JobEnd::kOverwriteDeclined:
      return kExitDestination;
    case JobEnd::kEmptyDatabase:
    case JobEnd::kNothingChecked:
      return kExitUsage;
    case JobEnd::kExited:
      return kExitStopped;
  }
  // Reached only by a value outside the enumerators above. The switch has no default, so a
  // compiler can warn when a new JobEnd is not handled.
  return kExitLosses;
}

std::string StatusWord(int code) {
  switch (code) {
    case kExitComplete: return "complete";
    case kExitLosses: return "losses";
    case kExitUsage: return "usage";
    case kExitConnection: return "connection";
    case kExitDestination: return "destination";
    case kExitStopped: return "stopped";
  }
  return "unknown";
}

std::string IconWord(convert::MessageIcon icon) {
  switch (icon) {
    case convert::MessageIcon::kNone: return "plain";
    case convert::MessageIcon::kInformation: return "information";
    case convert::MessageIcon::kWarning: return "warning";
    case convert::MessageIcon::kError: return "error";
  }
  return "plain";
}

// Runs the job on a worker while this thread turns SIGINT and SIGTERM into stop requests: the
// first stops the row copy (later tables are still created, empty), the second ends the job
// at the next table. Both signals are blocked first, so the worker never receives them.
convert::JobOutcome RunJob(convert::ConversionJob& job, TerminalWindow& window,
                           convert::JobSource source, bool handle_signals, std::ostream& err) {
  // Without signal handling the job runs on the calling thread, and SIGINT and SIGTERM keep
  // whatever effect the caller gave them.
  if (!handle_signals) return job.Run(window, source);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigset_t previous;
  // A new thread inherits the mask of the thread that creates it, so this must come before Start.
  // sigtimedwait below also needs the signals blocked, or they would be delivered in the ordinary
  // way instead of being collected.
  pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);
  job.Start(window, std::move(source));
  int received = 0;
  // A wait of 100 ms, so the end of the job is noticed at most about a tenth of a second late.
  const timespec poll{0, 100 * 1000 * 1000};
  while (job.IsRunning()) {
    const int signal_number = sigtimedwait(&stop_signals, nullptr, &poll);
    // A wait that timed out returns -1 and lands here, which leads back to the IsRunning test.
    if (signal_number != SIGINT && signal_number != SIGTERM) continue;
    if (++received == 1) {
      err << "\n" << kProgram << ": stopping after the current row; the file stays valid\n"
          << std::flush;
      job.RequestStop();
    } else {
      err << "\n" << kProgram << ": ending after the current table\n" << std::flush;
      job.RequestExit();
    }
  }
  convert::JobOutcome outcome = job.Wait();
  const timespec now{0, 0};
  // Collects signals that arrived after the loop's last wait. If one were still pending when the
  // mask is restored, it would be delivered then and could end the program before the report is
  // written. The zero timeout makes the call return at once when nothing is pending.
  while (sigtimedwait(&stop_signals, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return outcome;
}

// Everything a run reports at its end, in text and (with --json) as JSON.
class Finisher {
 public:
  Finisher(ConverterIo& io, const CliOptions& options) : io_(io), options_(options) {}

  // Prints the message escaped for the terminal but puts it into the JSON unescaped, and returns
  // the code so that a caller can write "return finisher.Fail(...)". After a parse error the JSON
  // depends on the word order: "--json --bogus" prints it, "--bogus --json" does not, since
  // parsing stops at the first error.
  int Fail(int code, const std::string& message) {
    io_.err << kProgram << ": " << EscapeForTerminal(message, /*keep_newlines=*/true) << "\n";
    if (code == kExitUsage) io_.err << "Try '" << kProgram << " --help' for more.\n";
    summary_["error"] = message;
    return Finish(code);
  }

  // Hands the code back unchanged. The JSON is printed here and nowhere else, so everything that
  // belongs in the summary must be set before this call.
  int Finish(int code) {
    if (options_.json) {
      summary_["exit_code"] = code;
      summary_["status"] = StatusWord(code);
      io_.out << DumpJson(summary_) << "\n" << std::flush;
    }
    return code;
  }

  json& summary() { return summary_; }

 private:
  ConverterIo& io_;
  const CliOptions& options_;
  json summary_ = json::object();
};

}  // namespace

std::optional<std::string> ReadPasswordWithoutEcho(const std::string& prompt) {
  // Both are static because the signal handler below is a lambda without captures and can reach
  // only static storage. A tty_fd of 0 or more also records that echo was switched off and has to
  // be restored.
  static int tty_fd = -1;
  static termios saved{};
  // Opening the terminal itself lets the question be answered there even when standard input is
  // redirected.
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  const bool own_fd = fd >= 0;
  if (!own_fd) fd = STDIN_FILENO;
  const bool is_tty = ::isatty(fd) != 0;
  if (is_tty) {
    (void)!::write(fd, prompt.data(), prompt.size());
  } else {
    std::cerr << prompt << std::flush;
  }
  struct sigaction restore_action {};
  struct sigaction old_int {};
  struct sigaction old_term {};
  // The settings must be saved, and tty_fd set, before the handlers are installed, since the
  // handler restores from both.
  if (is_tty && ::tcgetattr(fd, &saved) == 0) {
    tty_fd = fd;
    // Ctrl+C while asking must not leave the terminal without echo.
    restore_action.sa_handler = [](int signal_number) {
      ::tcsetattr(tty_fd, TCSAFLUSH, &saved);
      ::signal(signal_number, SIG_DFL);
      ::raise(signal_number);
    };
    sigemptyset(&restore_action.sa_mask);
    ::sigaction(SIGINT, &restore_action, &old_int);
    ::sigaction(SIGTERM, &restore_action, &old_term);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the newline while ECHO is off, so the cursor moves to the next line when
    // Enter is pressed.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool got_line = false;
  char c = 0;
  for (;;) {
    // Reading one byte at a time takes nothing beyond the newline, so further lines of a piped
    // standard input stay unread.
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Tells an empty password from none: a lone newline returns an empty string, while input that
    // ends at once returns nullopt. Text that ends without a newline still counts as a line.
    got_line = true;
    if (c == '\n') break;
    line += c;
  }
  c = 0;
  // The terminal settings go back first, while the handler is still installed, so an interrupt
  // between these steps also ends with echo on.
  if (tty_fd >= 0) {
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
    // The variable outlives the call, so it is reset to keep a later call without a terminal from
    // restoring old settings.
    tty_fd = -1;
  }
  if (own_fd) ::close(fd);
  // Handles a piped line that ends in CR LF: "abc\r\n" gives "abc".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!got_line) return std::nullopt;
  return line;
}

// The checks that need no server come first, so a usage error or an existing destination is
// reported before a password is asked for or a login is tried. Each failure leaves through the
// Finisher, which keeps the text, the JSON and the exit status in step.
int RunConverter(int argc, char** argv, ConverterIo& io) {
  ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  // The password text on the command line is copied; blank it where `ps` would show it.
  for (const PasswordSpot& spot : parsed.password_spots) {
    // The offset skips the option itself: for "-psecret" it is 2, and the word becomes "-pxxxxxx".
    // This runs before the error check below, so the text is also blanked when the command line is
    // refused.
    char* text = argv[spot.arg] + spot.offset;
    std::memset(text, 'x', std::strlen(text));
  }
  CliOptions& options = parsed.options;
  Finisher finisher(io, options);
  if (!parsed.error.empty()) return finisher.Fail(kExitUsage, parsed.error);
  if (options.help) {
    io.out << UsageText();
    return kExitComplete;
  }
  if (options.version) {
    io.out << kProgram << " " << ROWVANE_VERSION << "\n";
    return kExitComplete;
  }
  if (!options.defaults_file.empty() && DefaultsFileIsWorldWritable(options.defaults_file)) {
    io.err << kProgram << ": warning: the defaults file "
           << EscapeForTerminal(options.defaults_file, /*keep_newlines=*/false)
           << " can be changed by every user, so it is ignored\n";
  } else if (!options.defaults_file.empty()) {
    if (auto error = ApplyDefaultsFile(options.defaults_file, parsed.given, options)) {
      return finisher.Fail(kExitUsage, *error);
    }
  }
  // Tested only after the defaults file was applied, because that file may supply the database
  // name.
  if (options.database.empty()) return finisher.Fail(kExitUsage, "no database given (-D NAME)");

  const std::string destination =
      options.output.empty() ? DefaultDestination(options.database, options.format)
                             : options.output;
  json& summary = finisher.summary();
  // A failure from here on carries these keys in its JSON; an earlier one has only the error, the
  // exit code and the status.
  summary["database"] = options.database;
  summary["destination"] = destination;
  summary["format"] = AccessFormatText(options.format);
  // Saving the report over the database would destroy the conversion's result at its end.
  if (!options.report_file.empty() && convert::NamesSameFile(options.report_file, destination)) {
    return finisher.Fail(kExitUsage, "--report names the destination file " + destination +
                                         "; the report needs a file of its own");
  }
  std::error_code fs_error;
  if (!options.force && std::filesystem::exists(destination, fs_error)) {
    return finisher.Fail(kExitDestination,
                         destination + " already exists; use --force to replace it");
  }

  // No password means an empty one: the client library would otherwise look at MYSQL_PWD.
  std::string password;
  if (options.prompt_password) {
    auto read = io.read_password ? io.read_password("Enter password: ")
                                 : ReadPasswordWithoutEcho("Enter password: ");
    // An empty password is accepted and used for the login; only a read that returned no line at
    // all ends here.
    if (!read) return finisher.Fail(kExitUsage, "no password could be read");
    password = *read;  // copied, not moved, so the source's bytes can be wiped
    Wipe(*read);
  } else if (options.password) {
    password = *options.password;
    Wipe(*options.password);
  }
  const std::string user = options.user.empty() ? OwnLoginName() : options.user;

  std::string error;
  source::SourceConnection connection;
  source::SourceConnection control;
  const bool connected = Connect(options, user, password, connection, control, &error);
  // Wiped whether or not the login worked, since nothing below needs the password again.
  Wipe(password);
  if (!connected) {
    std::string where = options.socket.empty() ? options.host : options.socket;
    if (options.socket.empty()) {
      where += options.port ? ":" + std::to_string(*options.port) : " (ports 3306 to 3309)";
    }
    return finisher.Fail(kExitConnection, "cannot log in to " + where + " as " + user + ": " +
                                              error);
  }
  // The database is selected in a step of its own after the login, so a name that cannot be used
  // gets a different message from a failed login, although both exit with 3.
  const std::string use = source::UseStatement(options.database);
  if (mysql_real_query(connection.handle(), use.data(), use.size()) != 0) {
    return finisher.Fail(kExitConnection, "cannot use database " + options.database + ": " +
                                              connection.error_text());
  }
  std::vector<ListedTable> listed;
  if (!ListTables(connection.handle(), &listed, &error)) {
    return finisher.Fail(kExitConnection,
                         "cannot list the tables of " + options.database + ": " + error);
  }

  std::vector<TerminalWindow::Table> tables;
  std::vector<std::string> names;
  std::vector<std::string> views_skipped;
  // A set, so a name given twice counts once. Each listed table takes its name out below, and what
  // is left over does not exist in the database.
  std::set<std::string> wanted(options.tables.begin(), options.tables.end());
  for (const ListedTable& t : listed) {
    // With --tables, a view is converted when it is named. For listed tables a, b and view v,
    // "--tables=v,x" checks v, leaves a and b unchecked and ends in the error about x.
    const bool checked = options.tables.empty() ? t.base_table : wanted.erase(t.name) > 0;
    // Window tables and names are filled together, so index i means the same table in the window
    // and in source.table_name.
    tables.push_back({t.name, checked});
    names.push_back(t.name);
    if (options.tables.empty() && !t.base_table) views_skipped.push_back(t.name);
  }
  if (!wanted.empty()) {
    return finisher.Fail(kExitUsage, "no table named " + *wanted.begin() + " in database " +
                                         options.database);
  }

  const ProgressStyle style = options.quiet        ? ProgressStyle::kNone
                              : io.err_is_terminal ? ProgressStyle::kBar
                                                   : ProgressStyle::kLines;
  TerminalWindow window(std::move(tables), destination, options.force, style, options.quiet,
                        io.err);
  convert::ConversionJob job;
  convert::JobSource source;
  source.connection = connection.handle();
  source.control = control.handle();
  source.read_timeout_seconds = options.read_timeout;
  source.table_name = [names](int i) { return names.at(i); };
  source.views_skipped = std::move(views_skipped);
  source.views_hint = "views are left out unless named with --tables";
  source.schema = options.schema;
  const convert::JobOutcome outcome =
      RunJob(job, window, std::move(source), io.handle_signals, io.err);
  // The job was given the raw handles of both connections, so they may be closed only after RunJob
  // has returned.
  connection.Close();
  control.Close();

  const int code = ExitCodeFor(outcome);
  // A complete run still shows what the value rules changed; a run with losses shows it in
  // its report.
  if (outcome.success) window.ShowValueChanges(convert::ValueChangesText(outcome));
  if (code == kExitStopped) {
    io.err << kProgram << ": stopped; " << outcome.RowsInserted() << " rows copied into "
           << EscapeForTerminal(destination, /*keep_newlines=*/false) << "\n";
  }
  if (!options.report_file.empty()) {
    std::ofstream report(options.report_file, std::ios::binary | std::ios::trunc);
    report << convert::FullReport(outcome);
    // True after a failed open as well as after a failed write. It prints a message and leaves the
    // exit status as it is, because the conversion itself has already ended.
    if (!report) {
      io.err << kProgram << ": cannot write the report to "
             << EscapeForTerminal(options.report_file, /*keep_newlines=*/false) << "\n";
    }
  }
  json job_json = OutcomeJson(outcome);
  // Merges the outcome into the top level, where an equal key is replaced: "destination" from the
  // outcome takes the place of the one set earlier. The outcome is held in a named variable
  // because items() refers to it during the loop.
  for (auto& [key, value] : job_json.items()) summary[key] = value;
  json messages = json::array();
  for (const TerminalMessage& m : window.messages()) {
    json entry{{"text", m.text}, {"kind", m.question ? "question" : IconWord(m.icon)}};
    if (m.question) entry["answer"] = m.answered_yes ? "yes" : "no";
    messages.push_back(entry);
  }
  summary["messages"] = messages;
  // Both keys are absent when the window holds no report details, so a reader of the JSON must not
  // rely on them.
  if (!window.report_details().empty()) {
    summary["summary"] = window.report_summary();
    summary["report"] = window.report_details();
  }
  return finisher.Finish(code);
}

}  // namespace rowvane::cli
