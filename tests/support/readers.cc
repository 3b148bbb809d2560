// Runs the independent readers in child processes and parses what they print.
#include "tests/support/readers.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

// Starts command-line tools as child processes, captures what they write and turns it into
// strings, rows, counts or JSON that tests can compare. RunCommand does the spawning for the
// wrappers, which add the arguments and parse the captured text. CheckWithReaders ties them
// together: it compares version, table names and row counts across the tools and gathers
// disagreements as text, ending early only when the mdb-reader dump failed. No state is kept
// between calls.
extern char** environ;

namespace rowvane::testing {
namespace {

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return s.substr(start);
}

// A separator ends a part, so text that finishes with one yields no empty last part, while empty
// parts in between stay: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

}  // namespace

// Spawns the child with stdout and stderr on two pipes, drains both until they close, and only
// then collects the exit status. Failing to make a pipe returns the default result, exit_code -1
// with no text; failing to spawn also fills err.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& extra_env) {
  CommandResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe ends are close-on-exec, but the duplicates made here as descriptors 1 and 2 are not,
  // so the new program keeps just those copies. Stdin becomes /dev/null, so a tool that reads
  // input gets end of file instead of waiting.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    // An inherited variable that extra_env also sets is left out, so the child sees one value for
    // it: with {"TZ", "UTC"} the parent's own TZ entry is dropped.
    if (extra_env.count(key) == 0) env_strings.push_back(entry);
  }
  for (const auto& [key, value] : extra_env) env_strings.push_back(key + "=" + value);
  // The pointers are taken only once env_strings is complete, since a later push_back could move
  // the strings and leave them dangling. The null entry ends the array, as it does for argp below.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // posix_spawnp wants non-const char pointers, hence a copy of argv that stays alive through the
  // call.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write ends: while it held them, the reads below would never see
  // end of file and the loop would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // posix_spawnp returns the error number itself, so strerror gets rc and not errno.
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  // Read both pipes until they close, so a chatty child never blocks on a full pipe.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data also sets revents; the read then returns 0 and the pipe is closed
      // below.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe stays in the array without being
        // watched, and sinks keeps matching by index.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Only a normal exit has an exit code; a child ended by a signal reports -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Stops at the first thing missing, so `why` names one item even when several are absent.
bool ReadersAvailable(std::string* why) {
  for (const char* tool : {"mdb-ver", "mdb-tables", "mdb-schema", "mdb-count", "mdb-export"}) {
    // "command -v" is built into the shell, so it has to go through sh; it looks the tool up on
    // PATH without running it.
    if (RunCommand({"sh", "-c", std::string("command -v ") + tool}).exit_code != 0) {
      *why = std::string(tool) + " is not installed (Debian package mdbtools)";
      return false;
    }
  }
  std::string module = std::string(ROWVANE_READERS_DIR) + "/node_modules/mdb-reader/package.json";
  if (access(module.c_str(), R_OK) != 0) {
    *why = "mdb-reader is not installed (npm install --prefix tests/readers)";
    return false;
  }
  if (RunCommand({"node", "--version"}).exit_code != 0) {
    *why = "node is not installed";
    return false;
  }
  if (access(ROWVANE_JETCHECK, X_OK) != 0) {
    *why = std::string("jetcheck is not at ") + ROWVANE_JETCHECK;
    return false;
  }
  return true;
}

// With `write`, the copy's folder lasts only for this call: it is removed after jetcheck ends,
// whether or not the check passed.
CommandResult JetCheck(const std::string& path, bool write) {
  std::vector<std::string> argv = {ROWVANE_JETCHECK, path};
  std::string copy;
  if (write) {
    // The modified copy goes to a folder of its own, so a read-only folder beside the file or a
    // second check of the same file never gets in the way.
    char folder[] = "/tmp/rowvane-jetcheck-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      CommandResult failed;
      failed.err = std::string("cannot make a folder for jetcheck's copy: ") + std::strerror(errno);
      return failed;
    }
    copy = std::string(folder) + "/copy.mdb";
    argv.insert(argv.end(), {"--write", "--out", copy});
  }
  CommandResult r = RunCommand(
      argv, {{"JETCHECK_NODE_MODULES", std::string(ROWVANE_READERS_DIR) + "/node_modules"}});
  if (!copy.empty()) {
    // Cutting "/copy.mdb" off gives back the folder mkdtemp made, so rm takes the folder along
    // with whatever jetcheck left in it.
    std::string folder = copy.substr(0, copy.rfind('/'));
    RunCommand({"rm", "-rf", folder});
  }
  return r;
}

std::string MdbVer(const std::string& path) { return Trim(RunCommand({"mdb-ver", path}).out); }

// "-1" asks for one name per line. Names are not trimmed, so spaces in them survive. A failed run
// gives the same empty list as a file without tables.
std::vector<std::string> MdbTables(const std::string& path) {
  CommandResult r = RunCommand({"mdb-tables", "-1", path});
  std::vector<std::string> tables;
  if (r.exit_code != 0) return tables;
  for (const std::string& line : Split(r.out, '\n')) {
    if (!line.empty()) tables.push_back(line);
  }
  return tables;
}

CommandResult MdbSchema(const std::string& path, const std::string& table) {
  std::vector<std::string> argv = {"mdb-schema"};
  if (!table.empty()) {
    argv.push_back("-T");
    argv.push_back(table);
  }
  argv.push_back(path);
  argv.push_back("access");
  return RunCommand(argv);
}

// stol throws when the text has no leading number or one out of range; both become -1, like a
// failed run.
long MdbCount(const std::string& path, const std::string& table) {
  CommandResult r = RunCommand({"mdb-count", path, table});
  if (r.exit_code != 0) return -1;
  try {
    return std::stol(Trim(r.out));
  } catch (...) {
    return -1;
  }
}

ExportResult MdbExport(const std::string& path, const std::string& table) {
  ExportResult result;
  result.command = RunCommand({"mdb-export", "-Q", "-d", "\x1f", "-R", "\x1e", "-0", "\\N", "-b",
                               "hex", "-D", "%Y-%m-%d %H:%M:%S", "-T", "%Y-%m-%d %H:%M:%S", path,
                               table});
  // On failure rows stays empty, so callers look at command.exit_code before they use rows.
  if (result.command.exit_code != 0) return result;
  for (const std::string& row : Split(result.command.out, '\x1e')) {
    std::vector<std::string> fields;
    std::string current;
    for (char c : row) {
      if (c == '\x1f') {
        fields.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    // The last field is added even when empty, which Split would not do; a record whose last
    // column is empty thus keeps its full number of fields.
    fields.push_back(current);
    result.rows.push_back(std::move(fields));
  }
  return result;
}

nlohmann::json MdbReaderDump(const std::string& path, const std::vector<std::string>& tables) {
  std::vector<std::string> argv = {"node", std::string(ROWVANE_READERS_DIR) + "/dump.mjs", path};
  argv.insert(argv.end(), tables.begin(), tables.end());
  CommandResult r = RunCommand(argv, {{"TZ", "UTC"}});
  // With exceptions off, bad JSON comes back as a discarded value, which is turned into the same
  // {"error": ...} form that callers already test for.
  nlohmann::json parsed = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    return nlohmann::json{{"error", "mdb-reader printed no JSON: " + r.err.substr(0, 2000)}};
  }
  return parsed;
}

std::vector<std::string> CheckWithReaders(const std::string& path,
                                          const std::vector<std::string>& expected_tables) {
  std::vector<std::string> problems;
  std::string version = MdbVer(path);
  if (version != "JET4") problems.push_back("mdb-ver says '" + version + "', expected JET4");

  std::vector<std::string> listed = MdbTables(path);
  // Compared as sets, because the order in which a tool lists tables does not matter here.
  std::set<std::string> listed_set(listed.begin(), listed.end());
  std::set<std::string> expected_set(expected_tables.begin(), expected_tables.end());
  if (listed_set != expected_set) {
    std::string names;
    for (const auto& t : listed) names += "[" + t + "]";
    problems.push_back("mdb-tables lists " + names);
  }
  CommandResult schema = MdbSchema(path);
  if (schema.exit_code != 0) problems.push_back("mdb-schema failed: " + schema.err);

  nlohmann::json dump = MdbReaderDump(path);
  if (dump.contains("error")) {
    problems.push_back("mdb-reader failed: " + dump["error"].get<std::string>());
    // The steps below read dump["tables"] and dump["data"], so there is nothing to go on with
    // after an error.
    return problems;
  }
  std::set<std::string> reader_tables;
  for (const auto& t : dump["tables"]) reader_tables.insert(t.get<std::string>());
  if (reader_tables != expected_set) problems.push_back("mdb-reader lists other tables");

  for (const std::string& table : expected_tables) {
    long count = MdbCount(path, table);
    ExportResult exported = MdbExport(path, table);
    if (exported.command.exit_code != 0) {
      problems.push_back("mdb-export failed on " + table + ": " + exported.command.err);
      continue;
    }
    // The header row is not a record: 3 records export as 4 rows and count as 3.
    long exported_rows = static_cast<long>(exported.rows.size()) - 1;
    // Tested first because operator[] on a non-const json object would insert a null for a missing
    // key.
    if (!dump["data"].contains(table)) {
      problems.push_back("mdb-reader has no table " + table);
      continue;
    }
    long reader_rows = static_cast<long>(dump["data"][table]["rows"].size());
    long reader_count = dump["data"][table]["rowCount"].get<long>();
    if (count != exported_rows || count != reader_rows || count != reader_count) {
      problems.push_back("row counts disagree for " + table + ": mdb-count " +
                         std::to_string(count) + ", mdb-export " + std::to_string(exported_rows) +
                         ", mdb-reader " + std::to_string(reader_rows) + "/" +
                         std::to_string(reader_count));
    }
  }
  CommandResult checked = JetCheck(path);
  if (checked.exit_code != 0) {
    // It closes with one "FAIL <place> ..." line per failed check; those say what went wrong.
    std::string failures;
    for (const std::string& line : Split(checked.out, '\n')) {
      // rfind at position 0 is a "starts with" test. The size is checked before adding, so the
      // last line goes in whole and the text may end slightly above 4000 characters.
      if (line.rfind("FAIL ", 0) == 0 && failures.size() < 4000) failures += "\n  " + line;
    }
    if (failures.empty()) failures = "\n" + checked.err.substr(0, 3000);
    problems.push_back("jetcheck failed (exit " + std::to_string(checked.exit_code) + "):" + failures);
  }
  return problems;
}

}  // namespace rowvane::testing
