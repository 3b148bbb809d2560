// Status and Result: how every core library (target, source, convert) reports failure.
// A Status is a code, a message in our own words, and optional context (table, column, row, page).
// No exception crosses a library boundary; fallible functions return Status or Result<T>.
#ifndef ROWVANE_COMMON_STATUS_H_
#define ROWVANE_COMMON_STATUS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace rowvane {

enum class StatusCode : uint8_t {
  kOk = 0,
  kInvalidArgument,  // a caller passed something unusable (bad path, bad option)
  kSyntaxError,      // SQL text that does not parse
  kNotFound,         // unknown table, column, file or folder
  kAlreadyExists,    // duplicate table, index or file
  kConstraint,       // duplicate key, NULL in a key column
  kTypeMismatch,     // a literal that cannot be converted to its column's type
  kLimitExceeded,    // a format limit: columns, name length, row size, file size, value size
  kUnsupported,      // a structure or feature the engine does not handle
  kIoError,          // the operating system refused a read or write
  kCorruption,       // a file whose structures are inconsistent or not of the expected format
  kBusy,             // the file is locked by someone else
  kInternal,         // a broken invariant of our own
};

// Context a status may carry so a caller can say where it happened.
struct StatusContext {
  std::string table;
  std::string column;
  int64_t row = -1;    // 0-based row/statement number where known
  int64_t page = -1;   // page number where known
};

// An OK status is a single null pointer, so the many statuses of a busy path (one or more per
// row written) cost nothing to make, move or drop; a failure holds its code, message and context.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(StatusCode code, std::string message)
      : state_(code == StatusCode::kOk ? nullptr
                                       : new State{code, std::move(message), StatusContext{}}) {}
  Status(StatusCode code, std::string message, StatusContext context)
      : state_(code == StatusCode::kOk
                   ? nullptr
                   : new State{code, std::move(message), std::move(context)}) {}
  Status(const Status& other) : state_(other.state_ ? new State(*other.state_) : nullptr) {}
  Status(Status&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
  Status& operator=(const Status& other) {
    if (this != &other) {
      State* copy = other.state_ ? new State(*other.state_) : nullptr;
      delete state_;
      state_ = copy;
    }
    return *this;
  }
  Status& operator=(Status&& other) noexcept {
    if (this != &other) {
      delete state_;
      state_ = other.state_;
      other.state_ = nullptr;
    }
    return *this;
  }
  ~Status() { delete state_; }

  static Status Ok() { return Status(); }

  bool ok() const { return state_ == nullptr; }
  StatusCode code() const { return state_ ? state_->code : StatusCode::kOk; }
  const std::string& message() const { return state_ ? state_->message : Empty().message; }
  const StatusContext& context() const { return state_ ? state_->context : Empty().context; }

  // Returns a copy with the given context fields filled where they are still empty. An OK status
  // carries no context.
  Status WithTable(std::string table) const {
    Status s = *this;
    if (s.state_ && s.state_->context.table.empty()) s.state_->context.table = std::move(table);
    return s;
  }
  Status WithColumn(std::string column) const {
    Status s = *this;
    if (s.state_ && s.state_->context.column.empty()) s.state_->context.column = std::move(column);
    return s;
  }
  Status WithPage(int64_t page) const {
    Status s = *this;
    if (s.state_ && s.state_->context.page < 0) s.state_->context.page = page;
    return s;
  }

  // The message, followed by any context, for logs and tests.
  std::string ToString() const {
    if (ok()) return "OK";
    const StatusContext& c = state_->context;
    std::string out = state_->message;
    if (!c.table.empty()) out += " (table " + c.table + ")";
    if (!c.column.empty()) out += " (column " + c.column + ")";
    if (c.row >= 0) out += " (row " + std::to_string(c.row) + ")";
    if (c.page >= 0) out += " (page " + std::to_string(c.page) + ")";
    return out;
  }

 private:
  struct State {
    StatusCode code;
    std::string message;
    StatusContext context;
  };
  static const State& Empty() {
    static const State kEmpty{StatusCode::kOk, std::string(), StatusContext{}};
    return kEmpty;
  }

  State* state_ = nullptr;  // null: OK
};

// Holds either a value or a non-OK status.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status status) : data_(std::move(status)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(data_); }
  const Status& status() const {
    static const Status kOkStatus;
    return ok() ? kOkStatus : std::get<Status>(data_);
  }
  T& value() & { return std::get<T>(data_); }
  const T& value() const& { return std::get<T>(data_); }
  T&& value() && { return std::get<T>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Status> data_;
};

}  // namespace rowvane

#define ROWVANE_STATUS_CONCAT_INNER(a, b) a##b
#define ROWVANE_STATUS_CONCAT(a, b) ROWVANE_STATUS_CONCAT_INNER(a, b)

// Returns the status of `expr` from the enclosing function when it is not OK.
#define RETURN_IF_ERROR(expr)                         \
  do {                                                \
    ::rowvane::Status rowvane_status_ = (expr);       \
    if (!rowvane_status_.ok()) return rowvane_status_; \
  } while (0)

// Evaluates `rexpr` (a Result<T>); returns its status when it failed, else moves the value into `lhs`.
#define ASSIGN_OR_RETURN(lhs, rexpr) \
  ASSIGN_OR_RETURN_IMPL(ROWVANE_STATUS_CONCAT(rowvane_result_, __LINE__), lhs, rexpr)
#define ASSIGN_OR_RETURN_IMPL(tmp, lhs, rexpr) \
  auto tmp = (rexpr);                          \
  if (!tmp.ok()) return tmp.status();          \
  lhs = std::move(tmp).value()

#endif  // ROWVANE_COMMON_STATUS_H_
