// The command line of rowvane-convert: its options, the client groups of a defaults file,
// the default destination path, and the usage text.
#ifndef ROWVANE_CLI_OPTIONS_H_
#define ROWVANE_CLI_OPTIONS_H_

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "convert/schema_mode.h"

namespace rowvane::cli {

struct CliOptions {
  std::string host = "localhost";
  std::optional<unsigned int> port;  // none: 3306, 3307, 3308, 3309 in turn
  std::string socket;
  std::string user;                    // empty: the login name of the person running us
  std::optional<std::string> password;  // none: no password
  bool prompt_password = false;        // -p or --password without a value
  std::string defaults_file;
  std::string database;
  std::vector<std::string> tables;     // empty: every base table
  std::string format = "2000";         // 2000, 2003 or 2007
  convert::SchemaMode schema = convert::SchemaMode::kClassic;  // --schema
  std::string output;                  // empty: the default destination
  std::string report_file;             // where to save the full report; empty: nowhere
  unsigned int connect_timeout = 10;   // seconds to reach the server
  unsigned int read_timeout = 600;     // seconds a read from the server may wait
  bool force = false;
  bool json = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Where the command line's password text sits in argv, so the caller can blank it out.
struct PasswordSpot {
  int arg = -1;      // argv index
  size_t offset = 0;  // first byte of the password in argv[arg]
};

struct ParsedCommandLine {
  CliOptions options;
  std::string error;  // non-empty: a usage error, in words for the user
  std::vector<PasswordSpot> password_spots;
  std::set<std::string> given;  // connection options given on the command line, by long name
};

// Parses argv[1..argc-1]. Short options take their value attached (-uroot) or as the next
// word (-u root), except -p, whose value must be attached: a bare -p asks for the password.
// Long options take "--name=value" or "--name value"; a bare --password asks as well, and a
// word right after it is a usage error that never repeats the word (it may be the password).
// One word that is not an option names the database, as -D does.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// True when `path` is a regular file that every user may write. Such a file could send the
// login anywhere, so it is ignored with a warning, as the mariadb client does.
bool DefaultsFileIsWorldWritable(const std::string& path);

// Fills every connection option that the command line left unset from the [client],
// [client-server] and [client-mariadb] groups of `path` (host, port, user, password, socket,
// database); a later line wins over an earlier one. Returns a message on failure.
std::optional<std::string> ApplyDefaultsFile(const std::string& path,
                                             const std::set<std::string>& given,
                                             CliOptions& options);

// The Access format the --format value names, as the wizard's format list shows it.
std::string AccessFormatText(const std::string& format);
// ".mdb" for 2000 and 2003, ".accdb" for 2007.
std::string FormatExtension(const std::string& format);

// The default destination: the desktop folder ($HOME/Desktop) when it exists, else the home
// folder, then the database name as it stands and the format's extension.
std::string DefaultDestination(const std::string& database, const std::string& format);

// The text --help prints.
std::string UsageText();

}  // namespace rowvane::cli

#endif  // ROWVANE_CLI_OPTIONS_H_
