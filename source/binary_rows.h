// BinaryRowReader: reads the rows of a SELECT by the server's binary protocol (a prepared
// statement whose rows stream into bound buffers), so no value is formatted as text on the
// server or parsed back here. Each row is handed out as typed values.
#ifndef ROWVANE_SOURCE_BINARY_ROWS_H_
#define ROWVANE_SOURCE_BINARY_ROWS_H_

#include <mysql.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace rowvane::source {

// A date, a date and time, or a time as the server holds it. Parts are as stored: a zero date is
// all zeros, and a time may be negative and past 24 hours (hour up to 838).
struct SourceDateTime {
  unsigned int year = 0;
  unsigned int month = 0;
  unsigned int day = 0;
  unsigned int hour = 0;
  unsigned int minute = 0;
  unsigned int second = 0;
  uint32_t microsecond = 0;  // 0..999999
  bool negative = false;     // a negative TIME
};

// One value of a row, by the kind of its column:
//   kNull      SQL NULL, in a column of any type
//   kSigned    TINYINT, SMALLINT, MEDIUMINT, INT, BIGINT                  (signed_value)
//   kUnsigned  the same UNSIGNED, and YEAR (0 for the zero year)          (unsigned_value)
//   kFloat     FLOAT, the single-precision value itself                    (float_value)
//   kDouble    DOUBLE                                                      (double_value)
//   kDecimal   DECIMAL, the server's exact digits: "-123.4500"             (bytes)
//   kDate      DATE; kDateTime DATETIME and TIMESTAMP; kTime TIME          (date_time)
//   kBit       BIT(n): the bits as a number and as the server's big-endian bytes
//              (unsigned_value, bytes)
//   kText      CHAR, VARCHAR, the TEXT types, ENUM, SET and JSON, in the connection's
//              character set (utf8mb4 for a SourceConnection): UTF-8 as the server sends it
//   kBytes     BINARY, VARBINARY, the BLOB types and geometry: every byte, zero bytes included
// `bytes` points into the reader's buffers and is valid until the next call of Next or Close.
struct SourceValue {
  enum class Kind : uint8_t {
    kNull, kSigned, kUnsigned, kFloat, kDouble, kDecimal, kDate, kDateTime, kTime, kBit, kText,
    kBytes
  };
  Kind kind = Kind::kNull;
  int64_t signed_value = 0;
  uint64_t unsigned_value = 0;
  float float_value = 0;
  double double_value = 0;
  SourceDateTime date_time;
  std::string_view bytes;
};

// The kind of the values BinaryRowReader gives for a result column `field` (kNull for a column
// of NULLs only); false for a type it does not read.
bool BinaryValueKind(const MYSQL_FIELD& field, SourceValue::Kind* kind);

// Reads one SELECT's rows unbuffered: the server sends them as they are fetched and nothing
// holds the whole result. One thread at a time. While it reads, the connection can run nothing
// else; Close (or the destructor) reads and drops what the server still sends, so the connection
// is ready for the next statement. Long values are read into a buffer that grows to the longest
// value met, the rest of a value beyond what the buffer held fetched straight to its place
// (mysql_stmt_fetch_column); a buffer grown past a megabyte is given back before the next row.
class BinaryRowReader {
 public:
  BinaryRowReader();
  ~BinaryRowReader();
  BinaryRowReader(const BinaryRowReader&) = delete;
  BinaryRowReader& operator=(const BinaryRowReader&) = delete;

  // Prepares `select` on `connection` (connected, with no result pending), runs it and binds
  // every column, without a cursor and without storing the result. Fails, reading nothing, with:
  //   kUnsupported  when the rows cannot be read this way and the caller should read them by the
  //                 text protocol: the server refuses to prepare the statement (it cannot, or
  //                 its limit of prepared statements is reached), or a column's type is one
  //                 this reader does not know;
  //   kInvalidArgument for a statement that returns no rows;
  //   kIoError      for any other refusal or failure, with the server's or library's message
  //                 (error_code() gives the library's number).
  // `accept`, when given, sees the result's columns once the statement is prepared and before
  // it runs; when it returns false, Start fails with kUnsupported, nothing run or read.
  using ColumnCheck = std::function<bool(std::span<const MYSQL_FIELD>)>;
  Status Start(MYSQL* connection, std::string_view select, const ColumnCheck& accept = nullptr);

  // The columns of the result, as the server describes them. Empty before Start.
  std::span<const MYSQL_FIELD> fields() const;

  // Reads the next row into values(): true when there is one, false at the end of the result
  // and on a failure (see status()). After false it returns false again.
  bool Next();
  // The current row's values, one per column of fields().
  std::span<const SourceValue> values() const;

  // OK, or why Start or Next failed (the server's or library's message; a statement the server
  // ended, a connection lost, a read that timed out). error_code() is the library's number of
  // that failure, 0 when there is none.
  const Status& status() const;
  unsigned int error_code() const;

  // Stops reading: what the server still sends is read and dropped, and the statement freed on
  // the server. Nothing is read afterwards. The destructor does it too.
  void Close();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rowvane::source

#endif  // ROWVANE_SOURCE_BINARY_ROWS_H_
