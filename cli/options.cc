// Command-line parsing, the defaults file and the default destination of rowvane-convert.
#include "cli/options.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace rowvane::cli {
namespace {

// kOptionalValue accepts a value only when it is attached to the option. ParseCommandLine treats
// every option of this kind as a password: it records the value for blanking and watches the word
// after a bare one. Another option with an optional value would get the same treatment.
enum class Takes { kNothing, kValue, kOptionalValue };

struct OptionSpec {
  const char* long_name;
  char short_name;  // 0: none
  Takes takes;
};

// Apply selects its branch by long_name, so a new entry needs a branch there too; without one the
// option would be accepted and have no effect. The help in UsageText is kept by hand as well.
constexpr OptionSpec kOptions[] = {
    {"host", 'h', Takes::kValue},         {"port", 'P', Takes::kValue},
    {"socket", 'S', Takes::kValue},       {"user", 'u', Takes::kValue},
    {"password", 'p', Takes::kOptionalValue}, {"defaults-file", 0, Takes::kValue},
    {"database", 'D', Takes::kValue},     {"tables", 0, Takes::kValue},
    {"format", 0, Takes::kValue},         {"output", 'o', Takes::kValue},
    {"report", 0, Takes::kValue},         {"force", 0, Takes::kNothing},
    {"schema", 0, Takes::kValue},
    {"connect-timeout", 0, Takes::kValue}, {"read-timeout", 0, Takes::kValue},
    {"json", 0, Takes::kNothing},         {"quiet", 'q', Takes::kNothing},
    {"help", '?', Takes::kNothing},       {"version", 'V', Takes::kNothing},
};

// Only the full name matches, so an abbreviation such as --data is an unknown option.
const OptionSpec* FindLong(const std::string& name) {
  for (const OptionSpec& spec : kOptions) {
    if (name == spec.long_name) return &spec;
  }
  return nullptr;
}

const OptionSpec* FindShort(char name) {
  for (const OptionSpec& spec : kOptions) {
    // Options without a short form hold 0 here; the test keeps them out of the comparison.
    if (spec.short_name != 0 && name == spec.short_name) return &spec;
  }
  return nullptr;
}

std::optional<unsigned int> ParsePort(const std::string& text) {
  // Five digits reach at most 99999, so the sum below cannot overflow. Leading zeros count towards
  // the length: "03306" is port 3306, but "003306" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned int port = 0;
  for (char c : text) {
    // Signs and spaces are refused too, so "+3306" and " 3306" are not ports.
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned int>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return port;
}

std::optional<unsigned int> ParseSeconds(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned int seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + static_cast<unsigned int>(c - '0');
  }
  // Zero is refused and does not mean "no limit". The upper bound of 86400 seconds is one day.
  if (seconds == 0 || seconds > 86400) return std::nullopt;
  return seconds;
}

// Splits at commas and drops empty parts, so "a,,b," gives a and b, and "," gives an empty list,
// which Apply refuses. Spaces are kept as part of a name.
std::vector<std::string> SplitTables(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The start may equal the size after a trailing comma. The search then finds no comma, the empty
  // part is skipped and the loop ends at the break.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const size_t end = comma == std::string::npos ? text.size() : comma;
    if (end > start) out.push_back(text.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Stores one option's value; returns a usage message when the value is unusable.
std::string Apply(const OptionSpec& spec, const std::optional<std::string>& value,
                  ParsedCommandLine& parsed) {
  CliOptions& o = parsed.options;
  const std::string name = spec.long_name;
  // These six are the settings that ApplyDefaultsFile can also read. Recording them in given is
  // what lets the command line win, so a setting added to that function belongs in this list too.
  if (name == "host" || name == "port" || name == "socket" || name == "user" ||
      name == "password" || name == "database") {
    parsed.given.insert(name);
  }
  if (name == "host") {
    o.host = *value;
  } else if (name == "port") {
    o.port = ParsePort(*value);
    if (!o.port) return "--port needs a number from 1 to 65535, not '" + *value + "'";
  } else if (name == "socket") {
    o.socket = *value;
  } else if (name == "user") {
    o.user = *value;
  } else if (name == "password") {
    // A bare option holds no value and turns the prompt on, while an attached one turns it off, so
    // the last one wins: "-p -pabc" uses abc without asking.
    o.password = value;
    o.prompt_password = !value.has_value();
  } else if (name == "defaults-file") {
    o.defaults_file = *value;
  } else if (name == "database") {
    o.database = *value;
  } else if (name == "tables") {
    o.tables = SplitTables(*value);
    if (o.tables.empty()) return "--tables needs at least one table name";
  } else if (name == "format") {
    // FormatExtension and AccessFormatText take this text as it is, so a format added here needs
    // its extension there.
    if (*value != "2000" && *value != "2003" && *value != "2007") {
      return "--format takes 2000, 2003 or 2007, not '" + *value + "'";
    }
    o.format = *value;
  } else if (name == "schema") {
    const std::optional<convert::SchemaMode> mode = convert::ParseSchemaMode(*value);
    if (!mode) return "--schema takes classic or faithful, not '" + *value + "'";
    o.schema = *mode;
  } else if (name == "output") {
    // An empty output is how RunConverter recognises that the default destination is wanted, so an
    // empty name is not accepted from the user.
    if (value->empty()) return "--output needs a file name";
    o.output = *value;
  } else if (name == "report") {
    o.report_file = *value;
  } else if (name == "connect-timeout" || name == "read-timeout") {
    const std::optional<unsigned int> seconds = ParseSeconds(*value);
    if (!seconds) {
      return "--" + name + " needs a number of seconds from 1 to 86400, not '" + *value + "'";
    }
    (name == "connect-timeout" ? o.connect_timeout : o.read_timeout) = *seconds;
  } else if (name == "force") {
    o.force = true;
  } else if (name == "json") {
    o.json = true;
  } else if (name == "quiet") {
    o.quiet = true;
  } else if (name == "help") {
    o.help = true;
  } else if (name == "version") {
    o.version = true;
  }
  // An empty string means success. The fail function in ParseCommandLine can take it directly,
  // since storing an empty message leaves the error unset.
  return "";
}

std::string Trim(const std::string& text) {
  // '\r' is in the set so that option files with CR LF line ends read the same; std::getline has
  // already removed the '\n'.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A value of an option file: quotes around it removed, with the usual backslash escapes.
std::string Unquote(const std::string& text) {
  // Quotes are removed only as a matching pair around the whole text. A lone quote, or "abc' with
  // two different marks, is returned unchanged.
  if (text.size() < 2 || (text.front() != '"' && text.front() != '\'') ||
      text.back() != text.front()) {
    return text;
  }
  std::string out;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    // The second condition keeps the escaped character inside the quotes. In "a\" the backslash
    // stands right before the closing quote, so it is taken literally and the result is a\.
    if (text[i] == '\\' && i + 2 < text.size()) {
      const char next = text[++i];
      switch (next) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        // Covers an escaped quote or backslash, which stands for itself; any other character also
        // just loses its backslash.
        default: out += next; break;
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value part of an option line without a trailing comment: '#' starts one anywhere outside
// quotes, as in the client library's own option files.
std::string WithoutComment(const std::string& text) {
  // Holds the quote character that is currently open, or 0 outside quotes, so a ' within "..."
  // does not close it.
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == '\\') {
        // Skips the escaped character, so that \" within a quoted value does not end it.
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      // Trimmed again because Unquote expects the closing quote to be the last character: "a#b" #
      // note must become "a#b" without the space that stood before the comment.
      return Trim(text.substr(0, i));
    }
  }
  return text;
}

}  // namespace

// Works in two passes. The loop applies the options and collects the plain words; after it, the
// words are judged together, because whether one may name the database depends on the others and
// on -D. On an error the options hold what was read up to that point, and callers must look at
// error first.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  auto fail = [&parsed](std::string message) {
    // Keeps the first message, so a later failure does not hide the cause, and an empty message
    // from Apply changes nothing.
    if (parsed.error.empty()) parsed.error = std::move(message);
  };
  bool options_ended = false;
  // A word right after a bare -p or --password may well be a password the user meant to
  // give; such a word is never repeated in a message. After -p it names the database, as it
  // does for the mariadb client; after --password it is refused, since a long option written
  // "--password secret" reads as a password given.
  struct Word {
    std::string text;
    bool may_be_password = false;
    bool after_long_password = false;
  };
  std::vector<Word> positional;
  // -1 matches no word, since i starts at 1 and i - 1 is therefore at least 0.
  int bare_password_at = -1;  // argv index of the last bare -p or --password
  bool bare_password_long = false;
  for (int i = 1; i < argc && parsed.error.empty(); ++i) {
    const std::string arg = argv[i];
    // A lone "-" is shorter than two characters and counts as a word, as does everything after
    // "--".
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      // Only the word directly behind the option is suspect. In "-p shop" the option is at 1 and
      // shop at 2, so it is marked; in "-p -q shop" the word is at 3 and is not.
      const bool after_bare = bare_password_at == i - 1;
      positional.push_back({arg, after_bare, after_bare && bare_password_long});
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg[1] == '-') {
      // The first '=' splits the word, so a value may contain more of them. For "--port=3307" it
      // is at index 6: the name is the 4 characters from index 2, the value starts at 7.
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos
                                                                         : equals - 2);
      const OptionSpec* spec = FindLong(name);
      if (spec == nullptr) {
        fail("unknown option --" + name);
        break;
      }
      std::optional<std::string> value;
      if (equals != std::string::npos) {
        if (spec->takes == Takes::kNothing) {
          fail("--" + name + " takes no value");
          break;
        }
        // May be empty but is still a value: "--password=" means an empty password and does not
        // turn on the prompt.
        value = arg.substr(equals + 1);
        if (spec->takes == Takes::kOptionalValue) parsed.password_spots.push_back({i, equals + 1});
      } else if (spec->takes == Takes::kValue) {
        if (i + 1 >= argc) {
          fail("--" + name + " needs a value");
          break;
        }
        // Takes the next word whatever it looks like, even if it starts with '-', and moves i on
        // so the loop does not read it again.
        value = argv[++i];
      }
      if (spec->takes == Takes::kOptionalValue && !value) {
        bare_password_at = i;
        bare_password_long = true;
      }
      fail(Apply(*spec, value, parsed));
      continue;
    }
    // One or more short options; the first that takes a value ends the word.
    for (size_t k = 1; k < arg.size(); ++k) {
      const OptionSpec* spec = FindShort(arg[k]);
      if (spec == nullptr) {
        fail(std::string("unknown option -") + arg[k]);
        break;
      }
      std::optional<std::string> value;
      if (spec->takes == Takes::kNothing) {
        fail(Apply(*spec, value, parsed));
        continue;
      }
      // The rest of the word is the value. In "-qpabc" the loop sets quiet at k = 1; at k = 2 it
      // takes "abc" as the password and records offset 3 for blanking.
      if (k + 1 < arg.size()) {
        value = arg.substr(k + 1);
        if (spec->takes == Takes::kOptionalValue) parsed.password_spots.push_back({i, k + 1});
      } else if (spec->takes == Takes::kValue) {
        if (i + 1 >= argc) {
          fail(std::string("-") + arg[k] + " needs a value");
          break;
        }
        value = argv[++i];
      }
      if (spec->takes == Takes::kOptionalValue && !value) {
        bare_password_at = i;
        bare_password_long = false;
      }
      fail(Apply(*spec, value, parsed));
      break;
    }
  }
  // Runs before the database is chosen, so the word after a bare --password is refused even when
  // -D names a database.
  for (const Word& word : positional) {
    if (!word.after_long_password) continue;
    fail("--password takes its value attached, as --password=TEXT; alone it asks for the "
         "password, and the word after it (not shown) is not taken as the database: name the "
         "database with -D NAME");
  }
  if (parsed.error.empty() && !positional.empty()) {
    const auto shown = [](const Word& word) {
      return word.may_be_password ? std::string("the word after the password option (not shown)")
                                  : "'" + word.text + "'";
    };
    // Looks at the first two words because no message shows more than those.
    const bool hidden =
        positional[0].may_be_password || (positional.size() > 1 && positional[1].may_be_password);
    const std::string hint =
        hidden ? "; a password on the command line must be attached: -pTEXT or --password=TEXT"
               : "";
    if (positional.size() > 1) {
      fail("more than one database named: " + shown(positional[0]) + " and " +
           shown(positional[1]) + hint);
    } else if (!parsed.options.database.empty() && parsed.options.database != positional[0].text) {
      fail("two databases named: '" + parsed.options.database + "' and " + shown(positional[0]) +
           hint);
    } else {
      parsed.options.database = positional[0].text;
      // Recorded as given, just like -D, so the defaults file does not replace a database named by
      // a plain word.
      parsed.given.insert("database");
    }
  }
  return parsed;
}

bool DefaultsFileIsWorldWritable(const std::string& path) {
  struct stat info {};
  // A path that cannot be examined returns false, so a missing file goes on to ApplyDefaultsFile,
  // which reports that it cannot be read.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IWOTH) != 0;
}

// Collects the values of the whole file first and applies them afterwards, so when a key appears
// twice the last one wins, also across groups. Returns a message on failure and nullopt on
// success.
std::optional<std::string> ApplyDefaultsFile(const std::string& path,
                                             const std::set<std::string>& given,
                                             CliOptions& options) {
  std::ifstream in(path);
  if (!in) return "cannot read the defaults file " + path;
  std::map<std::string, std::string> values;
  bool in_client = false;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // A header without a closing bracket gives an empty group name, so the lines below it are
      // skipped until the next header.
      const std::string group =
          close == std::string::npos ? std::string() : Trim(line.substr(1, close - 1));
      in_client = group == "client" || group == "client-server" || group == "client-mariadb";
      continue;
    }
    if (!in_client) continue;
    const size_t equals = line.find('=');
    // Without an '=' the whole line is the key and its value is empty, so a line that says just
    // "password" sets an empty password.
    std::string key = Trim(line.substr(0, equals));
    for (char& c : key) {
      if (c == '_') c = '-';
    }
    // The order matters: the comment is found while the quotes are still there to protect a '#'
    // inside them, and only then are the quotes removed.
    values[key] =
        equals == std::string::npos ? "" : Unquote(WithoutComment(Trim(line.substr(equals + 1))));
  }
  // Gives null both for a key the file lacks and for one set on the command line. The pointer
  // leads into values, which must not change while it is in use.
  auto take = [&](const char* key) -> const std::string* {
    const auto it = values.find(key);
    return it == values.end() || given.count(key) != 0 ? nullptr : &it->second;
  };
  if (const std::string* v = take("host")) options.host = *v;
  // The port is checked only when it is going to be used, so an unusable one in the file does no
  // harm when -P is given.
  if (const std::string* v = take("port")) {
    options.port = ParsePort(*v);
    if (!options.port) return "the defaults file " + path + " gives an unusable port '" + *v + "'";
  }
  if (const std::string* v = take("socket")) options.socket = *v;
  if (const std::string* v = take("user")) options.user = *v;
  // A bare -p also counts as given, so it still asks for the password even when the file holds
  // one.
  if (const std::string* v = take("password")) {
    options.password = *v;
    options.prompt_password = false;
  }
  if (const std::string* v = take("database")) options.database = *v;
  return std::nullopt;
}

std::string AccessFormatText(const std::string& format) { return "MS Access " + format; }

// Apply lets through 2000, 2003 and 2007, so everything but 2007 is one of the two .mdb formats.
std::string FormatExtension(const std::string& format) {
  return format == "2007" ? ".accdb" : ".mdb";
}

std::string DefaultDestination(const std::string& database, const std::string& format) {
  std::string home;
  // An unset or empty HOME falls back to the account's home directory. When that is not found
  // either, the result is a bare file name, relative to the current directory.
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) {
    home = entry->pw_dir;
  }
  std::string folder = home;
  std::error_code error;
  // The overload with an error code does not throw; a folder that cannot be examined counts as
  // absent and the home folder is used.
  if (!home.empty() && std::filesystem::is_directory(home + "/Desktop", error)) {
    folder = home + "/Desktop";
  }
  // For database shop in format 2000, with HOME=/home/u and a Desktop folder there, the result is
  // /home/u/Desktop/shop.mdb.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + database + FormatExtension(format);
}

std::string UsageText() {
  // The defaults, limits and exit statuses appear here as plain text, so a change to kOptions, the
  // port list, the timeouts or ExitCode has to be repeated in it by hand.
  return R"(Usage: rowvane-convert [OPTIONS] [DATABASE]
Copies the tables of a MySQL or MariaDB database into a new Access database file (Jet 4).

Connection:
  -h, --host=NAME          server host (default: localhost)
  -P, --port=N             server port (default: 3306, then 3307, 3308 and 3309);
                           a port given here means TCP, also for localhost
  -S, --socket=PATH        Unix socket to connect through
  -u, --user=NAME          login name (default: your own)
  -p, --password[=TEXT]    password; -p or --password alone asks for it without echo.
                           The value must be attached: -pTEXT or --password=TEXT.
                           A word right after -p names the database; a word right after
                           --password is refused (it may be a password, so it is not shown)
      --connect-timeout=N  give up reaching the server after N seconds (default 10)
      --read-timeout=N     give up when the server sends nothing for N seconds while
                           converting (default 600; the login and listings wait at most 30)
      --defaults-file=FILE read host, port, user, password, socket and database from the
                           [client] and [client-server] groups of FILE; the command line
                           wins. A file every user may write is ignored with a warning

What to convert:
  -D, --database=NAME      the database to convert (or give it as the last word)
      --tables=A,B,...     only these tables, converted in the server's order
                           (default: every base table)

Destination:
  -o, --output=FILE        the Access file to write (default: the Desktop folder, or your
                           home folder, then the database name and the format's extension)
      --format=VERSION     2000, 2003 (.mdb) or 2007 (.accdb); default 2000
      --force              replace an existing file; without it an existing file is an error
      --schema=MODE        classic (default) or faithful; faithful keeps the exact types,
                           AutoNumber, required fields, defaults, descriptions and relationships

Reporting:
      --json               print a summary as JSON on standard output
      --report=FILE        save the full report of what did not arrive to FILE
  -q, --quiet              no progress, and no report when everything arrived
      --help               show this text and exit
      --version            show the version and exit

Progress and the report go to standard error: on a terminal a line with each table's rows
against the server's estimate, percent, rows per second and time left (estimates marked ~),
otherwise one line per table. Ctrl+C (SIGINT) or SIGTERM stops cleanly within
seconds: the table's query is ended on the server, the statement in progress completes, the
file is closed and stays valid; a second one ends the conversion at the next table.

Exit status:
  0  every checked table and every row arrived
  1  finished, but something did not arrive (the report says what)
  2  usage error, or nothing to convert
  3  the login or the connection failed, or the database could not be used
  4  the destination could not be created, opened or finished
  5  stopped
)";
}

}  // namespace rowvane::cli
