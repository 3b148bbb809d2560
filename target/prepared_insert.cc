// PreparedInsert: the parse of the statement with where its parameters stand, the engine's
// resolved row, and the conversion of bound values into that row.
#include "target/prepared_insert.h"

#include <utility>
#include <variant>
#include <vector>

#include "target/engine.h"
#include "target/sql/bound_literal.h"
#include "target/sql/parser.h"

namespace rowvane::target {
namespace {

// A text or bytes value grown beyond this by a row is released after it, not kept for the next.
constexpr size_t kKeptValueBytes = size_t{64} << 10;

bool IsLarge(const Value& value) {
  if (const auto* text = std::get_if<std::u16string>(&value)) {
    return text->capacity() * sizeof(char16_t) > kKeptValueBytes;
  }
  if (const auto* bytes = std::get_if<std::string>(&value)) return bytes->capacity() > kKeptValueBytes;
  return false;
}

}  // namespace

struct PreparedInsert::State {
  std::string text;                // the statement as prepared
  std::vector<size_t> parameters;  // byte offset of each `?` in `text`
  uint64_t session = 0;
  PreparedRow row;
  sql::Literal scratch;  // room for values converted through their literal
  std::string rendered;  // room for RenderedText
};

PreparedInsert::PreparedInsert() = default;
PreparedInsert::~PreparedInsert() = default;
PreparedInsert::PreparedInsert(PreparedInsert&&) noexcept = default;
PreparedInsert& PreparedInsert::operator=(PreparedInsert&&) noexcept = default;

size_t PreparedInsert::parameter_count() const { return state_ ? state_->parameters.size() : 0; }

void PreparedInsert::Render(std::span<const BoundValue> values, std::string* out) const {
  out->clear();
  if (!state_) return;
  size_t done = 0;
  for (size_t k = 0; k < state_->parameters.size(); ++k) {
    const size_t mark = state_->parameters[k];
    out->append(state_->text, done, mark - done);
    sql::AppendBoundLiteral(k < values.size() ? values[k] : BoundValue::Null(), out);
    done = mark + 1;
  }
  out->append(state_->text, done);
}

std::string PreparedInsert::Render(std::span<const BoundValue> values) const {
  std::string out;
  Render(values, &out);
  return out;
}

Result<PreparedInsert> PreparedInsert::Make(std::string_view sql, Engine& engine, uint64_t session) {
  ASSIGN_OR_RETURN(sql::Insert parsed, sql::ParsePreparedInsert(sql));
  PreparedInsert insert;
  insert.state_ = std::make_unique<State>();
  State& state = *insert.state_;
  RETURN_IF_ERROR(engine.PrepareRow(parsed, &state.row));
  state.text.assign(sql);
  for (const sql::Literal& value : parsed.values) state.parameters.push_back(value.position);
  state.session = session;
  return insert;
}

bool PreparedInsert::BelongsTo(uint64_t session) const { return state_ && state_->session == session; }

bool PreparedInsert::Bind(std::span<const BoundValue> values) {
  PreparedRow& row = state_->row;
  for (size_t k = 0; k < values.size(); ++k) {
    Value& slot = row.row[row.targets[k]];
    if (IsLarge(slot)) slot = NullValue{};
    if (!sql::ConvertBoundInto(values[k], row.types[k], &slot, &state_->scratch)) return false;
  }
  return true;
}

PreparedRow& PreparedInsert::Row() { return state_->row; }

const std::string& PreparedInsert::RenderedText(std::span<const BoundValue> values) {
  Render(values, &state_->rendered);
  return state_->rendered;
}

}  // namespace rowvane::target
