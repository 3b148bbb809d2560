// Unique keys during a load: saying which stored row a refused key duplicates, and making a
// unique index plain when the data's own distinctions are finer than the file's comparison.
#include <charconv>
#include <string>

#include "target/encoding.h"
#include "target/engine_impl.h"
#include "target/jet4_format.h"

namespace rowvane::target {
namespace f = format;
namespace {

std::string NumberText(double d) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, d);
  return error == std::errc() ? std::string(buffer, end) : std::to_string(d);
}

std::string DecimalText(const DecimalValue& d) {
  std::string digits;
  auto magnitude = d.magnitude;
  // Digits come out lowest first, so each goes in at the front. The test stands at the end so that
  // a magnitude of zero still yields "0".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (d.scale > 0) {
    // Zeros are added until one digit stands before the point: magnitude 5 with scale 2 is padded
    // from "5" to "005", and the point goes in at 3 - 2 = 1, giving "0.05".
    if (digits.size() <= d.scale) digits.insert(0, d.scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - d.scale, ".");
  }
  return d.negative ? "-" + digits : digits;
}

// A key value as a person reads it: texts quoted, binaries in hexadecimal.
std::string ValueText(const Value& value) {
  struct Visitor {
    std::string operator()(const NullValue&) const { return "NULL"; }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(int64_t n) const { return std::to_string(n); }
    std::string operator()(double d) const { return NumberText(d); }
    std::string operator()(const CurrencyValue& c) const {
      return NumberText(static_cast<double>(c.ten_thousandths) / 10000.0);
    }
    std::string operator()(const DecimalValue& d) const { return DecimalText(d); }
    // The date is shown as its day number, not as a calendar date.
    std::string operator()(const DateTimeValue& d) const { return "date " + NumberText(d.days); }
    std::string operator()(const std::u16string& text) const {
      return "'" + Utf16ToUtf8(text) + "'";
    }
    // In a Value, std::string holds binary data and std::u16string holds text. The casts to
    // unsigned char matter where char is signed: a byte of 0x80 or more would otherwise give a
    // negative index into kDigits.
    std::string operator()(const std::string& bytes) const {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      std::string out = "0x";
      for (char c : bytes) {
        out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(kDigits[static_cast<unsigned char>(c) & 0x0F]);
      }
      return out;
    }
  };
  return std::visit(Visitor{}, value);
}

// One value alone, several in parentheses.
std::string KeyText(std::span<const Value* const> values) {
  if (values.size() == 1) return ValueText(*values[0]);
  std::string out = "(";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += ValueText(*values[i]);
  }
  return out + ")";
}

}  // namespace

// Reads one stored row back as values. KeyTextOfRow picks from the result by position in
// t.def.columns, so the two orders must stay the same.
Result<std::vector<Value>> Engine::Impl::RowValuesAt(Table& t, uint32_t page_number, uint8_t row_number) {
  // From the cache when the row is still waiting to be written.
  PageBytes page;
  RETURN_IF_ERROR(ReadPage(page_number, page.data()));
  const Status damaged(StatusCode::kCorruption, "A row an index points at cannot be read.",
                       StatusContext{t.name, "", -1, page_number});
  auto row = ReadDataRow(page.data(), row_number);
  if (!row || row->deleted) return damaged;
  std::string_view bytes = row->bytes;
  // Declared outside the block below because bytes may still view this buffer when DecodeRow runs.
  PageBytes other;
  // An overflow row holds no column data here: its first four bytes name the page and row where
  // the data is, so the length is checked before they are read.
  if (row->overflow) {
    if (bytes.size() < 4) return damaged;
    const uint32_t ref = GetU32(reinterpret_cast<const uint8_t*>(bytes.data()));
    RETURN_IF_ERROR(ReadPage(PageOf(ref), other.data()));
    row = ReadDataRow(other.data(), RowOf(ref));
    if (!row) return damaged;
    bytes = row->bytes;
  }
  ASSIGN_OR_RETURN(std::vector<Cell> cells, DecodeRow(t.def, bytes));
  return RowValues(t.def, cells);
}

// Returns an empty string when the row or one of its key columns can't be found. Callers take that
// as "not known" and do without the key text, so a failed read here doesn't become an error of its
// own. The index must still have its collector.
std::string Engine::Impl::KeyTextOfRow(Table& t, size_t k, uint32_t page_number, uint8_t row_number) {
  const index::IndexCollector& collector = *t.indexes[k].collector;
  auto stored = RowValuesAt(t, page_number, row_number);
  if (!stored.ok()) return "";
  std::vector<const Value*> stored_key;
  for (const index::IndexColumn& column : collector.columns()) {
    // Column numbers need not match positions: with columns numbered 0, 2 and 3, key column 3 is
    // the value at position 2.
    int position = -1;
    for (size_t i = 0; i < t.def.columns.size() && position < 0; ++i) {
      if (t.def.columns[i].number == column.column_number) position = static_cast<int>(i);
    }
    if (position < 0) return "";
    stored_key.push_back(&(*stored)[static_cast<size_t>(position)]);
  }
  return KeyText(stored_key);
}

// Returns words to append to an error message, or an empty string if the stored row can't be
// named. last_duplicate_ is set only in the first case; otherwise it keeps what it held before.
std::string Engine::Impl::DescribeDuplicate(Table& t, size_t k, const std::string& index_name,
                                            std::span<const Value* const> values) {
  const index::IndexCollector& collector = *t.indexes[k].collector;
  auto found = collector.FindDuplicate(values);
  if (!found.ok() || !found->has_value()) return "";
  const index::IndexCollector::RowLocation location = **found;
  std::string stored_key = KeyTextOfRow(t, k, location.page, location.row);
  if (stored_key.empty()) return "";

  DuplicateKey duplicate;
  duplicate.table = t.name;
  duplicate.index = index_name;
  // Several logical indexes can share one real index, so the key counts as primary if any of them
  // is the primary key, whatever index_name says.
  for (const LogicalIndexInfo& li : t.def.logical_indexes) {
    if (li.real_index == k && li.type == f::kLogicalIndexPrimary) duplicate.primary = true;
  }
  duplicate.refused_key = KeyText(values);
  duplicate.stored_key = std::move(stored_key);
  std::string words = ": " + duplicate.refused_key + " compares equal to " + duplicate.stored_key +
                      ", which the table already holds";
  last_duplicate_ = std::move(duplicate);
  return words;
}

// The column is given by its position in t.def.columns, while index columns are matched by number.
bool Engine::Impl::InPrimaryKey(const Table& t, size_t column) {
  for (const LogicalIndexInfo& li : t.def.logical_indexes) {
    if (li.type != f::kLogicalIndexPrimary || li.real_index >= t.def.real_indexes.size()) continue;
    for (const RealIndexInfo::Column& c : t.def.real_indexes[li.real_index].columns) {
      if (c.number == t.def.columns[column].number) return true;
    }
  }
  return false;
}

bool Engine::Impl::RequiredByProperty(const Table& t, size_t column) {
  const PropertyMap* m = t.properties.Find(t.def.columns[column].name, PropertyMap::kColumnMap);
  return m != nullptr && BooleanOf(m->Find(kPropRequired)).value_or(false);
}

// Each key column falls back to its own required property, so one that is required of itself still
// refuses NULL. Columns outside the key are left as they are.
void Engine::Impl::LetKeyColumnsTakeNull(Table& t, const std::vector<RealIndexInfo::Column>& key) {
  for (size_t i = 0; i < t.def.columns.size(); ++i) {
    for (const RealIndexInfo::Column& c : key) {
      if (c.number == t.def.columns[i].number) t.not_null[i] = RequiredByProperty(t, i);
    }
  }
}

Result<Engine::Impl::IndexToChange> Engine::Impl::FindIndexToChange(std::string_view table,
                                                                   std::string_view index) {
  RETURN_IF_ERROR(WritableOrError());
  Table* t = FindTable(table);
  if (t == nullptr) {
    return Status(StatusCode::kNotFound, "The table '" + std::string(table) + "' does not exist.");
  }
  RETURN_IF_ERROR(PrepareForWrite(*t));
  const auto index16 = Utf8ToUtf16(index);
  // A name that can't be converted to UTF-16 skips the loop and ends as not found. The position
  // returned holds only until the list of logical indexes changes.
  for (size_t j = 0; index16 && j < t->def.logical_indexes.size(); ++j) {
    if (SameName(t->def.logical_indexes[j].name, *index16)) return IndexToChange{t, j};
  }
  return Status(StatusCode::kNotFound, "The table has no index named '" + std::string(index) + "'.",
                StatusContext{t->name, "", -1, -1});
}

Status Engine::Impl::MakeIndexPlain(std::string_view table, std::string_view index) {
  ASSIGN_OR_RETURN(const IndexToChange found, FindIndexToChange(table, index));
  Table* t = found.table;
  const LogicalIndexInfo* logical = &t->def.logical_indexes[found.logical];
  const size_t k = logical->real_index;
  bool primary = false;
  // The named index may be an ordinary one on the same real index as the primary key; clearing the
  // unique flag would then change both.
  for (const LogicalIndexInfo& li : t->def.logical_indexes) {
    primary = primary || (li.real_index == k && li.type == f::kLogicalIndexPrimary);
  }
  // A primary key can be made plain only while the table's unique checks are deferred.
  if (primary && !t->unique_checks_deferred) {
    return Status(StatusCode::kInvalidArgument,
                  logical->type == f::kLogicalIndexPrimary
                      ? "The primary key '" + std::string(index) + "' cannot be made a plain index."
                      : "The index '" + std::string(index) + "' shares its keys with the primary key.",
                  StatusContext{t->name, "", -1, -1});
  }
  RealIndexInfo& real = t->def.real_indexes[k];
  // An index that is already plain is left alone, so a repeated call succeeds without rewriting
  // the definition.
  if (!real.unique()) return Status::Ok();
  changing_ = true;
  // A primary key made plain is an ordinary index from now on: the table has none, and its
  // columns take NULL unless they are required of themselves.
  const uint8_t dropped = primary ? (f::kIndexFlagUnique | index::kIndexFlagRequired) : f::kIndexFlagUnique;
  real.flags = static_cast<uint8_t>(real.flags & ~dropped);
  // The collector gets the same change as the flags, including whether the required flag went too,
  // so that the two agree on later rows.
  if (k < t->indexes.size() && t->indexes[k].collector) t->indexes[k].collector->MakePlain(primary);
  for (LogicalIndexInfo& li : t->def.logical_indexes) {
    if (li.real_index == k && li.type == f::kLogicalIndexPrimary) li.type = f::kLogicalIndexOrdinary;
  }
  if (primary) LetKeyColumnsTakeNull(*t, real.columns);
  Status written = RewriteTdef(*t);
  if (!written.ok()) return Fail(written);
  return Status::Ok();
}

Status Engine::Impl::DropIndex(std::string_view table, std::string_view index) {
  ASSIGN_OR_RETURN(const IndexToChange found, FindIndexToChange(table, index));
  Table* t = found.table;
  const size_t j = found.logical;
  const LogicalIndexInfo& logical = t->def.logical_indexes[j];
  if (logical.type == f::kLogicalIndexForeignKey || BacksForeignKey(t->def, logical.real_index)) {
    return Status(StatusCode::kInvalidArgument,
                  "The index '" + std::string(index) + "' is used by a relationship.",
                  StatusContext{t->name, "", -1, -1});
  }
  const bool primary = logical.type == f::kLogicalIndexPrimary;
  // The key is copied because RemoveIndexes replaces both index lists, which leaves the reference
  // logical dangling; primary is read beforehand for the same reason.
  const std::vector<RealIndexInfo::Column> key = t->def.real_indexes[logical.real_index].columns;
  std::vector<bool> drop_logical(t->def.logical_indexes.size(), false);
  drop_logical[j] = true;
  changing_ = true;
  // No real index is named for removal. RemoveIndexes drops the one behind this index only if no
  // remaining logical index uses it: with two on real index 0, dropping one keeps its tree.
  Status removed = RemoveIndexes(*t, drop_logical, std::vector<bool>(t->def.real_indexes.size(), false));
  if (!removed.ok()) return Fail(removed);
  if (primary) LetKeyColumnsTakeNull(*t, key);
  return Status::Ok();
}

}  // namespace rowvane::target
