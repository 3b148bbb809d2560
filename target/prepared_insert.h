// PreparedInsert: an INSERT prepared once in a SQL session and run for row after row with bound
// values in place of literals, so a bulk load neither writes nor parses a statement per row.
#ifndef ROWVANE_TARGET_PREPARED_INSERT_H_
#define ROWVANE_TARGET_PREPARED_INSERT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/status.h"
#include "target/bound_value.h"

namespace rowvane::target {

class Engine;
struct PreparedRow;

// Made by TargetDatabase::Prepare, run by TargetDatabase::Execute and ExecuteDeferred in the same
// session while it stays open. Movable, not copyable; one thread at a time, as its session.
// Running it keeps the last row's values (and their room) for the next row.
class PreparedInsert {
 public:
  PreparedInsert();  // prepares nothing; running it fails
  ~PreparedInsert();
  PreparedInsert(PreparedInsert&&) noexcept;
  PreparedInsert& operator=(PreparedInsert&&) noexcept;
  PreparedInsert(const PreparedInsert&) = delete;
  PreparedInsert& operator=(const PreparedInsert&) = delete;

  // The values each run takes: one per `?` of the statement. 0 when nothing is prepared.
  size_t parameter_count() const;

  // The statement's text with each `?` replaced by the literal its value stands for (see
  // BoundValue), into `out` (replaced): an INSERT that TargetDatabase::Execute runs with the same
  // result, the same message and the same file as running this statement with `values`. For
  // messages and reports of a refused row. `values` holds parameter_count() values; missing
  // ones render as NULL, extra ones are left out.
  void Render(std::span<const BoundValue> values, std::string* out) const;
  std::string Render(std::span<const BoundValue> values) const;

 private:
  friend class TargetDatabase;
  // What TargetDatabase runs. Make prepares `sql` on `engine` for the session numbered
  // `session`. Bind converts `values` (parameter_count() of them) into the prepared row, false
  // when one of them is refused as its literal would be (or may be): the caller then runs the
  // rendered text instead, which gives that refusal with its message. RenderedText renders into
  // the statement's own room.
  static Result<PreparedInsert> Make(std::string_view sql, Engine& engine, uint64_t session);
  bool BelongsTo(uint64_t session) const;
  bool Bind(std::span<const BoundValue> values);
  PreparedRow& Row();
  const std::string& RenderedText(std::span<const BoundValue> values);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_PREPARED_INSERT_H_
