// rowvane-read-rows: reads whole tables by the binary protocol through BinaryRowReader and drops
// the rows, printing how many each held: the floor a converter reading the same way stands on.
//   rowvane-read-rows -h HOST -P PORT -u USER -p PASSWORD -D DATABASE TABLE...
#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "source/binary_rows.h"
#include "source/source_connection.h"

namespace {

// Logs in once, then runs one SELECT * per named table in command-line order and prints the name
// and row count separated by a tab. The first table that fails ends the run with status 1, while
// counts already printed stand. Names are backtick-quoted, so reserved words and spaces work.
std::string Quoted(const std::string& name) {
  std::string out = "`";
  for (char c : name) {
    out.push_back(c);
    // A backtick inside a name is doubled so that it cannot end the identifier: a`b becomes
    // `a``b`.
    if (c == '`') out.push_back('`');
  }
  return out + "`";
}

int Usage() {
  std::fprintf(stderr,
               "usage: rowvane-read-rows -h HOST -P PORT -u USER -p PASSWORD -D DATABASE TABLE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  std::string user;
  std::string password;
  std::string database;
  unsigned int port = 3306;
  std::vector<std::string> tables;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "-h" && has_value) {
      host = argv[++i];
    } else if (arg == "-P" && has_value) {
      port = static_cast<unsigned int>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "-u" && has_value) {
      user = argv[++i];
    } else if (arg == "-p" && has_value) {
      password = argv[++i];
    } else if (arg == "-D" && has_value) {
      database = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      // Also reached by a known option that comes last without its value, since has_value is then
      // false.
      return Usage();
    } else {
      tables.push_back(arg);
    }
  }
  // The password may stay empty, as an account without one is valid.
  if (user.empty() || database.empty() || tables.empty()) return Usage();

  mysql_library_init(0, nullptr, nullptr);
  int status = 0;
  {
    // Scoped so that the connection is destroyed before mysql_library_end.
    rowvane::source::SourceConnection connection;
    if (!connection.Reset() || !connection.Connect(host, user, password, port)) {
      std::fprintf(stderr, "rowvane-read-rows: cannot log in: %s\n",
                   connection.handle() ? mysql_error(connection.handle()) : "no handle");
      status = 1;
    } else {
      rowvane::source::SetSourceReadTimeout(connection.handle(),
                                            rowvane::source::kRowReadTimeoutSeconds);
      for (const std::string& table : tables) {
        // Each table gets its own reader, gone before the next query starts on the shared
        // connection.
        rowvane::source::BinaryRowReader reader;
        rowvane::Status started = reader.Start(
            connection.handle(), "SELECT * FROM " + Quoted(database) + "." + Quoted(table));
        long long rows = 0;
        while (started.ok() && reader.Next()) ++rows;
        // Next returns false both at the end of the rows and on an error, so the reader's status
        // must be checked before the count is trusted.
        const rowvane::Status& ended = started.ok() ? reader.status() : started;
        if (!ended.ok()) {
          std::fprintf(stderr, "rowvane-read-rows: %s: %s\n", table.c_str(), ended.message().c_str());
          status = 1;
          break;
        }
        std::printf("%s\t%lld\n", table.c_str(), rows);
      }
    }
  }
  mysql_library_end();
  return status;
}
