// AutoNumber numbering: the next value, explicit values, and a requested next value.
#include "target/autonumber.h"

#include <limits>
#include <string>

#include "target/jet4_format.h"

namespace rowvane::target {

// Of loads the counter from a definition, ValueFor proposes a number without moving it, and Commit
// advances it. Until a Commit, repeated calls for NULL return the same number.
AutoNumber AutoNumber::Of(const TableDef& def) {
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const ColumnInfo& c = def.columns[i];
    if (c.type == ColumnType::kLong && (c.flags & format::kColumnFlagAutoNumber) != 0) {
      return AutoNumber(static_cast<int>(i), static_cast<int32_t>(def.autonumber));
    }
  }
  return AutoNumber();
}

Result<int64_t> AutoNumber::ValueFor(const Value& given) const {
  if (const auto* explicit_value = std::get_if<int64_t>(&given)) return *explicit_value;
  // Tested before adding, so the highest number handed out is 2147483647 itself.
  if (last_ == std::numeric_limits<int32_t>::max()) {
    return Status(StatusCode::kLimitExceeded,
                  "The AutoNumber has reached 2147483647 and cannot number another row.");
  }
  return int64_t{last_} + 1;
}

bool AutoNumber::Commit(int64_t stored) {
  if (stored <= last_) return false;
  last_ = static_cast<int32_t>(stored);
  return true;
}

Result<bool> AutoNumber::RaiseNext(int64_t next) {
  if (next < 1 || next > std::numeric_limits<int32_t>::max()) {
    return Status(StatusCode::kLimitExceeded,
                  "The next AutoNumber " + std::to_string(next) + " is outside 1 to 2147483647.");
  }
  // Stores one less because ValueFor adds one: with last 5, asking for 10 stores 9, while asking
  // for 3 changes nothing and returns false.
  return Commit(next - 1);
}

}  // namespace rowvane::target
