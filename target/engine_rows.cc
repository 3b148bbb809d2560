// Rows and long values: INSERT from its statement to the bytes on a data page, with the
// long-value pages its memo and binary cells need and the index keys each row adds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "target/encoding.h"
#include "target/engine_impl.h"
#include "target/index/index_format.h"
#include "target/jet4_format.h"
#include "target/relationships.h"
#include "target/sql/convert_value.h"

namespace rowvane::target {
namespace f = format;

namespace {

// A value buffer of InsertRow grown beyond this is released after its row, not kept.
constexpr size_t kKeptScratchBytes = size_t{64} << 10;

Status Mismatch(const ColumnInfo& c) {
  return Status(StatusCode::kTypeMismatch, "The value does not match the column's type.",
                StatusContext{"", Utf16ToUtf8(c.name), -1, -1});
}

std::string LongValueHeader(uint32_t word, uint32_t ref) {
  std::string h;
  AppendU32(&h, word);
  AppendU32(&h, ref);
  AppendU32(&h, 0);
  return h;
}

}  // namespace

// ------------------------------------------------------------------------------ long values

Result<uint32_t> Engine::Impl::PutLongValueRow(Table& t, size_t column, std::string_view row) {
  uint32_t page = t.lval_page[column];
  CachedPage* cp = nullptr;
  if (page != 0) {
    ASSIGN_OR_RETURN(cp, GetPage(page, PageRole::kLongValue));
    if (!DataPageFits(cp->bytes.data(), row.size())) cp = nullptr;
  }
  if (cp == nullptr) {
    ASSIGN_OR_RETURN(page, NewPage(PageRole::kLongValue));
    ASSIGN_OR_RETURN(cp, GetPage(page, PageRole::kLongValue));
    InitDataPage(cp->bytes.data(), f::kOwnerLongValue);
    auto alloc = [this] { return NewPage(PageRole::kBitmap); };
    RETURN_IF_ERROR(t.lv_owned[column]->map.Add(page, alloc));
    TouchMap(t.lv_owned[column].get());
    t.lv_free[column]->map.Clear();
    RETURN_IF_ERROR(t.lv_free[column]->map.Add(page, alloc));
    TouchMap(t.lv_free[column].get());
    if (t.lval_page[column] != 0) pager_.Touch(t.lval_page[column]);
    t.lval_page[column] = page;
  }
  uint8_t r = AppendDataRow(cp->bytes.data(), row);
  MarkDirty(cp);
  return MakePageRow(page, r);
}

Result<std::string> Engine::Impl::StoreLongValue(Table& t, size_t column, std::string_view data, bool in_row) {
  uint32_t length = static_cast<uint32_t>(data.size());
  if (in_row) {
    std::string h = LongValueHeader(length | f::kLongValueInline, 0);
    h.append(data);
    return h;
  }
  if (data.size() <= f::kLongValueMaxSingleRow) {
    ASSIGN_OR_RETURN(uint32_t ref, PutLongValueRow(t, column, data));
    return LongValueHeader(length | f::kLongValueSingle, ref);
  }
  // A chain: each piece holds the reference of the next; written last piece first.
  size_t pieces = (data.size() + f::kLongValueChunk - 1) / f::kLongValueChunk;
  uint32_t next = 0;
  std::string row;
  for (size_t k = pieces; k-- > 0;) {
    row.clear();
    AppendU32(&row, next);
    row.append(data.substr(k * f::kLongValueChunk, f::kLongValueChunk));
    ASSIGN_OR_RETURN(next, PutLongValueRow(t, column, row));
  }
  return LongValueHeader(length, next);
}

// ------------------------------------------------------------------------------------ rows

Status Engine::Impl::InsertRow(Table& t, std::vector<Value>& values) {
  RETURN_IF_ERROR(WritableOrError());
  RETURN_IF_ERROR(PrepareForWrite(t));
  const size_t n = t.def.columns.size();
  // The AutoNumber column takes the given number, or the next one when the row has none.
  std::optional<int64_t> numbered;
  if (t.autonumber.active()) {
    Value& given = values[t.autonumber.column()];
    auto number = t.autonumber.ValueFor(given);
    if (!number.ok()) return number.status().WithTable(t.name);
    given = *number;
    numbered = *number;
  }
  InsertScratch own_scratch;
  InsertScratch& scratch = insert_scratch_busy_ ? own_scratch : insert_scratch_;
  struct Release {
    bool* busy;
    ~Release() {
      if (busy != nullptr) *busy = false;
    }
  } release{insert_scratch_busy_ ? nullptr : &insert_scratch_busy_};
  insert_scratch_busy_ = true;
  std::vector<Cell>& cells = scratch.cells;
  cells.assign(n, Cell{});
  std::vector<std::string>& storage = scratch.storage;
  if (storage.size() < n) storage.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // A huge value's buffer is not kept for every later row.
    if (storage[i].capacity() > kKeptScratchBytes) std::string().swap(storage[i]);
    storage[i].clear();
  }
  std::vector<size_t>& long_columns = scratch.long_columns;
  long_columns.clear();
  for (size_t i = 0; i < n; ++i) {
    const ColumnInfo& c = t.def.columns[i];
    const Value& v = values[i];
    Cell& cell = cells[i];
    if (IsNull(v)) {
      if (t.not_null[i]) {
        return Status(StatusCode::kConstraint, "The column '" + Utf16ToUtf8(c.name) + "' cannot hold NULL.",
                      StatusContext{t.name, Utf16ToUtf8(c.name), -1, -1});
      }
      continue;
    }
    switch (c.type) {
      case ColumnType::kBoolean: {
        const bool* b = std::get_if<bool>(&v);
        if (b == nullptr) return Mismatch(c).WithTable(t.name);
        cell.null = false;
        cell.flag = *b;
        continue;
      }
      case ColumnType::kText:
      case ColumnType::kMemo: {
        const auto* s = std::get_if<std::u16string>(&v);
        if (s == nullptr) return Mismatch(c).WithTable(t.name);
        if (s->empty() && t.no_zero_length[i]) {
          return Status(StatusCode::kConstraint,
                        "The column '" + Utf16ToUtf8(c.name) + "' does not allow zero-length text.",
                        StatusContext{t.name, Utf16ToUtf8(c.name), -1, -1});
        }
        if (c.type == ColumnType::kText && s->size() > c.length / 2u) {
          return Status(StatusCode::kLimitExceeded,
                        "The text is longer than the column's " + std::to_string(c.length / 2) + " characters.",
                        StatusContext{t.name, Utf16ToUtf8(c.name), -1, -1});
        }
        if (!EncodeTextInto(*s, c.AllowsCompression(), &storage[i])) {
          return Status(StatusCode::kUnsupported, "The text cannot be stored: it begins with U+FEFF and holds a character no reader could decode after it.",
                        StatusContext{t.name, Utf16ToUtf8(c.name), -1, -1});
        }
        break;
      }
      case ColumnType::kBinary:
      case ColumnType::kOle: {
        const auto* s = std::get_if<std::string>(&v);
        if (s == nullptr) return Mismatch(c).WithTable(t.name);
        if (c.type == ColumnType::kBinary && s->size() > c.length) {
          return Status(StatusCode::kLimitExceeded,
                        "The binary value is longer than the column's " + std::to_string(c.length) + " bytes.",
                        StatusContext{t.name, Utf16ToUtf8(c.name), -1, -1});
        }
        storage[i] = *s;
        break;
      }
      default: {
        storage[i].assign(FixedTypeLength(c.type), '\0');
        Status s = EncodeFixedValue(c, v, reinterpret_cast<uint8_t*>(storage[i].data()));
        if (!s.ok()) return s.WithTable(t.name);
        break;
      }
    }
    cell.null = false;
    if (c.IsLongValue()) {
      if (storage[i].size() > f::kLongValueMaxLength) {
        return Status(StatusCode::kLimitExceeded,
                      "The value is " + std::to_string(storage[i].size()) +
                          " bytes long; Memo and OLE values are limited to 16 MB.",
                      StatusContext{t.name, Utf16ToUtf8(c.name), -1, -1});
      }
      long_columns.push_back(i);
    } else {
      cell.bytes = storage[i];
    }
  }

  // Long values up to 64 bytes go into the row while it stays within the row size limit.
  std::vector<bool>& in_row = scratch.in_row;
  in_row.assign(n, false);
  size_t size = EncodedRowSize(t.def, t.layout, cells);
  for (size_t i : long_columns) {
    in_row[i] = storage[i].size() <= f::kLongValueMaxInline;
    size += f::kLongValueHeaderSize + (in_row[i] ? storage[i].size() : 0);
  }
  while (size > f::kMaxRowSize) {
    size_t best = SIZE_MAX;
    for (size_t i : long_columns) {
      if (in_row[i] && !storage[i].empty() && (best == SIZE_MAX || storage[i].size() > storage[best].size())) best = i;
    }
    if (best == SIZE_MAX) break;
    in_row[best] = false;
    size -= storage[best].size();
  }
  if (size > f::kMaxRowSize) {
    return Status(StatusCode::kLimitExceeded,
                  "The row is too large: " + std::to_string(size) +
                      " bytes, where a row may hold at most 4060 bytes outside its Memo and OLE values.",
                  StatusContext{t.name, "", -1, -1});
  }

  // Every index accepts the row before anything changes.
  std::vector<index::PendingKey>& pending = scratch.pending;
  pending.clear();
  pending.resize(t.indexes.size());
  static const Value kNull = NullValue{};
  for (size_t k = 0; k < t.indexes.size(); ++k) {
    IndexState& ix = t.indexes[k];
    if (!ix.collector) continue;
    if (t.position_by_number.empty()) {
      t.position_by_number.assign(t.def.max_columns, -1);
      for (size_t i = 0; i < n; ++i) t.position_by_number[t.def.columns[i].number] = static_cast<int>(i);
    }
    const std::vector<int>& by_number = t.position_by_number;
    const Value* ptrs[index::kMaxColumnsPerIndex];
    size_t count = 0;
    for (const auto& col : ix.collector->columns()) {
      if (count == index::kMaxColumnsPerIndex) break;  // the collector refuses more anyway
      int i = col.column_number < by_number.size() ? by_number[col.column_number] : -1;
      ptrs[count++] = i >= 0 ? &values[i] : &kNull;
    }
    auto checked = ix.collector->Check(std::span<const Value* const>(ptrs, count));
    if (!checked.ok()) {
      Status s = checked.status();
      std::string index_name;
      for (const auto& li : t.def.logical_indexes) {
        if (li.real_index == k) index_name = Utf16ToUtf8(li.name);
      }
      std::string message = s.message();
      if (s.code() == StatusCode::kConstraint && !index_name.empty()) {
        message += " (index '" + index_name + "')";
        message += DescribeDuplicate(t, k, index_name, std::span<const Value* const>(ptrs, count));
      }
      return Status(s.code(), message, StatusContext{t.name, s.context().column, -1, -1});
    }
    pending[k] = std::move(checked).value();
    if (pending[k].declined && BacksForeignKey(t.def, k)) {
      // Declining would drop the index a relationship stands on.
      return Status(StatusCode::kUnsupported,
                    "The row holds text this engine cannot order in the index of a relationship: " +
                        pending[k].decline_reason,
                    StatusContext{t.name, "", -1, -1});
    }
  }

  // Every key the row references exists.
  RETURN_IF_ERROR(CheckReferences(t, values));

  uint64_t pages = 1;
  for (size_t i : long_columns) {
    if (!in_row[i]) pages += storage[i].size() / f::kLongValueChunk + 2;
  }
  RETURN_IF_ERROR(CheckBudget(pages));

  // The row is stored whole or not at all. Everything that can fail, for I/O or for memory,
  // comes before the row goes onto its page: an I/O failure is the sticky write error; running
  // out of memory (an exception the facade turns into a refusal) leaves at most long-value rows
  // and new empty pages that nothing refers to. After the row is on its page nothing allocates.
  if (!t.in_statement) {
    EnsureRoom(statement_tables_, 1);
    statement_tables_.push_back(&t);
    t.in_statement = true;
  }
  std::vector<std::string>& headers = scratch.headers;
  if (headers.size() < n) headers.resize(n);
  for (size_t i : long_columns) {
    auto header = StoreLongValue(t, i, storage[i], in_row[i]);
    if (!header.ok()) return Fail(header.status());
    headers[i] = std::move(header).value();
    cells[i].bytes = headers[i];
  }
  EncodeRow(t.def, t.layout, cells, &row_buffer_);

  CachedPage* cp = nullptr;
  if (t.insert_page != 0) {
    auto got = GetPage(t.insert_page, PageRole::kData);
    if (!got.ok()) return Fail(got.status());
    cp = got.value();
    const size_t room = t.row_growth_room * (DataPageRowCount(cp->bytes.data()) + 1u);
    if (!DataPageFits(cp->bytes.data(), row_buffer_.size() + room)) cp = nullptr;
  }
  if (cp == nullptr) {
    uint32_t number = 0;
    if (!t.reusable_pages.empty()) {
      number = t.reusable_pages.front();
      t.reusable_pages.pop_front();
    } else {
      auto page = NewPage(PageRole::kData);
      if (!page.ok()) return Fail(page.status());
      number = page.value();
    }
    auto got = GetPage(number, PageRole::kData);
    if (!got.ok()) return Fail(got.status());
    cp = got.value();
    InitDataPage(cp->bytes.data(), t.tdef_page);
    auto alloc = [this] { return NewPage(PageRole::kBitmap); };
    Status added = t.owned->map.Add(number, alloc);
    if (added.ok()) {
      t.free->map.Clear();
      added = t.free->map.Add(number, alloc);
    }
    if (!added.ok()) return Fail(added);
    TouchMap(t.owned.get());
    TouchMap(t.free.get());
    if (t.insert_page != 0) pager_.Touch(t.insert_page);  // full now: may leave the cache
    t.insert_page = number;
  }
  // Ready every step that follows: the definition's page the row count goes to, room for the
  // pages marked changed, each index's entry, the catalog's note of it, the declined indexes.
  const uint8_t row_number = static_cast<uint8_t>(DataPageRowCount(cp->bytes.data()));
  {
    auto definition = GetPage(t.tdef_pages.front(), PageRole::kTableDef);
    if (!definition.ok()) return Fail(definition.status());
  }
  pager_.MakeRoomToTouch(4);
  std::vector<index::IndexEntry>& catalog_entries = scratch.catalog_entries;
  catalog_entries.resize(t.indexes.size());
  std::vector<DeclinedIndex>& declined = scratch.declined;
  declined.clear();
  for (size_t k = 0; k < t.indexes.size(); ++k) {
    IndexState& ix = t.indexes[k];
    if (!ix.collector) continue;
    ix.collector->PrepareCommit(pending[k], t.insert_page, row_number);
    if (t.system) {
      catalog_entries[k] = {pending[k].key, t.insert_page, row_number};
      EnsureRoom(ix.unwritten, 1);
    }
    if (pending[k].declined && !ix.collector->declined() && !ix.declined_reported) {
      for (const auto& li : t.def.logical_indexes) {
        if (li.real_index != k) continue;
        DeclinedIndex& d = declined.emplace_back();
        d.table = t.name;
        d.index = Utf16ToUtf8(li.name);
        d.reason = pending[k].decline_reason;
        d.primary = li.type == f::kLogicalIndexPrimary;
      }
    }
  }
  EnsureRoom(declined_, declined.size());

  changing_ = true;
  const uint8_t stored_as = AppendDataRow(cp->bytes.data(), row_buffer_);
  if (stored_as != row_number) return Fail(Status(StatusCode::kInternal, "A row went to another place than planned."));
  MarkDirty(cp);

  for (size_t k = 0; k < t.indexes.size(); ++k) {
    IndexState& ix = t.indexes[k];
    if (!ix.collector) continue;
    bool was_declined = ix.collector->declined();
    if (t.system) NoteCatalogIndexEntry(ix, pending[k], std::move(catalog_entries[k]));
    size_t added = pending[k].key.size() + 4;
    ix.entry_bytes += added;
    StreamIndexEntry(t, k, pending[k], t.insert_page, row_number);
    ix.collector->Commit(std::move(pending[k]), t.insert_page, row_number);
    if (ix.dirty) {
      pending_index_bytes_ += added;
    } else {
      ix.dirty = true;
      pending_index_bytes_ += ix.entry_bytes;
      ++pending_indexes_;
    }
    if (!was_declined && ix.collector->declined() && !ix.declined_reported) ix.declined_reported = true;
  }
  for (DeclinedIndex& d : declined) declined_.push_back(std::move(d));
  t.def.row_count += 1;
  t.last_row_ref = MakePageRow(t.insert_page, row_number);
  uint8_t count[4];
  PutU32(count, t.def.row_count);
  Status patched = PatchTdef(t, f::kTdefRowCount, count, 4);
  // The definition's last AutoNumber never falls behind a stored number, so any engine that
  // numbers the next row continues after it.
  if (patched.ok() && numbered && t.autonumber.Commit(*numbered)) patched = PatchAutoNumber(t);
  if (!patched.ok()) return Fail(patched);
  return Status::Ok();
}

Result<const std::vector<int>*> Engine::Impl::ResolveInsertColumns(
    Table& t, const std::vector<std::string>* columns) {
  if (columns == nullptr) {
    std::vector<int>& targets = t.all_insert_targets;
    if (targets.size() != t.def.columns.size()) {
      targets.clear();
      for (size_t i = 0; i < t.def.columns.size(); ++i) targets.push_back(static_cast<int>(i));
      std::sort(targets.begin(), targets.end(),
                [&t](int a, int b) { return t.def.columns[a].number < t.def.columns[b].number; });
    }
    return &targets;
  }
  if (!t.last_insert_targets.empty() && *columns == t.last_insert_columns) {
    return &t.last_insert_targets;
  }
  std::vector<int> targets;
  for (const std::string& name : *columns) {
    auto name16 = Utf8ToUtf16(name);
    int ci = name16 ? ColumnIndex(t, *name16) : -1;
    if (ci < 0) {
      return Status(StatusCode::kNotFound, "The table '" + t.name + "' has no column '" + name + "'.",
                    StatusContext{t.name, name, -1, -1});
    }
    if (std::find(targets.begin(), targets.end(), ci) != targets.end()) {
      return Status(StatusCode::kInvalidArgument, "The column '" + name + "' is named twice.",
                    StatusContext{t.name, name, -1, -1});
    }
    targets.push_back(ci);
  }
  t.last_insert_columns = *columns;
  t.last_insert_targets = std::move(targets);
  return &t.last_insert_targets;
}

Status Engine::Impl::ResolveInsert(std::string_view table, const std::vector<std::string>* columns,
                                   size_t value_count, Table** t, const std::vector<int>** targets) {
  *t = FindTable(table);
  if (*t == nullptr) return Status(StatusCode::kNotFound, "The table '" + std::string(table) + "' does not exist.");
  if (!(*t)->unwritable.ok()) return (*t)->unwritable;
  ASSIGN_OR_RETURN(*targets, ResolveInsertColumns(**t, columns));
  if ((*targets)->size() != value_count) {
    return Status(StatusCode::kInvalidArgument,
                  "The statement gives " + std::to_string(value_count) + " values for " +
                      std::to_string((*targets)->size()) + " columns.",
                  StatusContext{(*t)->name, "", -1, -1});
  }
  return Status::Ok();
}

Status Engine::Impl::InsertValues(std::string_view table, const std::vector<std::string>* columns,
                                  std::vector<Value> values) {
  if (last_duplicate_.has_value()) last_duplicate_.reset();
  RETURN_IF_ERROR(WritableOrError());
  Table* t = nullptr;
  const std::vector<int>* resolved = nullptr;
  RETURN_IF_ERROR(ResolveInsert(table, columns, values.size(), &t, &resolved));
  const std::vector<int>& targets = *resolved;
  std::vector<Value> row(t->def.columns.size(), NullValue{});
  for (size_t k = 0; k < targets.size(); ++k) row[targets[k]] = std::move(values[k]);
  ApplyDefaults(*t, targets, row);
  return InsertRow(*t, row);
}

Status Engine::Impl::PrepareRow(const sql::Insert& s, PreparedRow* prepared) {
  Table* t = nullptr;
  const std::vector<int>* resolved = nullptr;
  RETURN_IF_ERROR(ResolveInsert(s.table, s.columns ? &*s.columns : nullptr, s.values.size(), &t, &resolved));
  prepared->table = t;
  prepared->targets = *resolved;
  prepared->types.clear();
  for (int i : *resolved) prepared->types.push_back(t->specs[i]);
  prepared->unnamed.clear();
  for (size_t i = 0; i < t->def.columns.size(); ++i) {
    if (std::find(resolved->begin(), resolved->end(), static_cast<int>(i)) == resolved->end()) {
      prepared->unnamed.push_back(static_cast<int>(i));
    }
  }
  prepared->row.assign(t->def.columns.size(), NullValue{});
  return Status::Ok();
}

Status Engine::Impl::InsertPreparedRow(PreparedRow& prepared) {
  if (last_duplicate_.has_value()) last_duplicate_.reset();
  RETURN_IF_ERROR(WritableOrError());
  Table& t = *prepared.table;
  if (!t.unwritable.ok()) return t.unwritable;
  // A column left out may hold what the last row put there (its default, an AutoNumber).
  for (int i : prepared.unnamed) prepared.row[i] = NullValue{};
  ApplyDefaults(t, prepared.targets, prepared.row);
  return InsertRow(t, prepared.row);
}

Status Engine::Impl::InsertStatement(const sql::Insert& s) {
  if (last_duplicate_.has_value()) last_duplicate_.reset();
  RETURN_IF_ERROR(WritableOrError());
  // Resolve the columns first so the literals are converted for their own column's type.
  Table* t = nullptr;
  const std::vector<int>* resolved = nullptr;
  RETURN_IF_ERROR(ResolveInsert(s.table, s.columns ? &*s.columns : nullptr, s.values.size(), &t, &resolved));
  const std::vector<int>& targets = *resolved;
  // The row's values are kept from the last row: a statement that gives every column overwrites
  // them all, and the texts reuse their strings.
  std::vector<Value>& row = insert_values_;
  if (targets.size() != t->def.columns.size() || row.size() != targets.size()) {
    row.assign(t->def.columns.size(), NullValue{});
  }
  for (size_t k = 0; k < targets.size(); ++k) {
    Status converted = sql::ConvertLiteralInto(s.values[k], t->specs[targets[k]], &row[targets[k]]);
    if (!converted.ok()) {
      return converted.WithColumn(Utf16ToUtf8(t->def.columns[targets[k]].name)).WithTable(t->name);
    }
  }
  ApplyDefaults(*t, targets, row);
  return InsertRow(*t, row);
}

void Engine::Impl::ApplyDefaults(Table& t, const std::vector<int>& targets, std::vector<Value>& row) const {
  if (targets.size() == row.size()) return;
  for (size_t i = 0; i < t.defaults.size(); ++i) {
    const auto& d = t.defaults[i];
    if (!d || std::find(targets.begin(), targets.end(), static_cast<int>(i)) != targets.end()) continue;
    switch (d->kind) {
      case sql::DefaultSpec::Kind::kLiteral:
      case sql::DefaultSpec::Kind::kDate:
        row[i] = d->value;
        break;
      case sql::DefaultSpec::Kind::kNow:
        row[i] = DateTimeValue{NowAsOleDate()};
        break;
      case sql::DefaultSpec::Kind::kToday: {
        double now = NowAsOleDate();
        row[i] = DateTimeValue{now >= 0 ? std::floor(now) : std::ceil(now)};
        break;
      }
    }
  }
}

Status Engine::Impl::ChangeTextToMemo(std::string_view table, std::string_view column) {
  ASSIGN_OR_RETURN(const ColumnToChange target, FindColumnToChange(table, column));
  Table& t = *target.table;
  const size_t i = static_cast<size_t>(target.column);
  const StatusContext where{t.name, std::string(column), -1, -1};
  if (t.def.columns[i].type != ColumnType::kText) {
    return Status(StatusCode::kInvalidArgument,
                  "Only a Text column becomes a Memo; '" + std::string(column) + "' is " +
                      std::string(ColumnTypeName(t.def.columns[i].type)) + ".",
                  where);
  }
  if (t.system) {
    return Status(StatusCode::kInvalidArgument, "The columns of a system table do not change.", where);
  }
  for (const RealIndexInfo& ri : t.def.real_indexes) {
    for (const RealIndexInfo::Column& rc : ri.columns) {
      if (rc.number != t.def.columns[i].number) continue;
      return Status(StatusCode::kInvalidArgument,
                    "The column '" + std::string(column) + "' is in an index, and a Memo cannot be indexed.",
                    where);
    }
  }
  RETURN_IF_ERROR(PrepareForWrite(t));
  // A row holds a Text's value as it is and a Memo's behind a header, so every row is written
  // again: read page by page with the definition it was written with, and stored through
  // InsertRow as if it arrived now, in the same order. Page numbers are not kept, so every
  // index is collected again from the rows. Other long values are stored again too; the rows
  // that held them before stay on their long-value pages, referred to by nothing.
  const TableDef written_with = t.def;
  const std::vector<uint32_t> old_pages = t.owned->map.Pages();
  changing_ = true;  // from here on the table is half rewritten until the last row is in
  const auto rewrite = [&]() -> Status {
    ASSIGN_OR_RETURN(t.lv_owned[i], NewMap());
    ASSIGN_OR_RETURN(t.lv_free[i], NewMap());
    ColumnInfo& c = t.def.columns[i];
    c.type = ColumnType::kMemo;
    c.length = 0;
    c.lv_owned_map = t.lv_owned[i]->ref;
    c.lv_free_map = t.lv_free[i]->ref;
    t.specs[i] = sql::TypeSpec{ColumnType::kMemo};
    t.lval_page[i] = 0;
    t.def.row_count = 0;
    t.insert_page = 0;
    t.owned->map.Clear();
    t.free->map.Clear();
    TouchMap(t.owned.get());
    TouchMap(t.free.get());
    for (IndexState& ix : t.indexes) {
      if (!ix.collector) continue;
      if (ix.stream) {
        // Its pages go to the tree written at the end, as when a stream stops.
        ix.streamed_pages = ix.stream->pages();
        ix.stream.reset();
      }
      SettlePendingEntries(ix);
      ix.entry_bytes = 0;
      ix.collector->Clear();
    }
    RETURN_IF_ERROR(RewriteTdef(t));
    // A page is filled again only once its rows are read, and only in a table whose rows all
    // sit on their own pages (one this session created): an overflow row of an older table
    // may point at a page read later. The rows grow, so the last of them go to new pages.
    const bool reuse = t.created_in_session;
    std::vector<uint32_t> emptied;
    PageBytes buf;
    PageBytes other;
    // Rows read and not yet stored again. Rows are read a page ahead of need, so a new page is
    // taken only once every old one is filled again, and the rows stay in page order.
    std::deque<std::vector<Value>> waiting;
    size_t next_page = 0;
    const auto read_next_page = [&]() -> Status {
      const uint32_t p = old_pages[next_page++];
      if (p >= pager_.page_count()) return Status::Ok();
      RETURN_IF_ERROR(ReadPage(p, buf.data()));
      if (buf[0] != f::kPageData || DataPageOwner(buf.data()) != t.tdef_page) return Status::Ok();
      const uint16_t n = DataPageRowCount(buf.data());
      for (uint16_t r = 0; r < n; ++r) {
        ASSIGN_OR_RETURN(const std::optional<std::string_view> bytes, LiveRowBytes(t, buf, p, r, &other));
        if (!bytes) continue;
        ASSIGN_OR_RETURN(std::vector<Cell> cells, DecodeRow(written_with, *bytes));
        ASSIGN_OR_RETURN(std::vector<Value> values, RowValues(written_with, cells));
        waiting.push_back(std::move(values));
      }
      if (reuse) {
        t.reusable_pages.push_back(p);
      } else {
        emptied.push_back(p);
      }
      return Status::Ok();
    };
    while (next_page < old_pages.size() || !waiting.empty()) {
      if (next_page < old_pages.size() && (waiting.empty() || (reuse && t.reusable_pages.empty()))) {
        RETURN_IF_ERROR(read_next_page());
        continue;
      }
      RETURN_IF_ERROR(InsertRow(t, waiting.front()));
      waiting.pop_front();
    }
    // Pages left without rows are made empty data pages, so that no reader walking the file's
    // pages meets the old rows.
    emptied.insert(emptied.end(), t.reusable_pages.begin(), t.reusable_pages.end());
    t.reusable_pages.clear();
    for (uint32_t p : emptied) {
      ASSIGN_OR_RETURN(CachedPage * page, GetPage(p, PageRole::kData));
      InitDataPage(page->bytes.data(), t.tdef_page);
      MarkDirty(page);
    }
    return Status::Ok();
  };
  Status rewritten = rewrite();
  if (!rewritten.ok()) {
    t.reusable_pages.clear();
    return Fail(rewritten);
  }
  return Status::Ok();
}

}  // namespace rowvane::target
