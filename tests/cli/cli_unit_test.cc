// rowvane-convert without a server: the command line, the defaults file, the default
// destination, and the terminal window's progress and answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/converter.h"
#include "cli/json_summary.h"
#include "cli/options.h"
#include "cli/terminal_window.h"

namespace rowvane::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Checks the command-line converter without a database server: option parsing, defaults files,
// terminal escaping, the destination, the JSON summary and progress output. Many tests are tables
// of inputs and expected results walked in a loop, with a trace naming the case that fails. Parse
// exercises the parser alone, while RunWords goes through the whole converter and hands back its
// exit status and both output streams. Tests that write to disk put the process id in their paths,
// so parallel processes do not share files, and remove them at the end. The terminal window tests
// feed captions or progress records step by step and look at the captured text.
ParsedCommandLine Parse(std::vector<std::string> words) {
  // The program name takes index 0, so the first word is argument 1; the password spot checks
  // count on this. The other pointers refer into `words`, which lives until Parse returns.
  std::vector<const char*> argv{"rowvane-convert"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Runs the converter on `words` (argv[0] first) without signal handling; returns its exit
// status and what it wrote.
int RunWords(std::vector<std::string> words, std::string* out_text, std::string* err_text) {
  std::vector<char*> argv;
  // The converter takes writable arguments, so each pointer leads into this function's own copy of
  // the words. Whatever it changes there never reaches the caller's strings.
  for (std::string& w : words) argv.push_back(w.data());
  std::ostringstream out;
  std::ostringstream err;
  ConverterIo io(out, err);
  io.handle_signals = false;
  const int code = RunConverter(static_cast<int>(argv.size()), argv.data(), io);
  *out_text = out.str();
  *err_text = err.str();
  return code;
}

TEST(ParseCommandLineTest, ShortAndLongFormsGiveTheSameOptions) {
  // Each row must give the same options. The password holds a space but is one word in each row,
  // and it stays attached even in the last row, where the other options are detached. That row
  // also names the database as a lone word instead of through an option.
  const std::vector<std::vector<std::string>> spellings = {
      {"-h", "db.example", "-P", "3310", "-u", "ann", "-pse cret", "-D", "shop", "-o", "/x.mdb"},
      {"-hdb.example", "-P3310", "-uann", "-pse cret", "-Dshop", "-o/x.mdb"},
      {"--host=db.example", "--port=3310", "--user=ann", "--password=se cret", "--database=shop",
       "--output=/x.mdb"},
      {"--host", "db.example", "--port", "3310", "--user", "ann", "--password=se cret",
       "--output", "/x.mdb", "shop"},
  };
  for (const auto& words : spellings) {
    SCOPED_TRACE(::testing::PrintToString(words));
    const ParsedCommandLine parsed = Parse(words);
    // A parse error ends the whole test here, because the option checks below would only repeat
    // the failure.
    ASSERT_EQ(parsed.error, "");
    const CliOptions& o = parsed.options;
    EXPECT_EQ(o.host, "db.example");
    EXPECT_EQ(o.port, 3310u);
    EXPECT_EQ(o.user, "ann");
    EXPECT_EQ(o.password, "se cret");
    EXPECT_FALSE(o.prompt_password);
    EXPECT_EQ(o.database, "shop");
    EXPECT_EQ(o.output, "/x.mdb");
    // `given` is keyed by the long option name whichever spelling was used, so -h is counted under
    // "host" too. ApplyDefaultsFile later takes this record to know what the command line has
    // settled.
    EXPECT_EQ(parsed.given.count("host"), 1u);
    EXPECT_EQ(parsed.given.count("password"), 1u);
  }
}

// The bare option is tried before a plain word, before another option and as the last word. In the
// first case `shop` must become the database, not the password.
TEST(ParseCommandLineTest, BarePasswordOptionAsksAndNeverTakesTheNextWord) {
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"-p", "shop"}, {"--password", "-D", "shop"}, {"shop", "--password"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    const ParsedCommandLine parsed = Parse(words);
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options.prompt_password);
    // The password has no value at all, rather than an empty one, so asking for it stays distinct
    // from giving an empty password.
    EXPECT_FALSE(parsed.options.password.has_value());
    EXPECT_EQ(parsed.options.database, "shop");
    EXPECT_TRUE(parsed.password_spots.empty());
  }
  // Where an attached password sits, so it can be blanked in argv.
  const ParsedCommandLine attached = Parse({"-q", "-ptopsecret", "--password=other", "shop"});
  // The indexing below needs both entries. With the program name at 0 and -q at 1, -ptopsecret is
  // argument 2, and its password starts at offset 2, after "-p". In the long form it starts after
  // the equals sign.
  ASSERT_EQ(attached.password_spots.size(), 2u);
  EXPECT_EQ(attached.password_spots[0].arg, 2);
  EXPECT_EQ(attached.password_spots[0].offset, 2u);
  EXPECT_EQ(attached.password_spots[1].arg, 3);
  EXPECT_EQ(attached.password_spots[1].offset, std::strlen("--password="));
}

TEST(ParseCommandLineTest, DefaultsAndFlags) {
  const ParsedCommandLine plain = Parse({"shop"});
  EXPECT_EQ(plain.options.host, "localhost");
  // No port is filled in by the parser, unlike the host, so a reader of the options can tell that
  // none was named.
  EXPECT_FALSE(plain.options.port.has_value());
  EXPECT_EQ(plain.options.format, "2000");
  EXPECT_FALSE(plain.options.password.has_value());
  EXPECT_FALSE(plain.options.prompt_password);
  EXPECT_EQ(plain.options.schema, convert::SchemaMode::kClassic);

  const ParsedCommandLine flags =
      Parse({"--tables=a,b,,c", "--format", "2007", "--force", "--json", "-q", "-S", "/s", "x"});
  ASSERT_EQ(flags.error, "");
  // The empty piece between the two commas is dropped: "a,b,,c" gives three names, not four.
  EXPECT_EQ(flags.options.tables, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(flags.options.format, "2007");
  EXPECT_TRUE(flags.options.force && flags.options.json && flags.options.quiet);
  EXPECT_EQ(flags.options.socket, "/s");
  EXPECT_TRUE(Parse({"--help"}).options.help);
  EXPECT_TRUE(Parse({"--version"}).options.version);

  // Both the attached and the detached form are tried. In the last row the option is repeated, and
  // the later value, classic, wins over the earlier faithful.
  const struct {
    std::vector<std::string> words;
    convert::SchemaMode schema;
  } schemas[] = {
      {{"--schema=faithful", "x"}, convert::SchemaMode::kFaithful},
      {{"--schema", "faithful", "x"}, convert::SchemaMode::kFaithful},
      {{"--schema=faithful", "--schema=classic", "x"}, convert::SchemaMode::kClassic},
  };
  for (const auto& c : schemas) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const ParsedCommandLine parsed = Parse(c.words);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.schema, c.schema);
    EXPECT_EQ(parsed.options.database, "x");
  }
}

TEST(ParseCommandLineTest, UsageErrorsSayWhatIsWrong) {
  // The port rows cover both ends of the range and a word that only begins with digits: "33o6"
  // holds a letter, so it must be refused and not read as 33. An empty value (--schema=) and a
  // missing one (--schema) give different messages, and schema names are case-sensitive.
  const struct {
    std::vector<std::string> words;
    const char* says;
  } cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"-x"}, "unknown option -x"},
      {{"--port=0"}, "--port needs a number"},
      {{"-P", "99999"}, "--port needs a number"},
      {{"--port=33o6"}, "--port needs a number"},
      {{"--format=1997"}, "--format takes 2000, 2003 or 2007"},
      {{"--tables=,"}, "--tables needs at least one"},
      {{"--schema=Faithful"}, "--schema takes classic or faithful, not 'Faithful'"},
      {{"--schema="}, "--schema takes classic or faithful"},
      {{"--schema"}, "--schema needs a value"},
      {{"--user"}, "--user needs a value"},
      {{"-u"}, "-u needs a value"},
      {{"--force=yes"}, "--force takes no value"},
      {{"--read-timeout=0"}, "--read-timeout needs a number of seconds"},
      {{"--connect-timeout", "soon"}, "--connect-timeout needs a number of seconds"},
      {{"a", "b"}, "more than one database"},
      {{"-D", "a", "b"}, "two databases"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    // Only a fragment is matched, so the rest of the message can change without touching this
    // table.
    EXPECT_THAT(Parse(c.words).error, HasSubstr(c.says));
  }
}

// A word right after a bare -p or --password may be the password itself: it never shows up in
// an error (which --json repeats), while other words still do.
TEST(ParseCommandLineTest, WordAfterABarePasswordOptionIsNeverEchoed) {
  // In the first row `s3cret` stands where a database name could, and `shop` is then a second one,
  // so the error may only say that there are several. In the second row the -D name is harmless
  // and is still quoted.
  const struct {
    std::vector<std::string> words;
    const char* says;
  } cases[] = {
      {{"-p", "s3cret", "shop"}, "more than one database named"},
      {{"-u", "ann", "-p", "s3cret", "-D", "shop"}, "two databases named: 'shop'"},
      // After the long form the word is refused even alone: it is no database name.
      {{"--password", "s3cret"}, "the word after it (not shown) is not taken as the database"},
      {{"--password", "s3cret", "shop"}, "--password takes its value attached"},
      {{"-D", "shop", "--password", "s3cret"}, "--password takes its value attached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const ParsedCommandLine parsed = Parse(c.words);
    const std::string& error = parsed.error;
    EXPECT_THAT(error, HasSubstr(c.says));
    // Each of these errors also points to the attached form, which is how a password can be given
    // on the command line.
    EXPECT_THAT(error, HasSubstr("--password=TEXT"));
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    // The word must not survive as the database name either, because that value is used outside
    // the error text.
    EXPECT_NE(parsed.options.database, "s3cret");
  }
  // Words that cannot be a password are still named.
  EXPECT_THAT(Parse({"-p", "--json", "shop", "other"}).error, HasSubstr("'shop' and 'other'"));

  // End to end: the word reaches neither the JSON summary nor standard error.
  std::string out;
  std::string err;
  // RunWords goes through the real entry point, so this covers what the converter prints around
  // the parser's error as well as the error itself.
  EXPECT_EQ(RunWords({"rowvane-convert", "--json", "-u", "ann", "--password", "s3cret-word"},
                     &out, &err),
            kExitUsage);
  EXPECT_THAT(out, HasSubstr("\"usage\""));
  // The check above shows that a summary was written, so finding no trace of the word here means
  // it was left out, not that nothing was printed.
  EXPECT_EQ((out + err).find("s3cret-word"), std::string::npos) << out << err;
}

// Gives each test a file path of its own process and removes the file afterwards. The tests write
// their own contents, and since they run one after another within a process they can share the one
// name.
class DefaultsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (fs::temp_directory_path() / ("rowvane-cli-" + std::to_string(::getpid()) + ".cnf"))
                .string();
  }
  void TearDown() override { fs::remove(path_); }
  std::string path_;
};

TEST_F(DefaultsFileTest, ClientSectionFillsWhatTheCommandLineLeftOpen) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is read. Port 1111 and the users `server` and `nobody` sit in groups that must be
  // skipped. The character set line is a key the options have no field for, and it must not cause
  // an error.
  std::ofstream(path_) << "# a comment\n[mysqld]\nport=1111\nuser=server\n\n[client]\n"
                          "host = db.internal\nport=3312\nuser = 'reader'\n"
                          "password=\"p#ss\\\"word\"\nsocket=/run/db.sock\n; another\n"
                          "default_character_set=utf8mb4\n[mysql]\nuser=nobody\n";
  ParsedCommandLine parsed = Parse({"-u", "ann", "shop"});
  // A returned value means failure, so an empty result is success. `given` is passed along so that
  // options from the command line are left alone.
  ASSERT_FALSE(ApplyDefaultsFile(path_, parsed.given, parsed.options).has_value());
  const CliOptions& o = parsed.options;
  EXPECT_EQ(o.host, "db.internal");
  EXPECT_EQ(o.port, 3312u);
  EXPECT_EQ(o.user, "ann");  // the command line wins
  // Inside quotes the # does not start a comment, and the backslash before the inner quote is
  // removed.
  EXPECT_EQ(o.password, "p#ss\"word");
  EXPECT_EQ(o.socket, "/run/db.sock");
  EXPECT_EQ(o.database, "shop");

  // A bare -p asks even when the file holds a password.
  ParsedCommandLine asking = Parse({"-p", "shop"});
  ASSERT_FALSE(ApplyDefaultsFile(path_, asking.given, asking.options).has_value());
  // The file's password must not switch the question off, since -p was an explicit request.
  EXPECT_TRUE(asking.options.prompt_password);

  ParsedCommandLine missing = Parse({"shop"});
  // A file that cannot be found is reported to the caller, not treated as an empty one.
  EXPECT_TRUE(ApplyDefaultsFile(path_ + ".none", missing.given, missing.options).has_value());
}

// The groups the mariadb client reads for every client, and the file's permissions: one that
// every user may write is not to be trusted with where the login goes.
TEST_F(DefaultsFileTest, ClientServerGroupCountsAndWorldWritableFilesAreRecognised) {
  // Port 3313 comes first and 3314 replaces it, while port 1 belongs to a group that is not read.
  // The text after # is cut from the unquoted host and port, along with the spaces before it, but
  // is kept inside the quoted password.
  std::ofstream(path_) << "[client-server]\nhost=shared.internal  # the shared host\nport=3313\n"
                          "[server]\nport=1\n[client]\nport=3314 # later wins\n"
                          "password='a#b' # quoted: kept\n";
  // Sets the whole mode outright, so the umask of whoever runs the tests cannot decide the first
  // check below.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  ParsedCommandLine parsed = Parse({"shop"});
  ASSERT_FALSE(ApplyDefaultsFile(path_, parsed.given, parsed.options).has_value());
  EXPECT_EQ(parsed.options.host, "shared.internal");
  EXPECT_EQ(parsed.options.port, 3314u);  // the later group's line wins
  EXPECT_EQ(parsed.options.password, "a#b");
  EXPECT_FALSE(DefaultsFileIsWorldWritable(path_));
  fs::permissions(path_, fs::perms::others_write, fs::perm_options::add);
  EXPECT_TRUE(DefaultsFileIsWorldWritable(path_));
  fs::permissions(path_, fs::perms::others_write, fs::perm_options::remove);
  // The write bit for others is taken away first, so the group's bit is judged on its own.
  fs::permissions(path_, fs::perms::group_write, fs::perm_options::add);
  EXPECT_FALSE(DefaultsFileIsWorldWritable(path_));  // as the mariadb client judges it
}

// The converter itself: a world-writable file is left unread with a warning, so the database
// it names never counts; once only its owner may write it, the same file is used.
TEST_F(DefaultsFileTest, ConverterIgnoresAFileEveryoneMayWrite) {
  std::ofstream(path_) << "[client]\ndatabase=shop\nsocket=/nonexistent/rowvane.sock\n";
  // Builds its argument buffers afresh on each call, so a change the converter makes to argv in
  // the first run cannot carry over to the second.
  const auto run = [this](std::string* err_text) {
    std::string arg = "--defaults-file=" + path_;
    char program[] = "rowvane-convert";
    char* argv[] = {program, arg.data(), nullptr};
    std::ostringstream out, err;
    ConverterIo io(out, err);
    io.handle_signals = false;
    const int code = RunConverter(2, argv, io);
    *err_text = err.str();
    return code;
  };
  std::string err;
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
  // The exit status tells whether the file was read. Left unread, it supplies no database, and the
  // run ends as a usage error before any connection is tried.
  EXPECT_EQ(run(&err), kExitUsage);
  EXPECT_THAT(err, HasSubstr("can be changed by every user, so it is ignored"));
  EXPECT_THAT(err, HasSubstr("no database given"));

  // Only the mode changes; the contents stay the same. The run now knows its database and gets as
  // far as the socket, so it ends with the connection status instead.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(run(&err), kExitConnection);  // the file's socket does not exist
  EXPECT_EQ(err.find("ignored"), std::string::npos) << err;
}

// Whatever the server's names hold, nothing printed can steer the terminal: control
// characters and stray bytes become visible escapes; text of any script stays as it is.
TEST(EscapeForTerminalTest, ControlCharactersAndStrayBytesBecomeVisible) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // \x9B written directly before 31m would be read as one longer number. The nul case passes its
  // length, 5, because a plain C string would end at the nul.
  const struct {
    std::string text;
    bool keep_newlines;
    std::string shown;
  } cases[] = {
      {"plain name", false, "plain name"},
      {"t\x1b]0;owned\x07", false, "t\\x1B]0;owned\\x07"},
      {"\x1b[2J\x1b[H", false, "\\x1B[2J\\x1B[H"},
      {"a\rb\tc\x7f", false, "a\\x0Db\\x09c\\x7F"},
      {"line\nnext", false, "line\\x0Anext"},
      {"line\nnext", true, "line\nnext"},
      {"csi\xC2\x9B"
       "31m",
       false, "csi\\u009B31m"},  // U+009B, the one-byte CSI
      {"stray\x9B"
       "31m",
       false, "stray\\x9B31m"},        // not UTF-8 at all
      {"cut\xC3", false, "cut\\xC3"},  // a sequence cut short
      {"gr\xC3\xB6\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80",
       false,
       "gr\xC3\xB6\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80"},      // größe € 😀
      {"\xC2\xA0nbsp", false, "\xC2\xA0nbsp"},  // U+00A0 is printable
      {std::string("nul\0x", 5), false, "nul\\x00x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(EscapeForTerminal(c.text, c.keep_newlines), c.shown);
  }
}

TEST(DefaultDestinationTest, DesktopWhenThereIsOneElseHome) {
  const fs::path home = fs::temp_directory_path() / ("rowvane-home-" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left; an old Desktop folder there
  // would spoil the first expectation.
  fs::remove_all(home);
  fs::create_directories(home);
  const char* old_home = std::getenv("HOME");
  // The value is copied before HOME is changed, because the pointer from getenv may no longer hold
  // after setenv.
  const std::string saved = old_home != nullptr ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(DefaultDestination("shop", "2000"), home.string() + "/shop.mdb");
  // The folder appears between two calls, so the choice has to be made anew on each call and not
  // remembered. Formats 2000 and 2003 give .mdb, 2007 gives .accdb, and a space in the database
  // name is kept.
  fs::create_directory(home / "Desktop");
  EXPECT_EQ(DefaultDestination("my shop", "2003"), home.string() + "/Desktop/my shop.mdb");
  EXPECT_EQ(DefaultDestination("shop", "2007"), home.string() + "/Desktop/shop.accdb");
  ::setenv("HOME", saved.c_str(), 1);
  fs::remove_all(home);
}

// A report saved over the destination would overwrite the finished database: refused before
// anything else happens (no login is tried: the host below does not exist), in every spelling
// of the same file.
TEST(ReportFileTest, ReportNamingTheDestinationIsRefusedBeforeConverting) {
  const fs::path dir = fs::temp_directory_path() / ("rowvane-report-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  const std::string destination = (dir / "shop.mdb").string();
  // The known text lets the end of the test prove that no run touched the destination.
  std::ofstream(destination) << "a finished database";
  fs::create_symlink(dir / "shop.mdb", dir / "link.txt");
  // A hard link has a path of its own that resolves to nothing else, so comparing paths cannot
  // find it; the two names have to be recognised as the same file.
  fs::create_hard_link(dir / "shop.mdb", dir / "hard.txt");
  // Here the opposite holds: the target does not exist, so there is no file to compare, and the
  // link has to be followed to the path it names.
  fs::create_symlink(dir / "new.mdb", dir / "dangling.txt");  // the destination is still to come

  const struct {
    const char* what;
    std::string destination;
    std::string report;
    bool refused;
  } cases[] = {
      {"the same path", destination, destination, true},
      {"through another folder", destination, (dir / "sub" / ".." / "shop.mdb").string(), true},
      {"a symbolic link", destination, (dir / "link.txt").string(), true},
      {"a hard link", destination, (dir / "hard.txt").string(), true},
      {"a link to a destination not written yet", (dir / "new.mdb").string(),
       (dir / "dangling.txt").string(), true},
      {"a file of its own", destination, (dir / "report.txt").string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    std::string err;
    // Names under .invalid are reserved and never resolve, so a run that gets past the report
    // check ends with the connection status. The two statuses therefore show how far each run
    // came.
    const int code =
        RunWords({"rowvane-convert", "-h", "no-such-host.invalid", "-P", "3399", "--force", "-o",
                  c.destination, "--report=" + c.report, "shop"},
                 &out, &err);
    if (c.refused) {
      EXPECT_EQ(code, kExitUsage) << err;
      EXPECT_THAT(err, HasSubstr("--report names the destination file"));
    } else {
      // The control case: with a report path of its own the same command goes on to the login, so
      // the refusals above come from the path and not from the other options.
      EXPECT_EQ(code, kExitConnection) << err;
    }
  }
  std::ifstream in(destination);
  // Read after all the cases, including the one that went on to connect with --force: a failed
  // login must leave the existing file as it was.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a finished database");
  fs::remove_all(dir);
}

// The summary names the schema the job gave, and each table carries the faithful schema's
// relationships and notes beside the keys that were already there.
TEST(OutcomeJsonTest, NamesTheSchemaAndListsRelationshipsAndNotesPerTable) {
  convert::JobOutcome outcome;
  // An outcome that nobody has filled in reports the classic schema, the same default the command
  // line has.
  EXPECT_EQ(OutcomeJson(outcome)["schema"], "classic");

  outcome.schema = convert::SchemaMode::kFaithful;
  convert::TableReport& table = outcome.tables.emplace_back();
  table.table_name = "orders";
  // Both flags are set so that neither can be the reason why `complete` is false below.
  table.described = table.created = true;
  table.relationships_created = {"fk_customer: orders (customer_id) to customers (id)"};
  table.relationships_left_out = {"fk_stock: references table `stock`, which is not converted"};
  table.schema_notes = {"`at`: 2 zero dates written as NULL; created not required"};
  table.columns_made_long = {"`x` as Memo: why"};
  const nlohmann::json summary = OutcomeJson(outcome);
  EXPECT_EQ(summary["schema"], "faithful");
  // The table is indexed next, and indexing a const JSON array past its end is undefined, so a
  // wrong count must stop the test here.
  ASSERT_EQ(summary["tables"].size(), 1u);
  const nlohmann::json& t = summary["tables"][0];
  EXPECT_EQ(t["name"], "orders");
  // Whole arrays are compared, so the number of entries, their order and their exact text all
  // count.
  EXPECT_EQ(t["relationships_created"], nlohmann::json(table.relationships_created));
  EXPECT_EQ(t["relationships_left_out"], nlohmann::json(table.relationships_left_out));
  EXPECT_EQ(t["schema_notes"], nlohmann::json(table.schema_notes));
  EXPECT_EQ(t["columns_made_long"], nlohmann::json(table.columns_made_long));
  EXPECT_EQ(t["complete"], false);  // a relationship left out is a loss
}

TEST(ParseProgressCaptionTest, ReadsTableAndCount) {
  // A table name may itself hold a closing bracket: in "[a] b] 12345 rows" the name is "a] b", so
  // the first bracket cannot be taken as its end. An empty name is still a match, but a count that
  // is not a number is none.
  const struct {
    const char* caption;
    bool ok;
    const char* table;
    int64_t rows;
  } cases[] = {
      {"Converting Table: [orders] 0 rows converted...", true, "orders", 0},
      {"Converting Table: [a] b] 12345 rows converted...", true, "a] b", 12345},
      {"Converting Table: [] 7 rows converted...", true, "", 7},
      {"Rowvane", false, "", 0},
      {"Converting Table: [x] many rows converted...", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    std::string table;
    int64_t rows = -1;
    EXPECT_EQ(ParseProgressCaption(c.caption, &table, &rows), c.ok);
    // The outputs are checked only on success, so a caller should not rely on them after a false
    // result.
    if (c.ok) {
      EXPECT_EQ(table, c.table);
      EXPECT_EQ(rows, c.rows);
    }
  }
}

TEST(TerminalWindowTest, AnswersTheOverwriteQuestionFromForceOnce) {
  using convert::MessageAnswer;
  using convert::MessageButtons;
  using convert::MessageIcon;
  // The two windows differ only in the third argument, the force flag; the path does not exist in
  // either case.
  std::ostringstream err;
  TerminalWindow forced({{"a", true}}, "/nonexistent/x.mdb", true, ProgressStyle::kLines, false,
                        err);
  EXPECT_EQ(forced.ShowMessage("Are you sure you want to overwrite?", MessageIcon::kNone,
                               MessageButtons::kYesNo),
            MessageAnswer::kYes);
  // Force is used up by the first question. The same question asked again gets No, even from the
  // forced window.
  EXPECT_EQ(forced.ShowMessage("Are you sure you want to overwrite?", MessageIcon::kNone,
                               MessageButtons::kYesNo),
            MessageAnswer::kNo);

  TerminalWindow careful({{"a", true}}, "/nonexistent/x.mdb", false, ProgressStyle::kLines,
                         false, err);
  EXPECT_EQ(careful.ShowMessage("Are you sure you want to overwrite?", MessageIcon::kNone,
                                MessageButtons::kYesNo),
            MessageAnswer::kNo);
  // The refused question is recorded along with its answer, so it can be told afterwards why
  // nothing was overwritten.
  ASSERT_EQ(careful.messages().size(), 1u);
  EXPECT_TRUE(careful.messages()[0].question);
  EXPECT_FALSE(careful.messages()[0].answered_yes);
}

TEST(TerminalWindowTest, PlainProgressIsOneLinePerTableAndQuietKeepsOnlyProblems) {
  using convert::JobControl;
  using convert::MessageButtons;
  using convert::MessageIcon;
  std::ostringstream err;
  TerminalWindow window({{"a", true}, {"b", false}}, "/tmp/x.mdb", false, ProgressStyle::kLines,
                        false, err);
  // Unticked tables count here, so there are 2, while the progress range below covers only the one
  // that is ticked.
  EXPECT_EQ(window.TableCount(), 2);
  EXPECT_TRUE(window.IsTableChecked(0));
  EXPECT_EQ(window.ControlText(JobControl::kDestination), "/tmp/x.mdb");
  window.SetProgressRange(JobControl::kTablesBar, 0, 1);
  window.SetCaption("Converting Table: [a] 0 rows converted...");
  window.SetCaption("Converting Table: [a] 42 rows converted...");
  // The step closes the table's line, which takes its row count, 42, from the latest caption and
  // its "1/1" from the range.
  window.StepProgress(JobControl::kTablesBar);
  window.SetCaption("Rowvane");
  window.ShowMessage("MySQL to MS Access conversion completed successfully.",
                     MessageIcon::kInformation, MessageButtons::kOk);
  // The match stops at the bracket because the time that follows differs from run to run.
  EXPECT_THAT(err.str(), HasSubstr("[1/1] a: 42 rows read ("));
  EXPECT_THAT(err.str(), HasSubstr("completed successfully"));
  // Line style never returns to the start of a line, so its output also reads well in a log.
  EXPECT_EQ(err.str().find('\r'), std::string::npos);

  std::ostringstream quiet_err;
  TerminalWindow quiet({{"a", true}}, "/tmp/x.mdb", false, ProgressStyle::kNone, true, quiet_err);
  quiet.SetProgressRange(JobControl::kTablesBar, 0, 1);
  quiet.SetCaption("Converting Table: [a] 42 rows converted...");
  quiet.StepProgress(JobControl::kTablesBar);
  quiet.ShowMessage("MySQL to MS Access conversion completed successfully.",
                    MessageIcon::kInformation, MessageButtons::kOk);
  // Neither the finished table nor the success message may appear. The message below, which
  // reports a problem and has no information icon, still gets through.
  EXPECT_EQ(quiet_err.str(), "");
  quiet.ShowMessage("t table is not in expected format.", MessageIcon::kNone,
                    MessageButtons::kOk);
  EXPECT_THAT(quiet_err.str(), HasSubstr("t table is not in expected format."));
}

// The live line from the job's records: the table against its estimate with percent, pace and
// time left (estimates marked), the phase when no rows move, and the whole job.
TEST(TerminalProgressLineTest, ShowsTheTableAndTheJobLikeAPipeViewer) {
  using Phase = convert::JobProgress::Phase;
  convert::JobProgress p;
  p.table = "orders";
  p.table_number = 2;
  p.table_count = 3;
  p.table_rows_estimate = 1000;
  p.job_rows_estimate = 2000;
  convert::ProgressMeter meter;
  // A meter that has had no record yet gives an empty line, not an empty bar.
  EXPECT_EQ(TerminalProgressLine(meter), "");
  // Five records one second apart, with 100 more rows each, give the meter a steady pace. The last
  // has 400 of 1,000 table rows, so 600 remain at 100 a second: 6 s. The job stands at 900 of
  // 2,000, which is 45%, and its 1,100 remaining rows need 11 s. The bar follows the job: 45% of
  // 20 cells is 9.
  for (int s = 0; s <= 4; ++s) {
    p.phase = Phase::kCopying;
    p.table_rows = s * 100;
    p.job_rows = 500 + s * 100;
    p.table_elapsed = std::chrono::seconds(s);
    p.job_elapsed = std::chrono::seconds(5 + s);
    meter.Update(p);
  }
  EXPECT_EQ(TerminalProgressLine(meter),
            "[#########...........] 2/3 orders 40% 400/~1,000 rows, 100 rows/s, ~6 s left"
            " | all 45%, ~11 s left");

  const struct {
    Phase phase;
    bool stopped;
    int64_t rows;
    const char* says;
  } moments[] = {
      {Phase::kStarting, false, 0, "2/3 orders creating the table | all"},
      {Phase::kWritingIndexes, false, 1000, "2/3 orders 1,000 rows, writing indexes | all"},
      {Phase::kCopying, true, 400, "2/3 orders stopped after 400 rows | all"},
      {Phase::kRelationships, false, 1000, "] adding relationships | all"},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(m.says);
    // A new meter for each case keeps the pace of earlier records out of the line. The record `p`
    // still carries the job's figures from the loop above, and only the phase, the stop flag and
    // the table's rows change.
    convert::ProgressMeter one;
    p.phase = m.phase;
    p.stopped = m.stopped;
    p.table_rows = m.rows;
    one.Update(p);
    EXPECT_THAT(TerminalProgressLine(one), HasSubstr(m.says));
  }
  // Without estimates the bar counts the tables and the job its rows.
  p = convert::JobProgress();
  // The record was just reset, so it holds no estimates. Table 2 of 4 means one table is finished,
  // a quarter of the job, which fills 5 of the 20 cells. The row counts then stand without percent
  // or time left.
  p.phase = Phase::kCopying;
  p.table = "t";
  p.table_number = 2;
  p.table_count = 4;
  p.table_rows = 7;
  p.job_rows = 12;
  convert::ProgressMeter unknown;
  unknown.Update(p);
  EXPECT_EQ(TerminalProgressLine(unknown), "[#####...............] 2/4 t 7 rows | all 12 rows");
}

// With the job's records, each table gets one line when it is done, saying how it ended; the
// value rules' changes of a clean run are printed as escaped as everything else.
TEST(TerminalWindowTest, RecordsGiveOneLinePerTableAndTheValueChanges) {
  using Phase = convert::JobProgress::Phase;
  std::ostringstream err;
  TerminalWindow window({{"a", true}, {"b", true}}, "/tmp/x.mdb", false, ProgressStyle::kLines,
                        false, err);
  convert::JobProgress p;
  p.table_count = 2;
  // Every call changes and resends the same record. The elapsed times are never set, which is why
  // the expected lines can give "0.0 s" exactly.
  const auto send = [&](const std::string& table, int number, Phase phase, int64_t rows,
                        bool stopped) {
    p.table = table;
    p.table_number = number;
    p.phase = phase;
    p.table_rows = rows;
    p.stopped = stopped;
    window.ShowProgress(p);
  };
  send("a", 1, Phase::kStarting, 0, false);
  send("a", 1, Phase::kCopying, 1234, false);
  window.SetCaption("Converting Table: [a] 1234 rows converted...");  // the records tell more
  // Only this phase prints a line; the records before it leave no trace in line style.
  send("a", 1, Phase::kTableDone, 1234, false);
  send("b", 2, Phase::kCopying, 7, true);
  send("b", 2, Phase::kTableDone, 7, true);
  window.ShowValueChanges("t\x1b[2J: column c: 1 empty string written as NULL.\n");
  // The whole output is compared, so a line printed for the caption as well, or for a record in
  // another phase, would fail here.
  EXPECT_EQ(err.str(),
            "[1/2] a: 1,234 rows copied (0.0 s)\n"
            "[2/2] b: stopped after 7 rows (0.0 s)\n"
            "Changed by the value rules (nothing lost):\n"
            "t\\x1B[2J: column c: 1 empty string written as NULL.\n");

  std::ostringstream quiet_err;
  TerminalWindow quiet({{"a", true}}, "/tmp/x.mdb", false, ProgressStyle::kNone, true, quiet_err);
  // The record still says that table b is done. Clearing the stop flag makes it a clean finish,
  // about which a quiet window prints nothing.
  p.stopped = false;
  quiet.ShowProgress(p);
  quiet.ShowValueChanges("a: column c: 1 empty string written as NULL.\n");
  EXPECT_EQ(quiet_err.str(), "");
}

// A table name that carries terminal commands reaches the progress bar, the per-table line and
// the messages only as visible escapes; the window's own bar drawing is the only ESC written.
TEST(TerminalWindowTest, NamesNeverReachTheTerminalRaw) {
  using convert::JobControl;
  using convert::MessageButtons;
  using convert::MessageIcon;
  const std::string name = "t\x1b]0;owned\x07\x1b[2J";
  // Bar and line style write through different paths, so both get the same input: captions as well
  // as records, then value changes, a message and a report.
  for (ProgressStyle style : {ProgressStyle::kBar, ProgressStyle::kLines}) {
    std::ostringstream err;
    TerminalWindow window({{name, true}}, "/tmp/x.mdb", false, style, false, err);
    window.SetProgressRange(JobControl::kTablesBar, 0, 1);
    window.SetCaption("Converting Table: [" + name + "] 0 rows converted...");
    window.SetCaption("Converting Table: [" + name + "] 7 rows converted...");
    window.StepProgress(JobControl::kTablesBar);
    convert::JobProgress record;
    record.table = name;
    record.table_number = record.table_count = 1;
    for (auto phase : {convert::JobProgress::Phase::kCopying,
                       convert::JobProgress::Phase::kTableDone}) {
      record.phase = phase;
      window.ShowProgress(record);
    }
    window.ShowValueChanges(name + ": column c: 1 empty string written as NULL.");
    window.ShowMessage(name + " table is not in expected format.", MessageIcon::kNone,
                       MessageButtons::kOk);
    window.ShowReport("Stopped.\n- " + name + ": stopped", "details " + name,
                      MessageIcon::kWarning);
    std::string out = err.str();
    // Takes out the four characters the window itself writes to redraw its bar: carriage return,
    // ESC, [ and K. Any ESC left after this can only have come from the table name.
    for (size_t at = out.find("\r\x1b[K"); at != std::string::npos; at = out.find("\r\x1b[K")) {
      out.erase(at, 4);
    }
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    // Shows that the name was printed in its escaped form; without this the two checks above would
    // also pass on empty output.
    EXPECT_THAT(out, HasSubstr("t\\x1B]0;owned\\x07\\x1B[2J"));
    EXPECT_EQ(window.report_details(), "details " + name);  // kept exact for --report and --json
  }
}

}  // namespace
}  // namespace rowvane::cli
