// AutoNumber state of one table: which column the engine numbers and the last number handed
// out, which the table definition keeps (TDEF offset 20) so every engine continues after it.
#ifndef ROWVANE_TARGET_AUTONUMBER_H_
#define ROWVANE_TARGET_AUTONUMBER_H_

#include <cstdint>

#include "common/status.h"
#include "target/table_def.h"
#include "target/value.h"

namespace rowvane::target {

// Numbers count up by one from the last value stored; explicit values are taken as given and
// raise the last value when larger, so a later generated number never repeats a stored one.
// The file keeps only the last value: a table with another increment would lose it.
class AutoNumber {
 public:
  AutoNumber() = default;
  // `column`: index into TableDef::columns of the Long column flagged AutoNumber (-1: none);
  // `last`: the definition's last value, read as a signed 32-bit number.
  AutoNumber(int column, int32_t last) : column_(column), last_(last) {}
  // The state a definition records: its first Long column flagged AutoNumber and offset 20.
  static AutoNumber Of(const TableDef& def);

  bool active() const { return column_ >= 0; }
  int column() const { return column_; }
  int32_t last() const { return last_; }

  // The value a row stores in the column: `given` when it holds a number, the next number when
  // it is NULL. kLimitExceeded when the next number would pass 2147483647.
  Result<int64_t> ValueFor(const Value& given) const;

  // Records a stored value. True when the last value changed (the definition needs patching).
  bool Commit(int64_t stored);

  // Makes the next generated number at least `next` (never at or below a stored one).
  // True when the last value changed. kLimitExceeded outside 1..2147483647.
  Result<bool> RaiseNext(int64_t next);

 private:
  int column_ = -1;
  int32_t last_ = 0;
};

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_AUTONUMBER_H_
