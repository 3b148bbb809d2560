// rowvane-convert end to end against a live MariaDB: a small shop database converted and read
// back by mdbtools and mdb-reader, the exit status of each kind of failure, losses named in the
// report and the JSON, a clean stop on SIGINT, the password prompt and the defaults file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/live_server.h"
#include "tests/support/readers.h"

namespace rowvane::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// A default-constructed result stands for a run that never began: its exit_code of -1 equals none
// of the statuses, 0 to 5, that the tests expect, so such a run cannot pass for a successful one.
struct RunResult {
  int exit_code = -1;  // -1: killed or not started
  std::string out;
  std::string err;
};

// Runs rowvane-convert in a session of its own (no controlling terminal, so a password prompt
// reads standard input). `on_err` sees standard error as it grows and may signal the child.
RunResult RunConvert(const std::vector<std::string>& args, const std::string& input = "",
               const std::map<std::string, std::string>& env = {},
               const std::function<void(pid_t, const std::string&)>& on_err = {}) {
  // Each pipe has one end for the child and one for the parent. After the fork the parent closes
  // its copies of the child's ends. Without that, reading the child's output would never come to
  // end of file, because the parent itself would still hold the write ends open.
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // Descriptors 0 to 2 are now copies, so all six originals can go. The one that matters most is
    // in_pipe[1]: a child holding the write end of its own standard input would wait for ever for
    // the end of that input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      ::close(fd);
    }
    // The last argument, 1, lets a value given here replace an inherited one, as the HOME of the
    // default destination test must.
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    // execv wants pointers to non-const char but does not change the strings. They belong to
    // `args`, which outlives the call.
    std::vector<char*> argv{const_cast<char*>(ROWVANE_CONVERT_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    ::execv(ROWVANE_CONVERT_PATH, argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  (void)!::write(in_pipe[1], input.data(), input.size());
  ::close(in_pipe[1]);
  RunResult run;
  // Both streams are watched together. Reading one to its end before the other could hang: the
  // child would block on a full pipe that nobody empties, and the stream being read would never
  // end.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buffer[4096];
  // The loop ends when both streams have reached end of file, not when the child exits, so output
  // still waiting in a pipe at exit is collected too.
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a stream closed with nothing left to read may report
      // only a hang-up, and the read below then returns 0 and retires it.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips entries with a negative descriptor, so the array keeps its two slots, and
        // index 0 still means standard output and 1 standard error.
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
      // The callback gets all of standard error so far, not just the new piece, so it can find
      // text that was split over two reads. It is called again at each growth, so one that must
      // act once has to remember that it did.
      if (i == 1 && on_err) on_err(pid, run.err);
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal gives -1, so a test that expects status 5 after SIGINT also proves that the
  // program caught the signal and exited by itself. A failed execv shows up as 127.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Parses the whole of standard output, so one stray progress line there fails the test. With
// exceptions off, bad input gives a discarded value, which is reported together with the text that
// caused it.
json ParseJson(const RunResult& run) {
  json parsed = json::parse(run.out, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(parsed.is_discarded()) << "stdout is not JSON: " << run.out;
  return parsed;
}

// Adds to the live server fixture a temporary folder for output files. A test creates its source
// tables through connection_, runs the converter as a separate process with its own login, and
// then reads the file in dir_ back with outside tools.
class ConvertCliLiveTest : public testing::LiveServerTest {
 protected:
  void SetUp() override {
    testing::LiveServerTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function. Without this
    // check the code below would go on to use a connection that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string why;
    // GTEST_SKIP returns from SetUp here, while dir_ is still empty.
    if (!testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
    dir_ = fs::temp_directory_path() / ("rowvane-cli-" + testing::UniqueName());
    fs::create_directories(dir_);
    // Makes the scratch database current for this connection, so the unqualified table names in
    // the tests' SQL land there. The converter is told the database by name instead.
    ASSERT_TRUE(connection_.Execute("USE " + testing::QuoteIdentifier(db())));
  }
  void TearDown() override {
    // googletest calls TearDown even after a skipped or failed SetUp, and dir_ is empty if SetUp
    // stopped before setting it.
    if (!dir_.empty()) fs::remove_all(dir_);
    testing::LiveServerTest::TearDown();
  }

  const std::string& db() const { return scratch_->name(); }
  std::string Out(const std::string& name) const { return (dir_ / name).string(); }

  // The login options for the test server, the password attached.
  std::vector<std::string> Login() const {
    // The order is relied on elsewhere: the password is element 6, and the wrong-password case
    // overwrites that element by its index.
    return {"-h", address_.host, "-P", std::to_string(address_.port), "-u", address_.user,
            "--password=" + address_.password};
  }
  // The login comes first and `more` follows in its own order, so a test can put the database name
  // last, after its options.
  std::vector<std::string> Args(std::vector<std::string> more) const {
    std::vector<std::string> args = Login();
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // A small shop: text with quotes and non-Latin letters, NULLs, dates, decimals, keys, a
  // plain index, and a view that is not converted unless named.
  void MakeShop() {
    // Two kinds of escaping meet here. A C++ hex escape takes in every hex digit after it, so the
    // letter e following \x91 is itself written \x65. The title with four backslashes reaches the
    // server with two, which SQL reads as one, so the stored value is Tea\pot. The orders rows
    // come from MariaDB's sequence tables: seq_1_to_50 yields the numbers 1 to 50.
    ASSERT_TRUE(connection_.Execute(
        "CREATE TABLE customers (id INT PRIMARY KEY AUTO_INCREMENT, name VARCHAR(60) NOT NULL "
        "UNIQUE, city VARCHAR(40) NULL, born DATE NULL, balance DECIMAL(10,2));"
        "INSERT INTO customers VALUES (1,'Ann O''Brien','Z\xC3\xBCrich','1980-02-29',12.50),"
        "(2,'Zo\xC3\xAB \xC4\x90or\xC4\x91\x65vi\xC4\x87',NULL,NULL,-3.25),"
        "(3,'\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x99','Hong Kong','1940-11-27',0.00);"
        "CREATE TABLE orders (id INT PRIMARY KEY, customer_id INT, placed DATETIME, total "
        "DOUBLE, note TEXT, KEY idx_customer (customer_id));"
        "INSERT INTO orders SELECT seq, 1 + seq % 3, '2024-01-01 10:00:00' + INTERVAL seq HOUR,"
        " seq * 1.5, CONCAT('note ', seq) FROM seq_1_to_50;"
        "CREATE TABLE products (sku CHAR(8) PRIMARY KEY, title VARCHAR(100), price "
        "DECIMAL(8,2));"
        "INSERT INTO products VALUES ('A-1','Kettle',19.99),('B-2','Mug \"Big\"',4.50),"
        "('C-3',NULL,0.10),('D-4','Tea\\\\pot',12.00);"
        "CREATE VIEW rich AS SELECT name FROM customers WHERE balance > 0"));
  }

  fs::path dir_;
};

// Checks one conversion from three sides: the exit status and messages, the JSON summary, and the
// values in the file as mdbtools and mdb-reader each return them.
TEST_F(ConvertCliLiveTest, ShopDatabaseArrivesAndEveryReaderAgrees) {
  MakeShop();
  const std::string out = Out("shop.mdb");
  const RunResult run = RunConvert(Args({"--json", "-o", out, db()}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The password is on the command line, so this covers any echo of the arguments in either
  // stream. It needs a test account with a non-empty password, since an empty string is found in
  // every text.
  EXPECT_THAT(run.out + run.err, Not(HasSubstr(address_.password)));

  const json summary = ParseJson(run);
  EXPECT_EQ(summary["status"], "complete");
  EXPECT_EQ(summary["exit_code"], 0);
  EXPECT_EQ(summary["success"], true);
  EXPECT_EQ(summary["tables_created"], 3);
  // Three customers, 50 orders and 4 products, 57 rows in all; the view adds none.
  EXPECT_EQ(summary["rows_copied"], 3 + 50 + 4);
  ASSERT_EQ(summary["tables"].size(), 3u);
  EXPECT_EQ(summary["schema"], "classic");  // without --schema
  EXPECT_EQ(summary["tables"][0]["name"], "customers");  // the server's order
  for (const json& t : summary["tables"]) {
    EXPECT_TRUE(t["complete"].get<bool>()) << t.dump();
    // The keys must be there, holding empty arrays, even when there is nothing to tell.
    for (const char* key : {"relationships_created", "relationships_left_out", "schema_notes"}) {
      EXPECT_EQ(t[key], json::array()) << key;
    }
  }
  // The view left out by default is named, with how to include it.
  EXPECT_EQ(summary["views_skipped"], json::array({"rich"}));
  EXPECT_THAT(run.err, HasSubstr("completed successfully"));
  EXPECT_THAT(run.err, HasSubstr("View not converted: rich (views are left out unless named "
                                 "with --tables)."));

  EXPECT_THAT(testing::CheckWithReaders(out, {"customers", "orders", "products"}),
              ::testing::IsEmpty());
  EXPECT_EQ(testing::MdbCount(out, "orders"), 50);

  // Values, by both readers: names with quotes and non-Latin letters, NULL, keys.
  const std::set<std::string> names = {"Ann O'Brien",
                                       "Zo\xC3\xAB \xC4\x90or\xC4\x91\x65vi\xC4\x87",
                                       "\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x99"};
  const testing::ExportResult exported = testing::MdbExport(out, "customers");
  // The export starts with a header row, so three customers make four rows and the loop below
  // begins at 1.
  ASSERT_EQ(exported.rows.size(), 4u);
  std::set<std::string> exported_names;
  for (size_t r = 1; r < exported.rows.size(); ++r) {
    exported_names.insert(exported.rows[r].at(1));
    // Customer 2 has no city. The export writes NULL as \N, which keeps it apart from an empty
    // string.
    if (exported.rows[r].at(0) == "2") {
      EXPECT_EQ(exported.rows[r].at(2), "\\N");
    }
  }
  EXPECT_EQ(exported_names, names);

  const json dump = testing::MdbReaderDump(out, {"customers", "products"});
  // Fatal, because the lookups below need the "data" part of a successful dump.
  ASSERT_FALSE(dump.contains("error")) << dump.dump();
  std::set<std::string> reader_names;
  for (const json& row : dump["data"]["customers"]["rows"]) {
    reader_names.insert(row[1].get<std::string>());
  }
  EXPECT_EQ(reader_names, names);
  std::set<std::string> titles;
  for (const json& row : dump["data"]["products"]["rows"]) {
    // Product C-3 has no title, and get<std::string>() would throw on a JSON null.
    titles.insert(row[1].is_null() ? "NULL" : row[1].get<std::string>());
  }
  EXPECT_EQ(titles, (std::set<std::string>{"Kettle", "Mug \"Big\"", "NULL", "Tea\\pot"}));
}

// A value as the source's text form writes it, from mdb-reader's JSON: dates without the "T"
// and the milliseconds, decimals without trailing zeros, Yes/No as 1 or 0.
std::string SourceText(const json& value) {
  // Null, Boolean and integer values are settled first. A string is then taken as it is, because
  // dump() would put quotes round it; dump() is left for fractional numbers, so 4.5 becomes "4.5".
  if (value.is_null()) return "NULL";
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  // Recognises a timestamp by its shape: "2020-01-02T03:04:05.000Z" has 24 characters, a T at
  // index 10 and a Z at the end. Characters 0 to 9 and 11 to 18 give "2020-01-02 03:04:05".
  if (text.size() == 24 && text[10] == 'T' && text.back() == 'Z') {
    return text.substr(0, 10) + " " + text.substr(11, 8);
  }
  return text;
}

// Decimal text without trailing zeros after its point ("12.50" -> "12.5", "0.00" -> "0").
std::string TrimDecimal(std::string text) {
  // Text without a point is returned whole, so "100" keeps its zeros, and so is text with any
  // other character, such as an e-mail address. Past this check a point is present and stops the
  // removal of zeros: "100.00" becomes "100." and then "100".
  if (text.find('.') == std::string::npos || text.find_first_not_of("-0123456789.") !=
                                                 std::string::npos) {
    return text;
  }
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// Converts five linked tables with the faithful schema, checks the foreign keys in the summary and
// again through Jackcess, then compares every row with the source as text.
TEST_F(ConvertCliLiveTest, FaithfulShopKeepsEveryValueAndEveryRelationship) {
  // Parent tables are created and filled before the tables that refer to them, or the server would
  // refuse the foreign keys. The rows include edge values: a NULL and an empty e-mail address, the
  // largest SMALLINT UNSIGNED (65535), and a NULL note in every fifth order.
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE customers (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(60) NOT NULL,"
      " email VARCHAR(120) UNIQUE, created DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
      " vip BIT(1) NOT NULL DEFAULT b'0') COMMENT 'people who buy';"
      "CREATE TABLE products (sku CHAR(8) PRIMARY KEY, title VARCHAR(100) NOT NULL DEFAULT '',"
      " price DECIMAL(10,2) NOT NULL, stock SMALLINT UNSIGNED NOT NULL DEFAULT 0);"
      "CREATE TABLE orders (id BIGINT AUTO_INCREMENT PRIMARY KEY, customer_id INT NOT NULL,"
      " placed DATETIME NOT NULL, note TEXT,"
      " CONSTRAINT fk_orders_customer FOREIGN KEY (customer_id) REFERENCES customers (id)"
      " ON DELETE CASCADE);"
      "CREATE TABLE order_lines (order_id BIGINT NOT NULL, line TINYINT UNSIGNED NOT NULL,"
      " sku CHAR(8) NOT NULL, qty INT NOT NULL, price DECIMAL(10,2) NOT NULL,"
      " PRIMARY KEY (order_id, line),"
      " CONSTRAINT fk_lines_order FOREIGN KEY (order_id) REFERENCES orders (id)"
      " ON DELETE CASCADE,"
      " CONSTRAINT fk_lines_product FOREIGN KEY (sku) REFERENCES products (sku)"
      " ON UPDATE CASCADE);"
      "CREATE TABLE employees (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(60) NOT NULL,"
      " manager_id INT NULL, CONSTRAINT fk_manager FOREIGN KEY (manager_id)"
      " REFERENCES employees (id) ON DELETE SET NULL);"
      "INSERT INTO customers VALUES (1, 'Ann O''Brien', 'ann@example.org', '2020-01-02 03:04:05',"
      " b'1'), (2, 'Zo\xC3\xAB', NULL, '2021-06-30 23:59:59', b'0'),"
      " (3, '\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x99', '', '1999-12-31 00:00:00', b'0');"
      "INSERT INTO products VALUES ('A-1', 'Kettle', 19.99, 5), ('B-2', 'Mug \"Big\"', 4.50, 0),"
      " ('C-3', '', 0.10, 65535);"
      "INSERT INTO orders (customer_id, placed, note) SELECT 1 + seq % 3,"
      " '2024-01-01 10:00:00' + INTERVAL seq HOUR, IF(seq % 5 = 0, NULL, CONCAT('note ', seq))"
      " FROM seq_1_to_40;"
      "INSERT INTO order_lines SELECT o.id, l.seq, ELT(1 + (o.id + l.seq) % 3, 'A-1', 'B-2',"
      " 'C-3'), l.seq * 2, 1.25 * l.seq FROM orders o JOIN seq_1_to_3 l;"
      "INSERT INTO employees VALUES (1, 'Boss', NULL), (2, 'Mid', 1), (3, 'New', 2)"));
  const std::string out = Out("shop_faithful.accdb");
  const RunResult run = RunConvert(Args({"--json", "--schema=faithful", "-o", out, db()}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json summary = ParseJson(run);
  EXPECT_EQ(summary["schema"], "faithful");
  EXPECT_EQ(summary["success"], true) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Schema: faithful"));
  // Keyed by name so that the checks do not depend on the order of the tables. A table missing
  // from the summary yields a null value here, whose size of 0 fails the counts below.
  std::map<std::string, json> tables;
  for (const json& t : summary["tables"]) tables[t["name"].get<std::string>()] = t;
  // A relationship is counted at the table that holds the foreign key, so order_lines has two, and
  // customers and products, which are only referred to, have none.
  EXPECT_EQ(tables["orders"]["relationships_created"].size(), 1u);
  EXPECT_EQ(tables["order_lines"]["relationships_created"].size(), 2u);
  EXPECT_EQ(tables["employees"]["relationships_created"].size(), 1u);
  for (const auto& [name, t] : tables) {
    EXPECT_EQ(t["relationships_left_out"].size(), 0u) << name << ": " << t.dump();
  }
  const std::vector<std::string> names = {"customers", "employees", "order_lines", "orders",
                                          "products"};
  // Jackcess validates every index and reads every relationship. Its write pass is left out
  // here: deleting an order cascades to the order's lines, which Jackcess does, but its count
  // of the rows to expect afterwards leaves the cascaded ones out.
  const testing::CommandResult check = testing::JetCheck(out, /*write=*/false);
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  // Adjacent literals join, so these eight pieces are four lines; a comma ends each. A line reads
  // parent[key] -> child[column], followed by the rule for deletes or updates.
  for (const char* line : {"fk_orders_customer: customers[id] -> orders[customer_id] (enforced)"
                           " cascade-deletes",
                           "fk_lines_order: orders[id] -> order_lines[order_id] (enforced)"
                           " cascade-deletes",
                           "fk_lines_product: products[sku] -> order_lines[sku] (enforced)"
                           " cascade-updates",
                           "fk_manager: employees[id] -> employees[manager_id] (enforced)"
                           " null-on-delete"}) {
    EXPECT_THAT(check.out, HasSubstr(line));
  }
  EXPECT_EQ(testing::MdbTables(out), names);
  // Each of the 40 orders is joined with the numbers 1 to 3, giving 120 lines.
  EXPECT_EQ(testing::MdbCount(out, "order_lines"), 120);

  // Every value equal to the source's, table by table, in key order.
  const std::map<std::string, std::string> selects = {
      {"customers", "SELECT id, name, email, created, vip + 0 FROM customers ORDER BY id"},
      {"products", "SELECT sku, title, price, stock FROM products ORDER BY sku"},
      {"orders", "SELECT id, customer_id, placed, note FROM orders ORDER BY id"},
      {"order_lines", "SELECT * FROM order_lines ORDER BY order_id, line"},
      {"employees", "SELECT * FROM employees ORDER BY id"}};
  const json dump = testing::MdbReaderDump(out, names);
  ASSERT_FALSE(dump.contains("error")) << dump.dump();
  // Both sides turn a row into one string, so the columns of each SELECT must stand in the order
  // of the table's own. For product B-2 the source's "4.50" and the reader's 4.5 both give
  // |B-2|Mug "Big"|4.5|0. Adding 0 to vip makes the server send the bit as a digit instead of a
  // raw byte.
  for (const auto& [table, select] : selects) {
    SCOPED_TRACE(table);
    std::vector<std::string> expected;
    for (const testing::LiveRow& row : connection_.Query(select)) {
      std::string line;
      // A NULL becomes the word NULL and an empty string stays empty, so an empty e-mail address
      // that arrived as NULL would fail the comparison.
      for (const auto& value : row) line += "|" + (value ? TrimDecimal(*value) : "NULL");
      expected.push_back(line);
    }
    std::vector<std::string> arrived;
    for (const json& row : dump["data"][table]["rows"]) {
      std::string line;
      for (const json& value : row) line += "|" + TrimDecimal(SourceText(value));
      arrived.push_back(line);
    }
    // Sorting the strings makes the reader's row order irrelevant. The source side needs it as
    // well, since as text "|10" comes before "|2" although the query ordered by number.
    std::sort(arrived.begin(), arrived.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(arrived, expected);
  }
}

TEST_F(ConvertCliLiveTest, EachKindOfFailureHasItsExitStatus) {
  ASSERT_TRUE(connection_.Execute("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1)"));
  std::ofstream(Out("exists.mdb")) << "someone's file";
  std::ofstream(Out("locked.mdb")) << "held";
  // The lock belongs to this open file, so the converter, opening the file for itself, meets it as
  // it would another program's. It has to be held until all the cases have run.
  const int held = ::open(Out("locked.mdb").c_str(), O_RDWR);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  testing::ScratchDatabase empty(connection_, "empty");
  std::vector<std::string> wrong_password = Args({"-o", Out("a.mdb"), db()});
  // The wrong password ends with the real one, so the check that no output contains the password
  // also catches an echo of this one.
  wrong_password[6] = "--password=not-" + address_.password;

  // The statuses form groups: 2 for a command line or source that gives nothing to convert, 3 for
  // a server or database that cannot be reached, 4 for a destination that cannot be written.
  // Success, losses and a stop (0, 1 and 5) have tests of their own.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  } cases[] = {
      {"unknown option", Args({"--frobnicate", db()}), 2, "unknown option"},
      {"no database", Args({"-o", Out("a.mdb")}), 2, "no database given"},
      {"bad format", Args({"--format=97", db()}), 2, "--format takes"},
      {"unknown table", Args({"--tables=t,nope", "-o", Out("a.mdb"), db()}), 2,
       "no table named nope"},
      {"empty database", Args({"-o", Out("a.mdb"), empty.name()}), 2, "Database is empty."},
      {"wrong password", wrong_password, 3, "cannot log in"},
      {"nothing listening",
       {"-h", "127.0.0.1", "-P", "1", "-u", "x", "--password=y", "-o", Out("a.mdb"), db()}, 3,
       "cannot log in to 127.0.0.1:1"},
      {"unknown database", Args({"-o", Out("a.mdb"), db() + "_none"}), 3, "cannot use database"},
      {"existing file", Args({"-o", Out("exists.mdb"), db()}), 4, "use --force"},
      {"missing folder", Args({"-o", Out("none/a.mdb"), db()}), 4,
       "Please select valid MS Access Database."},
      {"file in use", Args({"--force", "-o", Out("locked.mdb"), db()}), 4,
       "is in use with another application"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    // Even a run that fails on its arguments must print a JSON summary, so --json goes in front of
    // them all, the unknown option included.
    args.insert(args.begin(), "--json");
    const RunResult run = RunConvert(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.says));
    const json summary = ParseJson(run);
    // The fallback of -1 matches no case, so a summary without the key fails.
    EXPECT_EQ(summary.value("exit_code", -1), c.exit_code);
    EXPECT_THAT(run.out + run.err, Not(HasSubstr(address_.password)));
  }
  ::close(held);
  // Most of the cases name a.mdb as their output, and none may leave even an empty file behind.
  EXPECT_FALSE(fs::exists(Out("a.mdb")));
  std::ifstream kept(Out("exists.mdb"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone's file");

  // --force replaces the file, and the result is a database again.
  const RunResult forced = RunConvert(Args({"-q", "--force", "-o", Out("exists.mdb"), db()}));
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(forced.err, "");
  EXPECT_EQ(testing::MdbCount(Out("exists.mdb"), "t"), 1);
}

TEST_F(ConvertCliLiveTest, LossesExitOneAndAreNamed) {
  // 260 columns are more than an Access table can hold; the other table arrives whole.
  std::string wide = "CREATE TABLE wide (id INT PRIMARY KEY";
  // The id and these 259 make 260 columns. They allow NULL, so the INSERT needs to give only the
  // id.
  for (int i = 0; i < 259; ++i) wide += ", c" + std::to_string(i) + " TINYINT";
  ASSERT_TRUE(connection_.Execute(wide + "); INSERT INTO wide (id) VALUES (1),(2);"
                                         "CREATE TABLE fine (id INT PRIMARY KEY);"
                                         "INSERT INTO fine VALUES (7)"));
  const std::string out = Out("losses.mdb");
  const RunResult run = RunConvert(Args({"--json", "--report", Out("report.txt"), "-o", out, db()}));
  ASSERT_EQ(run.exit_code, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("not everything arrived"));
  EXPECT_THAT(run.err, HasSubstr("wide: not created"));
  EXPECT_THAT(run.err, Not(HasSubstr("completed successfully")));

  const json summary = ParseJson(run);
  EXPECT_EQ(summary["status"], "losses");
  EXPECT_EQ(summary["success"], false);
  ASSERT_EQ(summary["tables"].size(), 2u);
  // "fine" sorts before "wide", hence the indexes 0 and 1.
  const json& fine = summary["tables"][0];  // the server lists names in order
  const json& lost = summary["tables"][1];
  EXPECT_EQ(lost["name"], "wide");
  EXPECT_EQ(lost["created"], false);
  EXPECT_EQ(lost["create_error"], "it has 260 columns, and an Access table holds at most 255");
  EXPECT_EQ(fine["complete"], true);
  // The report goes into the JSON as well as into the file that --report names.
  EXPECT_THAT(summary["report"].get<std::string>(), HasSubstr("Table wide"));

  std::ifstream report_file(Out("report.txt"));
  const std::string report(std::istreambuf_iterator<char>(report_file), {});
  EXPECT_THAT(report, HasSubstr("Table wide\n  not created"));
  EXPECT_THAT(report, HasSubstr("Table fine\n  created; rows read 1, copied 1"));
  EXPECT_THAT(testing::CheckWithReaders(out, {"fine"}), ::testing::IsEmpty());
}

TEST_F(ConvertCliLiveTest, ValueRuleChangesAreReportedButAreNoLoss) {
  // Setting sql_mode to this one value drops the session's other modes, among them those that
  // would refuse the zero date in the first row.
  ASSERT_TRUE(connection_.Execute(
      "SET SESSION sql_mode = 'ALLOW_INVALID_DATES';"
      "CREATE TABLE people (id INT PRIMARY KEY, note VARCHAR(10), born DATE, flag BIT(1));"
      "INSERT INTO people VALUES (1, '', '0000-00-00', NULL), (2, 'x', '2001-02-03', b'1')"));
  const std::string out = Out("changes.mdb");
  const RunResult run = RunConvert(Args({"--json", "--report", Out("report.txt"), "-o", out, db()}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("completed successfully"));
  EXPECT_THAT(run.err, HasSubstr("Changed by the value rules (nothing lost):\n"
                                 "people: column note: 1 empty string written as NULL."));

  const json summary = ParseJson(run);
  EXPECT_EQ(summary["success"], true);
  const json& changes = summary["tables"][0]["value_changes"];
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  // The value is the object {"note": 1}, a column name with its number of changed values.
  EXPECT_EQ(changes["empty_to_null"], (json{{"note", 1}}));
  EXPECT_EQ(changes["zero_date_to_time"], (json{{"born", 1}}));
  EXPECT_EQ(changes["bit_null_to_zero"], (json{{"flag", 1}}));
  EXPECT_EQ(changes["cut"], json::object());

  std::ifstream report_file(Out("report.txt"));
  const std::string report(std::istreambuf_iterator<char>(report_file), {});
  EXPECT_THAT(report, HasSubstr("  changed by the value rules (nothing lost):\n"
                                "    column note: 1 empty string written as NULL.\n"
                                "    column born: 1 zero date written as the time 00:00:00.\n"
                                "    column flag: 1 NULL BIT(1) value written as 0.\n"));
  EXPECT_THAT(testing::CheckWithReaders(out, {"people"}), ::testing::IsEmpty());
  const json dump = testing::MdbReaderDump(out, {"people"});
  // All three rules show in row 1: the empty note is null, the zero date is midnight on
  // 1899-12-30, the day Access counts as zero, and the NULL flag comes back as the text "0".
  EXPECT_EQ(dump["data"]["people"]["rows"][0],
            json::parse(R"([1, null, "1899-12-30T00:00:00.000Z", "0"])"));
}

TEST_F(ConvertCliLiveTest, RenamedTablesAndColumnsArriveAndAreNoted) {
  // The dot gives way to an underscore in the file, so `a.b` claims the name a_b and the real a_b
  // has to move to a_b_2. The columns x.y and x_y clash in the same way inside the second table.
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE `a.b` (id INT PRIMARY KEY); INSERT INTO `a.b` VALUES (1);"
      "CREATE TABLE a_b (`x.y` INT, x_y INT, UNIQUE KEY (x_y)); INSERT INTO a_b VALUES (2, 3)"));
  const std::string out = Out("renamed.mdb");
  const RunResult run =
      RunConvert(Args({"--json", "--report", Out("report.txt"), "-o", out, db()}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("completed successfully"));
  EXPECT_THAT(run.err, HasSubstr("a_b: created as `a_b_2`"));

  const json summary = ParseJson(run);
  EXPECT_EQ(summary["success"], true);
  ASSERT_EQ(summary["tables"].size(), 2u);
  const json& second = summary["tables"][1];
  EXPECT_EQ(second["access_name"], "a_b_2");
  EXPECT_THAT(second["table_renamed"].get<std::string>(), HasSubstr("taken by table `a.b`"));
  EXPECT_EQ(second["columns_renamed"],
            json::array({"`x_y` as `X_Y_2`: the name `X_Y` is taken by column `x.y`"}));
  EXPECT_EQ(second["columns_made_long"], json::array());

  std::ifstream report_file(Out("report.txt"));
  const std::string report(std::istreambuf_iterator<char>(report_file), {});
  EXPECT_THAT(report, HasSubstr("Table a_b\n  created; rows read 1, copied 1, not copied 0\n"
                                "  complete\n  note: created as `a_b_2`"));
  EXPECT_THAT(testing::CheckWithReaders(out, {"a_b", "a_b_2"}), ::testing::IsEmpty());
  const json dump = testing::MdbReaderDump(out, {"a_b", "a_b_2"});
  ASSERT_FALSE(dump.contains("error")) << dump.dump();
  // Checks the contents as well as the names: a_b must hold the row of `a.b`, and a_b_2 that of
  // the source's a_b. Rows written to the wrong table would show here.
  EXPECT_EQ(dump["data"]["a_b"]["rows"], json::array({json::array({1})}));
  EXPECT_EQ(dump["data"]["a_b_2"]["rows"], json::array({json::array({2, 3})}));

  // Notes are no losses: --quiet says nothing about them.
  const RunResult quiet = RunConvert(Args({"-q", "--force", "-o", out, db()}));
  EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

TEST_F(ConvertCliLiveTest, InterruptStopsCleanlyAndTheFileStaysValid) {
  ASSERT_TRUE(connection_.Execute(
      "CREATE TABLE a_first (id INT PRIMARY KEY); INSERT INTO a_first VALUES (1),(2);"
      "CREATE TABLE b_big (id INT PRIMARY KEY, label VARCHAR(20));"
      "INSERT INTO b_big SELECT seq, CONCAT('row ', seq) FROM seq_1_to_400000;"
      "CREATE TABLE c_after (id INT PRIMARY KEY); INSERT INTO c_after VALUES (1)"));
  const std::string out = Out("stopped.mdb");
  bool sent = false;
  const RunResult run = RunConvert(Args({"--json", "-o", out, db()}), "", {},
                             [&](pid_t pid, const std::string& err) {
                               // The signal is meant to land while b_big is being copied, so it
                               // waits 200 ms after the progress line of the first table. b_big
                               // must stay large enough to outlast that wait, or the checks for a
                               // partial copy fail.
                               if (!sent && err.find("[1/3] a_first") != std::string::npos) {
                                 ::usleep(200 * 1000);
                                 ::kill(pid, SIGINT);
                                 sent = true;
                               }
                             });
  // If the progress line changed its wording the signal would never go out, and the run would
  // finish normally; this names the cause before the status check does.
  ASSERT_TRUE(sent) << run.err;
  ASSERT_EQ(run.exit_code, 5) << run.err;
  EXPECT_THAT(run.err, HasSubstr("stopped"));
  const json summary = ParseJson(run);
  EXPECT_EQ(summary["status"], "stopped");
  EXPECT_EQ(summary["stopped"], true);
  ASSERT_EQ(summary["tables"].size(), 3u);
  const int64_t big_rows = summary["tables"][1]["rows_inserted"].get<int64_t>();
  EXPECT_LT(big_rows, 400000);
  EXPECT_EQ(summary["tables"][2]["created"], true);  // later tables are still created, empty
  EXPECT_EQ(summary["tables"][2]["rows_inserted"], 0);

  EXPECT_THAT(testing::CheckWithReaders(out, {"a_first", "b_big", "c_after"}),
              ::testing::IsEmpty());
  // The file must hold exactly the number of rows the summary claims, so rows in progress at the
  // stop may be neither counted without being written nor written without being counted.
  EXPECT_EQ(testing::MdbCount(out, "b_big"), big_rows);
}

TEST_F(ConvertCliLiveTest, PromptDefaultsFileAndDefaultDestination) {
  ASSERT_TRUE(connection_.Execute("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1)"));
  // -p alone reads the password (here from standard input, there being no terminal).
  const RunResult prompted = RunConvert({"-h", address_.host, "-P", std::to_string(address_.port), "-u",
                                   address_.user, "-p", "-o", Out("prompted.mdb"), db()},
                                  address_.password + "\n");
  EXPECT_EQ(prompted.exit_code, 0) << prompted.err;
  EXPECT_THAT(prompted.err, HasSubstr("Enter password: "));
  EXPECT_THAT(prompted.out + prompted.err, Not(HasSubstr(address_.password)));

  // The [client] section gives the login; without -o the file goes to the Desktop folder.
  const std::string cnf = Out("my.cnf");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // converter starts. The quotes keep a # in the password from starting a comment.
  std::ofstream(cnf) << "[client]\nhost=" << address_.host << "\nport=" << address_.port
                     << "\nuser=" << address_.user << "\npassword=\"" << address_.password
                     << "\"\n";
  // With HOME pointing into dir_, the default destination falls inside the folder that TearDown
  // removes, not on the real Desktop.
  fs::create_directories(dir_ / "home" / "Desktop");
  const RunResult from_file = RunConvert({"--defaults-file=" + cnf, "--format=2007", db()}, "",
                                   {{"HOME", (dir_ / "home").string()}});
  EXPECT_EQ(from_file.exit_code, 0) << from_file.err;
  // The file is named after the database, and --format=2007 gives it the .accdb ending.
  const std::string expected = (dir_ / "home" / "Desktop" / (db() + ".accdb")).string();
  EXPECT_EQ(testing::MdbCount(expected, "t"), 1);

  // The password never reaches the file.
  std::ifstream in(expected, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(bytes.find(address_.password), std::string::npos);
}

}  // namespace
}  // namespace rowvane::cli
