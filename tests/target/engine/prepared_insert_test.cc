// Prepared INSERTs against the literal INSERTs they render: the same rows sent both ways into
// copies of one file give the same outcome and message row by row, the same duplicate report,
// and files equal byte for byte, which the independent readers then check (jetcheck also
// modifies a copy). Also what Prepare refuses, and statements run outside their session.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "target/target_database.h"
#include "tests/support/index_checker.h"
#include "tests/support/readers.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

using rowvane::testing::CheckIndexes;
using rowvane::testing::CheckWithReaders;
using testing::ReadWholeFile;
using testing::ScratchDir;
// The orders table takes every column but its AutoNumber key and its defaulted status.
const char kOrdersInsert[] =
    "INSERT INTO [orders] ([code], [qty], [small], [amount], [ratio], [total], [price], [paid], "
    "[placed], [note], [raw], [blob], [guid], [customer]) VALUES "
    "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char kCustomersInsert[] = "INSERT INTO `customers` VALUES (?, ?)";

struct Row {
  const char* insert;  // kOrdersInsert or kCustomersInsert
  std::vector<BoundValue> values;
  StatusCode expected;
};

std::vector<BoundValue> Order(BoundValue code, BoundValue qty = BoundValue::Integer(1),
                              BoundValue customer = BoundValue::Integer(1)) {
  return {code,
          qty,
          BoundValue::Integer(7),
          BoundValue::Decimal("19.99"),
          BoundValue::Double(0.25),
          BoundValue::Double(1234.5),
          BoundValue::Decimal("12345", 2),
          BoundValue::Boolean(true),
          BoundValue::DateTime(DateTimeParts::DateAndTime(2024, 2, 29, 13, 5, 9, 123456, 3)),
          BoundValue::Text("a note"),
          BoundValue::Bytes("raw"),
          BoundValue::Bytes("blob"),
          BoundValue::Null(),
          customer};
}

std::vector<BoundValue> With(std::vector<BoundValue> values, size_t k, BoundValue value) {
  values[k] = value;
  return values;
}

class PreparedInserts : public ::testing::Test {
 protected:
  // Two copies of one file holding the tables, so both ways start from the same bytes.
  void SetUp() override {
    const std::string original = dir_.File("original.mdb");
    ASSERT_TRUE(CreateDatabaseFile(original).ok());
    TargetDatabase db;
    ASSERT_TRUE(db.Open(original).ok());
    for (const char* sql : {
             "CREATE TABLE [customers] ([id] LONG, [name] TEXT(20), PRIMARY KEY ([id]))",
             "INSERT INTO [customers] VALUES (1, 'Ann')",
             "CREATE TABLE [orders] ([id] COUNTER, [code] TEXT(8) NOT NULL, [qty] SHORT, "
             "[small] BYTE, [amount] CURRENCY, [ratio] SINGLE, [total] DOUBLE, "
             "[price] DECIMAL(7,2), [paid] YESNO, [placed] DATETIME, [note] MEMO, "
             "[raw] BINARY(4), [blob] LONGBINARY, [guid] GUID, [customer] LONG, "
             "[status] TEXT(10) DEFAULT 'open', PRIMARY KEY ([id]), UNIQUE ([code]), "
             "FOREIGN KEY ([customer]) REFERENCES [customers] ([id]))",
         }) {
      ASSERT_TRUE(db.Execute(sql).ok()) << sql;
    }
    ASSERT_TRUE(db.SetAllowZeroLength("orders", "code", false).ok());
    ASSERT_TRUE(db.Close().ok());
    prepared_path_ = dir_.File("prepared.mdb");
    literal_path_ = dir_.File("literal.mdb");
    std::filesystem::copy_file(original, prepared_path_);
    std::filesystem::copy_file(original, literal_path_);
  }

  // Sends every row both ways (deferred: as a bulk load does, with a flush every few rows and
  // the tables finished at the end) and compares each outcome.
  void SendBothWays(const std::vector<Row>& rows, bool deferred) {
    TargetDatabase prepared_db;
    TargetDatabase literal_db;
    ASSERT_TRUE(prepared_db.Open(prepared_path_).ok());
    ASSERT_TRUE(literal_db.Open(literal_path_).ok());
    Result<PreparedInsert> orders = prepared_db.Prepare(kOrdersInsert);
    Result<PreparedInsert> customers = prepared_db.Prepare(kCustomersInsert);
    ASSERT_TRUE(orders.ok()) << orders.status().ToString();
    ASSERT_TRUE(customers.ok()) << customers.status().ToString();
    int index = 0;
    for (const Row& row : rows) {
      PreparedInsert& insert = row.insert == kOrdersInsert ? *orders : *customers;
      const std::string literal = insert.Render(row.values);
      SCOPED_TRACE("row " + std::to_string(index++) + ": " + literal.substr(0, 200));
      const Status by_values = deferred ? prepared_db.ExecuteDeferred(insert, row.values)
                                        : prepared_db.Execute(insert, row.values);
      const Status by_text = deferred ? literal_db.ExecuteDeferred(literal) : literal_db.Execute(literal);
      EXPECT_EQ(by_values.code(), row.expected) << by_values.ToString();
      EXPECT_EQ(by_values.ToString(), by_text.ToString());
      const auto a = prepared_db.last_duplicate();
      const auto b = literal_db.last_duplicate();
      ASSERT_EQ(a.has_value(), b.has_value());
      if (a) {
        EXPECT_EQ(a->index, b->index);
        EXPECT_EQ(a->refused_key, b->refused_key);
        EXPECT_EQ(a->stored_key, b->stored_key);
      }
      if (deferred && index % 3 == 0) {
        ASSERT_TRUE(prepared_db.Flush().ok());
        ASSERT_TRUE(literal_db.Flush().ok());
      }
    }
    if (deferred) {
      for (const char* table : {"customers", "orders"}) {
        ASSERT_TRUE(prepared_db.FinishTable(table).ok());
        ASSERT_TRUE(literal_db.FinishTable(table).ok());
      }
    }
    ASSERT_TRUE(prepared_db.Close().ok());
    ASSERT_TRUE(literal_db.Close().ok());
  }

  ScratchDir dir_;
  std::string prepared_path_;
  std::string literal_path_;
};

// Every type bound as values and as texts, NULLs, and a refusal of every kind. `round` keeps the
// keys of one call apart from another's.
std::vector<Row> RowsOfEveryKind(int round, std::deque<std::string>& texts) {
  using B = BoundValue;
  const auto text = [&texts](std::string value) { return B::Text(texts.emplace_back(std::move(value))); };
  const auto code = [&](int n) { return text(std::to_string(round) + "-" + std::to_string(n)); };
  const int64_t customer = 10 * round;
  constexpr StatusCode kOk = StatusCode::kOk;
  constexpr StatusCode kConstraint = StatusCode::kConstraint;
  constexpr StatusCode kMismatch = StatusCode::kTypeMismatch;
  constexpr StatusCode kLimit = StatusCode::kLimitExceeded;
  return {
      {kCustomersInsert, {B::Integer(customer + 2), B::Text("Bo")}, kOk},
      {kCustomersInsert, {B::Integer(customer + 2), B::Text("Bo again")}, kConstraint},
      {kCustomersInsert, {text(std::to_string(customer + 3) + ".5"), B::Text("rounds up")}, kOk},
      {kOrdersInsert, Order(code(1)), kOk},
      {kOrdersInsert,
       {code(2), B::Null(), B::Null(), B::Null(), B::Null(), B::Null(), B::Null(),
        B::Boolean(false), B::Null(), B::Null(), B::Null(), B::Null(), B::Null(), B::Null()},
       kOk},
      {kOrdersInsert,
       {B::Integer(round * 1000 + 3), text(" 42 "), B::Decimal("255"), B::Double(-0.5).Quoted(),
        B::Double(1.0 / 3.0), B::Integer(-9007199254740993), B::Decimal("-5", 2),
        B::Integer(-1), B::DateTime(DateTimeParts::Time(23, 59, 59, 999999, 6)),
        text(std::string(100000, 'n')), B::Bytes(""), B::Bytes(std::string_view("\0\0", 2)),
        B::Bytes("0123456789abcdef"), B::Integer(customer + 4)},
       kOk},
      {kOrdersInsert,
       With(With(Order(code(4)), 8, B::DateTime(DateTimeParts::Date(1899, 12, 29))), 5,
            B::Text("1e3")),
       kOk},
      {kOrdersInsert, With(Order(code(5)), 7, B::Text("yes")), kOk},
      {kOrdersInsert, With(Order(code(6)), 12, B::Text("{01234567-89AB-CDEF-0123-456789ABCDEF}")),
       kOk},
      // Refused: keys, Required, Allow Zero Length, the relationship.
      {kOrdersInsert, Order(code(1)), kConstraint},
      {kOrdersInsert, Order(B::Null()), kConstraint},
      {kOrdersInsert, Order(B::Text("")), kConstraint},
      {kOrdersInsert, Order(code(7), B::Integer(1), B::Integer(99)), kConstraint},
      // Refused: values that do not fit their column.
      {kOrdersInsert, Order(code(7), B::Integer(40000)), kLimit},
      {kOrdersInsert, With(Order(code(7)), 2, B::Integer(-1)), kLimit},
      {kOrdersInsert, Order(B::Text("too long a code")), kLimit},
      {kOrdersInsert, With(Order(code(7)), 6, B::Decimal("100000")), kLimit},
      {kOrdersInsert, With(Order(code(7)), 10, B::Bytes("12345")), kLimit},
      {kOrdersInsert, With(Order(code(7)), 4, B::Double(1e39)), kLimit},
      {kOrdersInsert, With(Order(code(7)), 3, B::Unsigned(UINT64_MAX)), kLimit},
      // Refused: values that are not of their column's kind.
      {kOrdersInsert, Order(code(7), B::Text("many")), kMismatch},
      {kOrdersInsert, With(Order(code(7)), 8, B::DateTime(DateTimeParts::DateAndTime(2023, 2, 29, 0, 0, 0))), kMismatch},
      {kOrdersInsert, With(Order(code(7)), 8, B::DateTime(DateTimeParts::Time(24, 0, 0))),
       kMismatch},
      {kOrdersInsert, With(Order(code(7)), 8, B::DateTime(DateTimeParts::Date(99, 1, 1))), kMismatch},
      {kOrdersInsert, With(Order(code(7)), 5, B::Double(std::nan(""))), kMismatch},
      {kOrdersInsert, With(Order(code(7)), 9, B::Text(std::string_view("a\0b", 3))), kMismatch},
      {kOrdersInsert, With(Order(code(7)), 12, B::Bytes("short")), kMismatch},
      {kOrdersInsert, With(Order(code(7)), 1, B::Bytes("1")), kMismatch},
      {kOrdersInsert, With(Order(code(7)), 9, B::Text("\xFF")), StatusCode::kSyntaxError},
      // The session goes on after every refusal; the AutoNumber continues.
      {kOrdersInsert, Order(code(7)), kOk},
  };
}

TEST_F(PreparedInserts, RowsAndRefusalsAsTheirLiteralsAndTheSameFile) {
  std::deque<std::string> texts;
  SendBothWays(RowsOfEveryKind(1, texts), /*deferred=*/false);
  EXPECT_EQ(ReadWholeFile(prepared_path_), ReadWholeFile(literal_path_));
  // Again into the files as they are now, deferred and flushed as a bulk load writes.
  SendBothWays(RowsOfEveryKind(2, texts), /*deferred=*/true);
  EXPECT_EQ(ReadWholeFile(prepared_path_), ReadWholeFile(literal_path_));

  auto indexes = CheckIndexes(prepared_path_);
  EXPECT_TRUE(indexes.ok()) << indexes.Summary();
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
  for (const std::string& problem : CheckWithReaders(prepared_path_, {"customers", "orders"})) {
    ADD_FAILURE() << problem;
  }
}

TEST_F(PreparedInserts, PrepareRefusesAsTheStatementWouldAndRunsOnlyInItsSession) {
  TargetDatabase db;
  EXPECT_EQ(db.Prepare(kCustomersInsert).status().message(), "The database is not open.");
  ASSERT_TRUE(db.Open(prepared_path_).ok());
  // Each refusal is the one the same statement with values gets.
  for (const char* sql : {
           "INSERT INTO [nowhere] VALUES (?)",
           "INSERT INTO [customers] ([id], [nope]) VALUES (?, ?)",
           "INSERT INTO [customers] ([id], [ID]) VALUES (?, ?)",
           "INSERT INTO [customers] VALUES (?)",
           "INSERT INTO [customers] VALUES (?, ?",
       }) {
    SCOPED_TRACE(sql);
    Result<PreparedInsert> prepared = db.Prepare(sql);
    ASSERT_FALSE(prepared.ok());
    std::string with_values = sql;
    for (size_t at = with_values.find('?'); at != std::string::npos; at = with_values.find('?')) {
      with_values.replace(at, 1, "1");
    }
    EXPECT_EQ(prepared.status().ToString(), db.Execute(with_values).ToString());
  }
  EXPECT_EQ(db.Prepare("INSERT INTO [customers] VALUES (?, 'x')").status().code(),
            StatusCode::kUnsupported);
  EXPECT_EQ(db.Prepare("CREATE TABLE [x] ([a] LONG)").status().code(), StatusCode::kUnsupported);

  Result<PreparedInsert> insert = db.Prepare(kCustomersInsert);
  ASSERT_TRUE(insert.ok());
  EXPECT_EQ(insert->parameter_count(), 2u);
  const std::vector<BoundValue> one = {BoundValue::Integer(5)};
  EXPECT_EQ(db.Execute(*insert, one).code(), StatusCode::kInvalidArgument);
  const std::vector<BoundValue> row = {BoundValue::Integer(5), BoundValue::Text("Eve")};
  ASSERT_TRUE(db.Execute(*insert, row).ok());

  // Not in another session, nor in this one once it was closed and opened again.
  TargetDatabase other;
  ASSERT_TRUE(other.Open(literal_path_).ok());
  EXPECT_EQ(other.Execute(*insert, row).code(), StatusCode::kInvalidArgument);
  ASSERT_TRUE(db.Close().ok());
  EXPECT_EQ(db.Execute(*insert, row).message(), "The database is not open.");
  ASSERT_TRUE(db.Open(prepared_path_).ok());
  EXPECT_EQ(db.Execute(*insert, row).code(), StatusCode::kInvalidArgument);
  PreparedInsert nothing;
  EXPECT_EQ(db.Execute(nothing, {}).code(), StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace rowvane::target
