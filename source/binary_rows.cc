// BinaryRowReader: one prepared statement, a bound buffer per column chosen by the column's type
// (the integer of its own width, the float or double, a MYSQL_TIME, or a byte buffer), and the
// values of each fetched row read out of those buffers.
#include "source/binary_rows.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace rowvane::source {
namespace {

// Byte buffers start at the column's declared length up to this, and grow for longer values.
constexpr size_t kInitialBufferBytes = 4096;
// A buffer grown beyond this for one long value is given back before the next row.
constexpr size_t kKeptBufferBytes = size_t{1} << 20;

// How a column's values arrive in its bound buffer.
enum class Reading : uint8_t { kNone, kInt8, kInt16, kInt32, kInt64, kFloat, kDouble, kTime, kBytes };

// What PlanColumn decides for one column: `kind` is what the caller sees, `reading` picks the
// buffer that Bind hands over and the way ReadValue decodes it, and `buffer_type` is the type the
// client library is asked to deliver.
struct ColumnPlan {
  SourceValue::Kind kind = SourceValue::Kind::kNull;
  Reading reading = Reading::kNone;
  enum_field_types buffer_type = MYSQL_TYPE_NULL;
};

// 63 is the number of MySQL's binary character set. It is what tells a BLOB from a TEXT, or a
// BINARY from a CHAR, since the type code is the same for both.
bool IsBinaryCharset(const MYSQL_FIELD& field) { return field.charsetnr == 63; }

// The reading of a column by its type; false for a type the reader does not know.
bool PlanColumn(const MYSQL_FIELD& field, ColumnPlan* plan) {
  using Kind = SourceValue::Kind;
  const bool is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
  const Kind integer = is_unsigned ? Kind::kUnsigned : Kind::kSigned;
  switch (field.type) {
    case MYSQL_TYPE_NULL:
      *plan = {Kind::kNull, Reading::kNone, MYSQL_TYPE_NULL};
      return true;
    case MYSQL_TYPE_TINY:
      *plan = {integer, Reading::kInt8, MYSQL_TYPE_TINY};
      return true;
    case MYSQL_TYPE_SHORT:
      *plan = {integer, Reading::kInt16, MYSQL_TYPE_SHORT};
      return true;
    // A YEAR is unsigned whatever its flags say, and travels as a two-byte integer.
    case MYSQL_TYPE_YEAR:
      *plan = {Kind::kUnsigned, Reading::kInt16, MYSQL_TYPE_SHORT};
      return true;
    // A three-byte MEDIUMINT is sent as four bytes in the binary protocol, so it shares the 32-bit
    // reading.
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
      *plan = {integer, Reading::kInt32, MYSQL_TYPE_LONG};
      return true;
    case MYSQL_TYPE_LONGLONG:
      *plan = {integer, Reading::kInt64, MYSQL_TYPE_LONGLONG};
      return true;
    case MYSQL_TYPE_FLOAT:
      *plan = {Kind::kFloat, Reading::kFloat, MYSQL_TYPE_FLOAT};
      return true;
    case MYSQL_TYPE_DOUBLE:
      *plan = {Kind::kDouble, Reading::kDouble, MYSQL_TYPE_DOUBLE};
      return true;
    case MYSQL_TYPE_DATE:
      *plan = {Kind::kDate, Reading::kTime, MYSQL_TYPE_DATE};
      return true;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      *plan = {Kind::kDateTime, Reading::kTime, MYSQL_TYPE_DATETIME};
      return true;
    case MYSQL_TYPE_TIME:
      *plan = {Kind::kTime, Reading::kTime, MYSQL_TYPE_TIME};
      return true;
    // Decimals arrive as their digits in text; taken as raw bytes, they lose no precision to a
    // double.
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      *plan = {Kind::kDecimal, Reading::kBytes, MYSQL_TYPE_BLOB};
      return true;
    case MYSQL_TYPE_BIT:
      *plan = {Kind::kBit, Reading::kBytes, MYSQL_TYPE_BLOB};
      return true;
    case MYSQL_TYPE_GEOMETRY:
      *plan = {Kind::kBytes, Reading::kBytes, MYSQL_TYPE_BLOB};
      return true;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
    case MYSQL_TYPE_JSON:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      *plan = {IsBinaryCharset(field) ? Kind::kBytes : Kind::kText, Reading::kBytes, MYSQL_TYPE_BLOB};
      return true;
    default:
      return false;
  }
}

// An integer of the column's own width from its bound buffer, as signed or unsigned.
template <typename Signed>
void ReadInteger(const unsigned char* buffer, bool is_unsigned, SourceValue& v) {
  Signed x;
  // Copied rather than read through a cast pointer, which would break the aliasing rules.
  std::memcpy(&x, buffer, sizeof x);
  if (is_unsigned) {
    // Made unsigned at its own width before it widens: the byte 0xFF is -1 as int8_t and becomes
    // 255. Widened directly, it would become 18446744073709551615.
    v.unsigned_value = static_cast<std::make_unsigned_t<Signed>>(x);
  } else {
    v.signed_value = x;
  }
}

// Server errors that say the statement cannot be prepared at all, so its rows must be read by
// the text protocol: "not supported in the prepared statement protocol" and "too many prepared
// statements".
constexpr unsigned int kUnsupportedByPreparedProtocol = 1295;
constexpr unsigned int kTooManyPreparedStatements = 1461;

}  // namespace

// Asks the same PlanColumn that Start uses, so both agree on which types can be read. `kind` is
// left untouched on false. A row's value may still be kNull instead of this kind.
bool BinaryValueKind(const MYSQL_FIELD& field, SourceValue::Kind* kind) {
  ColumnPlan plan;
  if (!PlanColumn(field, &plan)) return false;
  *kind = plan.kind;
  return true;
}

// Holds the statement and all memory the client library writes into. Start prepares, binds and
// executes; each Next fetches one row into `columns` and decodes it into `values`; Close releases
// the statement. `binds` holds raw pointers into `columns`, so that vector must not be resized or
// copied over once Bind has run. The connection is borrowed and never closed here.
class BinaryRowReader::Impl {
 public:
  ~Impl() { Close(); }

  Status Start(MYSQL* connection, std::string_view select, const BinaryRowReader::ColumnCheck& accept);
  bool Next();
  void Close();
  const Status& Fail(MYSQL_STMT* stmt, StatusCode code);

  struct Column {
    ColumnPlan plan;
    // The size Next shrinks `bytes` back to after a very long value.
    size_t initial_bytes = 0;
    std::vector<char> bytes;  // Reading::kBytes
    // Wide enough and aligned for the largest fixed-width value, a 64-bit integer or a double.
    alignas(8) unsigned char fixed[8] = {};
    MYSQL_TIME time{};
    // The value's full length as the library reports it, which may exceed the buffer; that is how
    // Next notices a value that was cut.
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
  };

  MYSQL* connection = nullptr;
  MYSQL_STMT* stmt = nullptr;
  // Belongs to the statement, so it is valid only until Close.
  const MYSQL_FIELD* fields = nullptr;
  size_t field_count = 0;
  std::vector<Column> columns;
  std::vector<MYSQL_BIND> binds;
  // The byte values are views into `columns`, good until the next call of Next, Start or Close.
  std::vector<SourceValue> values;
  // Set when an entry of `binds` changed after the library took its copy; Next then binds again
  // before it fetches.
  bool rebind = false;
  bool done = false;
  Status status;
  unsigned int error_code = 0;

 private:
  void Bind(size_t i);
  bool ReadLongValue(size_t i);
  void ReadValue(size_t i);
};

// Records the failure in `status` and `error_code`. The caller's `code` stands unless the server
// refused the statement for the prepared protocol, which becomes kUnsupported so that it can be
// told from a lost connection. The message is copied, so it outlives the statement.
const Status& BinaryRowReader::Impl::Fail(MYSQL_STMT* failed, StatusCode code) {
  error_code = mysql_stmt_errno(failed);
  if (error_code == kUnsupportedByPreparedProtocol || error_code == kTooManyPreparedStatements) {
    code = StatusCode::kUnsupported;
  }
  std::string message = mysql_stmt_error(failed);
  // A connection lost while rows stream may leave its words on the connection only.
  if (message.empty() && connection != nullptr) {
    message = mysql_error(connection);
    if (error_code == 0) error_code = mysql_errno(connection);
  }
  if (message.empty()) {
    message = "The server's rows stopped arriving (client error " + std::to_string(error_code) + ").";
  }
  status = Status(code, message);
  return status;
}

// Describes column i's buffer in `binds`. It must run again whenever `bytes` is reallocated, and
// the library learns of the change only through mysql_stmt_bind_result.
void BinaryRowReader::Impl::Bind(size_t i) {
  Column& c = columns[i];
  MYSQL_BIND& b = binds[i];
  std::memset(&b, 0, sizeof b);
  b.buffer_type = c.plan.buffer_type;
  b.is_unsigned = c.plan.kind == SourceValue::Kind::kUnsigned;
  b.length = &c.length;
  b.is_null = &c.is_null;
  b.error = &c.error;
  switch (c.plan.reading) {
    case Reading::kNone:
      break;
    case Reading::kTime:
      b.buffer = &c.time;
      b.buffer_length = sizeof c.time;
      break;
    case Reading::kBytes:
      b.buffer = c.bytes.data();
      b.buffer_length = c.bytes.size();
      break;
    default:
      b.buffer = c.fixed;
      b.buffer_length = sizeof c.fixed;
      break;
  }
}

// On failure this returns with the statement still open; BinaryRowReader::Start closes it.
Status BinaryRowReader::Impl::Start(MYSQL* connection, std::string_view select,
                                    const BinaryRowReader::ColumnCheck& accept) {
  // An earlier statement may have unread rows, and the connection takes no new command until they
  // are gone.
  Close();
  status = Status::Ok();
  error_code = 0;
  done = false;
  this->connection = connection;
  stmt = mysql_stmt_init(connection);
  if (stmt == nullptr) {
    error_code = mysql_errno(connection);
    status = Status(StatusCode::kIoError, "The client library could not make a statement.");
    return status;
  }
  // Streamed: no cursor on the server, nothing stored here, no pass over the rows for lengths.
  const unsigned long no_cursor = CURSOR_TYPE_NO_CURSOR;
  // The library reads each attribute through a pointer to its own type, so this one must be a
  // my_bool and the cursor type an unsigned long.
  const my_bool no_max_length = 0;
  if (mysql_stmt_attr_set(stmt, STMT_ATTR_CURSOR_TYPE, &no_cursor) != 0 ||
      mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &no_max_length) != 0) {
    return Fail(stmt, StatusCode::kIoError);
  }
  if (mysql_stmt_prepare(stmt, select.data(), static_cast<unsigned long>(select.size())) != 0) {
    return Fail(stmt, StatusCode::kIoError);
  }
  field_count = mysql_stmt_field_count(stmt);
  // Checked before execution, so a statement such as an UPDATE is refused without having run.
  if (field_count == 0) {
    status = Status(StatusCode::kInvalidArgument, "The statement returns no rows.");
    return status;
  }
  fields = mariadb_stmt_fetch_fields(stmt);
  columns.assign(field_count, Column{});
  for (size_t i = 0; i < field_count; ++i) {
    if (!PlanColumn(fields[i], &columns[i].plan)) {
      status = Status(StatusCode::kUnsupported,
                      "The column " + std::string(fields[i].name, fields[i].name_length) +
                          " has a type (" + std::to_string(fields[i].type) +
                          ") the binary protocol reader does not know.");
      return status;
    }
    if (columns[i].plan.reading == Reading::kBytes) {
      // A declared length of 40 gives 40 bytes and one of 65535 gives 4096. The minimum of 1 keeps
      // the buffer pointer non-null for a declared length of 0.
      columns[i].initial_bytes = std::clamp<size_t>(fields[i].length, 1, kInitialBufferBytes);
      columns[i].bytes.resize(columns[i].initial_bytes);
    }
  }
  // Asked before execution, so a refusal leaves no rows to drain. An empty `accept` takes every
  // column.
  if (accept && !accept(std::span<const MYSQL_FIELD>(fields, field_count))) {
    status = Status(StatusCode::kUnsupported, "The caller cannot take these columns' values.");
    return status;
  }
  binds.assign(field_count, MYSQL_BIND{});
  for (size_t i = 0; i < field_count; ++i) Bind(i);
  values.assign(field_count, SourceValue{});
  // From here the rows occupy the connection until they are read to the end or Close discards
  // them.
  if (mysql_stmt_execute(stmt) != 0) return Fail(stmt, StatusCode::kIoError);
  if (mysql_stmt_bind_result(stmt, binds.data()) != 0) return Fail(stmt, StatusCode::kIoError);
  return Status::Ok();
}

// Fetches the rest of a value longer than its buffer; c.length must exceed the buffer's size. With
// 4096 bytes held and a length of 10000, the buffer grows to 10000 and the 5904 missing bytes are
// read from offset 4096. This works only while the row is current, before the next
// mysql_stmt_fetch.
bool BinaryRowReader::Impl::ReadLongValue(size_t i) {
  Column& c = columns[i];
  const size_t have = c.bytes.size();
  // Only what the buffer held is copied on growing; the rest goes straight to its place.
  c.bytes.resize(c.length);
  MYSQL_BIND piece;
  std::memset(&piece, 0, sizeof piece);
  unsigned long piece_length = 0;
  my_bool piece_null = 0;
  my_bool piece_error = 0;
  piece.buffer_type = c.plan.buffer_type;
  piece.buffer = c.bytes.data() + have;
  piece.buffer_length = c.length - have;
  piece.length = &piece_length;
  piece.is_null = &piece_null;
  piece.error = &piece_error;
  // Growing may have moved the buffer, leaving the library's copy of the bind with a dead pointer.
  // The fetch below uses `piece` instead, so binding again can wait for Next.
  Bind(i);
  rebind = true;
  if (mysql_stmt_fetch_column(stmt, &piece, static_cast<unsigned int>(i), have) != 0) {
    Fail(stmt, StatusCode::kIoError);
    return false;
  }
  return true;
}

// Decodes column i of the current row. A long value must be completed by ReadLongValue first,
// because the view made here spans all of c.length.
void BinaryRowReader::Impl::ReadValue(size_t i) {
  using Kind = SourceValue::Kind;
  Column& c = columns[i];
  SourceValue& v = values[i];
  // Only `kind` is set for NULL; the other members may keep an earlier row's data, so readers must
  // look at `kind` first.
  if (c.is_null || c.plan.kind == Kind::kNull) {
    v.kind = Kind::kNull;
    return;
  }
  v.kind = c.plan.kind;
  const bool is_unsigned = c.plan.kind == Kind::kUnsigned;
  switch (c.plan.reading) {
    case Reading::kInt8:
      ReadInteger<int8_t>(c.fixed, is_unsigned, v);
      break;
    case Reading::kInt16:
      ReadInteger<int16_t>(c.fixed, is_unsigned, v);
      break;
    case Reading::kInt32:
      ReadInteger<int32_t>(c.fixed, is_unsigned, v);
      break;
    case Reading::kInt64:
      ReadInteger<int64_t>(c.fixed, is_unsigned, v);
      break;
    case Reading::kFloat:
      std::memcpy(&v.float_value, c.fixed, sizeof v.float_value);
      break;
    case Reading::kDouble:
      std::memcpy(&v.double_value, c.fixed, sizeof v.double_value);
      break;
    case Reading::kTime:
      v.date_time.year = c.time.year;
      v.date_time.month = c.time.month;
      v.date_time.day = c.time.day;
      v.date_time.hour = c.time.hour;
      v.date_time.minute = c.time.minute;
      v.date_time.second = c.time.second;
      v.date_time.microsecond = static_cast<uint32_t>(c.time.second_part);
      v.date_time.negative = c.time.neg != 0;
      break;
    case Reading::kBytes:
      // Sized by the value's length, since the buffer is often larger and keeps leftover bytes of
      // earlier rows.
      v.bytes = std::string_view(c.bytes.data(), c.length);
      if (c.plan.kind == Kind::kBit) {
        uint64_t bits = 0;
        // Most significant byte first: the bytes 02 01 give 2 * 256 + 1 = 513. Without the cast, a
        // byte such as 0x80 could be sign-extended and set all higher bits. A BIT has at most 64
        // bits, so nothing is shifted out.
        for (char byte : v.bytes) bits = (bits << 8) | static_cast<unsigned char>(byte);
        v.unsigned_value = bits;
      }
      break;
    case Reading::kNone:
      break;
  }
}

// Returns true with `values` filled for one row. False means the end or a failure, which only
// `status` tells apart; once either is reached, later calls return false without touching the
// server.
bool BinaryRowReader::Impl::Next() {
  if (stmt == nullptr || done) return false;
  // A buffer a long value grew is not kept for every later row.
  for (size_t i = 0; i < field_count; ++i) {
    Column& c = columns[i];
    if (c.bytes.size() > kKeptBufferBytes) {
      // Swapped with a new vector because resizing down would keep the memory. It waits until this
      // call because the previous row's values may still point into the old buffer.
      std::vector<char>(c.initial_bytes).swap(c.bytes);
      Bind(i);
      rebind = true;
    }
  }
  if (rebind) {
    rebind = false;
    if (mysql_stmt_bind_result(stmt, binds.data()) != 0) {
      done = true;
      Fail(stmt, StatusCode::kIoError);
      return false;
    }
  }
  const int fetched = mysql_stmt_fetch(stmt);
  if (fetched == MYSQL_NO_DATA) {
    done = true;
    return false;
  }
  // Truncation is no failure: the row has arrived, and the loop below completes the values that
  // were too long.
  if (fetched != 0 && fetched != MYSQL_DATA_TRUNCATED) {
    done = true;
    Fail(stmt, StatusCode::kIoError);
    return false;
  }
  for (size_t i = 0; i < field_count; ++i) {
    Column& c = columns[i];
    // NULL is tested before the length, which means nothing for a NULL value.
    if (c.plan.reading == Reading::kBytes && !c.is_null && c.length > c.bytes.size() &&
        !ReadLongValue(i)) {
      done = true;
      return false;
    }
    ReadValue(i);
  }
  return true;
}

// May be called repeatedly. `status` and `error_code` are left alone, so the outcome can still be
// read afterwards.
void BinaryRowReader::Impl::Close() {
  if (stmt == nullptr) return;
  // Reads what the server still sends, so the connection can run the next statement.
  (void)mysql_stmt_free_result(stmt);
  (void)mysql_stmt_close(stmt);
  stmt = nullptr;
  fields = nullptr;
  // A count of zero also makes the public fields() and values() empty, so neither exposes released
  // data.
  field_count = 0;
  done = true;
}

BinaryRowReader::BinaryRowReader() : impl_(std::make_unique<Impl>()) {}
BinaryRowReader::~BinaryRowReader() = default;

Status BinaryRowReader::Start(MYSQL* connection, std::string_view select,
                              const ColumnCheck& accept) {
  Status started = impl_->Start(connection, select, accept);
  // Frees the connection for another statement, such as reading the same table as text. Close
  // keeps the recorded error for status() and error_code().
  if (!started.ok()) impl_->Close();
  return started;
}

std::span<const MYSQL_FIELD> BinaryRowReader::fields() const {
  return {impl_->fields, impl_->field_count};
}

bool BinaryRowReader::Next() { return impl_->Next(); }

std::span<const SourceValue> BinaryRowReader::values() const {
  // Counted by field_count rather than the vector's size, because Close does not clear `values`.
  return {impl_->values.data(), impl_->field_count};
}

const Status& BinaryRowReader::status() const { return impl_->status; }
unsigned int BinaryRowReader::error_code() const { return impl_->error_code; }
void BinaryRowReader::Close() { impl_->Close(); }

}  // namespace rowvane::source
