// The schema the engine keeps beside a table's definition: the property maps of its catalog row
// (Required, DefaultValue, AllowZeroLength, Description), rewritten in place when they change,
// and the AutoNumber's last value in the definition.
#include <cstring>

#include "target/encoding.h"
#include "target/engine_impl.h"
#include "target/jet4_format.h"
#include "target/sql/convert_value.h"

namespace rowvane::target {
namespace f = format;

void Engine::Impl::LoadTableProperties(Table& t, std::string_view blob) {
  const size_t n = t.def.columns.size();
  t.defaults.assign(n, std::nullopt);
  t.no_zero_length.assign(n, false);
  // With an empty blob the table keeps the cleared vectors from above: no defaults, and
  // zero-length text allowed everywhere.
  if (blob.empty()) return;
  auto maps = ParseProperties(blob);
  if (!maps.ok()) return;  // properties we cannot read: the table keeps none
  t.properties = std::move(maps).value();
  for (const PropertyMap& m : t.properties.maps) {
    if (m.kind != PropertyMap::kColumnMap) continue;
    int i = ColumnIndex(t, m.name);
    if (i < 0) continue;
    // A property that yields no boolean counts as not required here and as zero-length allowed on
    // the next line, so only an explicit value restricts a column.
    if (BooleanOf(m.Find(kPropRequired)).value_or(false)) t.not_null[i] = true;
    // The flag has the opposite sense of the property: a stored AllowZeroLength of false becomes
    // no_zero_length true, which InsertRow tests.
    if (!BooleanOf(m.Find(kPropAllowZeroLength)).value_or(true)) t.no_zero_length[i] = true;
    if (auto expression = TextOf(m.Find(kPropDefaultValue))) {
      t.defaults[i] = sql::ParseDefaultExpression(*expression, t.specs[i]);
    }
  }
}

// Writes t.properties, which the caller must already have set to the new maps, into the LvProp
// cell of the table's catalog row. The row is decoded, given the new cell and encoded again at the
// same page and row number. Refusals up to the budget check return a plain status; failures after
// the long value is stored go through Fail.
Status Engine::Impl::StoreTableProperties(Table& t) {
  CatalogEntry* entry = nullptr;
  for (CatalogEntry& e : catalog_) {
    // A table's catalog id is the page number of its definition. The parent is compared too, so
    // that an entry outside the tables container with the same number is not taken for it.
    if (e.parent_id == f::kTablesContainerId && static_cast<uint32_t>(e.id) == t.tdef_page) entry = &e;
  }
  // A missing column gives a negative index; the test below checks for that before it uses the
  // index on the columns.
  const int c_prop = ColumnIndex(*objects_, u"LvProp");
  // The blob goes to the column's long-value pages, which only a long-value column has.
  if (entry == nullptr || entry->row_ref == 0 || c_prop < 0 || !objects_->def.columns[c_prop].IsLongValue()) {
    return Status(StatusCode::kUnsupported, "The catalog row of the table cannot hold properties.",
                  StatusContext{t.name, "", -1, -1});
  }
  RETURN_IF_ERROR(PrepareForWrite(*objects_));
  const std::string blob = SerializeProperties(t.properties);
  const uint32_t page_number = PageOf(entry->row_ref);
  const uint8_t row_number = static_cast<uint8_t>(RowOf(entry->row_ref));
  ASSIGN_OR_RETURN(CachedPage * page, GetPage(page_number, PageRole::kData));
  auto current = ReadDataRow(page->bytes.data(), row_number);
  // A deleted row has nothing to rewrite, and an overflow row leads to bytes elsewhere, so neither
  // can be resized at this row number.
  if (!current || current->deleted || current->overflow) {
    return Status(StatusCode::kUnsupported, "The catalog row of the table cannot be rewritten in place.",
                  StatusContext{t.name, "", -1, static_cast<int64_t>(page_number)});
  }
  // A copy, because the page's own bytes are overwritten further down while the old length is
  // still needed to measure growth.
  const std::string old_row(current->bytes);
  ASSIGN_OR_RETURN(std::vector<Cell> cells, DecodeRow(objects_->def, old_row));

  // Check the room first: nothing changes for a statement that cannot be carried out. A blob
  // that could go inline goes into a long-value row instead when the page lacks the room, so
  // the row grows by at most its 12-byte header.
  const size_t free_space = DataPageFreeSpace(page->bytes.data());
  // Encodes a trial row with zero bytes standing in for the cell, since only the size matters.
  // With a 40-byte blob the cell takes 12 + 40 = 52 bytes inline and 12 otherwise. A row that does
  // not grow needs no free space. The call leaves the placeholder cell and row behind, so both
  // must be filled again before use.
  auto fits = [&](bool inline_blob, std::string* row) {
    const std::string placeholder(f::kLongValueHeaderSize + (inline_blob ? blob.size() : 0), '\0');
    cells[c_prop].null = false;
    cells[c_prop].bytes = placeholder;
    EncodeRow(objects_->def, objects_->layout, cells, row);
    return row->size() <= f::kMaxRowSize &&
           (row->size() <= old_row.size() || row->size() - old_row.size() <= free_space);
  };
  std::string new_row;
  // Inline is tried first, and only for a short blob. If the old row has 100 bytes and the page 30
  // free, a trial row of 152 is refused for growing by 52, while one of 112 grows by 12 and
  // passes, so the blob goes to a long-value page.
  bool in_row = blob.size() <= f::kLongValueMaxInline && fits(true, &new_row);
  if (!in_row && !fits(false, &new_row)) {
    return Status(StatusCode::kLimitExceeded,
                  "The catalog page of the table '" + t.name + "' has no room for its properties.",
                  StatusContext{t.name, "", -1, static_cast<int64_t>(page_number)});
  }
  // Rounding down and adding 2 covers the pieces StoreLongValue may write: a blob of two and a
  // half chunks makes three pieces and is budgeted as 2 + 2 = 4.
  RETURN_IF_ERROR(CheckBudget(blob.size() / f::kLongValueChunk + 2));

  // From here on only an I/O failure can stop the change. The old value's long-value row, if
  // any, stays unreferenced on its page.
  if (!objects_->in_statement) {
    // The flag keeps a table from being listed twice when one statement touches it again.
    objects_->in_statement = true;
    statement_tables_.push_back(objects_);
  }
  // The result is the cell's whole content, the header and, when in_row is set, the blob behind
  // it. Its length equals the placeholder's, so the room measured above still holds.
  auto header = StoreLongValue(*objects_, static_cast<size_t>(c_prop), blob, in_row);
  if (!header.ok()) return Fail(header.status());
  cells[c_prop].bytes = *header;
  // The row is encoded again because new_row still holds the zeros of the last trial.
  EncodeRow(objects_->def, objects_->layout, cells, &new_row);
  if (!ResizeDataRow(page->bytes.data(), row_number, new_row)) {
    return Fail(Status(StatusCode::kInternal, "The catalog row could not be rewritten."));
  }
  MarkDirty(page);
  // The catalog entry in memory follows only after the page has changed, so a refusal leaves it
  // with the old blob.
  entry->properties = blob;
  return Status::Ok();
}

namespace {

Status NoSuchColumn(const Table& t, std::string_view column) {
  return Status(StatusCode::kNotFound, "The table '" + t.name + "' has no column '" + std::string(column) + "'.",
                StatusContext{t.name, std::string(column), -1, -1});
}

}  // namespace

// StoreTableProperties serializes t.properties, so the new maps are swapped in before the call.
// The parameter then holds the old ones, and a second swap brings them back if storing fails.
Status Engine::Impl::ReplaceTableProperties(Table& t, PropertyMaps changed) {
  std::swap(t.properties, changed);
  changing_ = true;
  Status stored = StoreTableProperties(t);
  if (!stored.ok()) std::swap(t.properties, changed);
  return stored;
}

// An empty column name means the table itself, and an empty text removes the description instead
// of storing an empty one.
Status Engine::Impl::SetDescription(std::string_view table, std::string_view column, std::string_view text) {
  RETURN_IF_ERROR(WritableOrError());
  Table* t = FindTable(table);
  if (t == nullptr) return Status(StatusCode::kNotFound, "The table '" + std::string(table) + "' does not exist.");
  if (!t->unwritable.ok()) return t->unwritable;
  // The limit below counts UTF-16 units, so a character above U+FFFF uses two of the 255.
  auto text16 = Utf8ToUtf16(text);
  if (!text16) return Status(StatusCode::kInvalidArgument, "The description is not valid UTF-8.");
  // Access keeps descriptions up to 255 characters.
  if (text16->size() > f::kMaxTextChars) {
    return Status(StatusCode::kLimitExceeded, "A description holds at most 255 characters.",
                  StatusContext{t->name, std::string(column), -1, -1});
  }
  // The maps are changed in a copy, which takes their place only to be stored.
  PropertyMaps changed = t->properties;
  changed.Ensure(t->name16, PropertyMap::kTableMap);
  PropertyMap* m = nullptr;
  if (column.empty()) {
    m = &changed.Ensure(t->name16, PropertyMap::kTableMap);
  } else {
    auto column16 = Utf8ToUtf16(column);
    // A name that is not valid UTF-8 is reported like an unknown column.
    int i = column16 ? ColumnIndex(*t, *column16) : -1;
    if (i < 0) return NoSuchColumn(*t, column);
    // The map is named as the definition spells the column, not as the caller did, so
    // LoadTableProperties finds it by that name.
    m = &changed.Ensure(t->def.columns[i].name, PropertyMap::kColumnMap);
  }
  if (text16->empty()) {
    m->Remove(kPropDescription);
  } else {
    m->Set(MemoProperty(kPropDescription, *text16));
  }
  return ReplaceTableProperties(*t, std::move(changed));
}

// Shared checks for the methods that change one column. It changes nothing itself, and the
// returned index refers to both def.columns and the vectors kept beside it, such as specs and
// not_null.
Result<Engine::Impl::ColumnToChange> Engine::Impl::FindColumnToChange(std::string_view table,
                                                                   std::string_view column) {
  RETURN_IF_ERROR(WritableOrError());
  Table* t = FindTable(table);
  if (t == nullptr) return Status(StatusCode::kNotFound, "The table '" + std::string(table) + "' does not exist.");
  if (!t->unwritable.ok()) return t->unwritable;
  auto column16 = Utf8ToUtf16(column);
  int i = column16 ? ColumnIndex(*t, *column16) : -1;
  if (i < 0) return NoSuchColumn(*t, column);
  return ColumnToChange{t, i};
}

// Only forbidding needs a look at the rows, since allowing cannot make an existing row invalid.
// The flag InsertRow obeys changes last, so a failed store leaves the old rule in force.
Status Engine::Impl::SetAllowZeroLength(std::string_view table, std::string_view column, bool allow) {
  ASSIGN_OR_RETURN(const ColumnToChange target, FindColumnToChange(table, column));
  Table* t = target.table;
  const int i = target.column;
  const ColumnType type = t->def.columns[i].type;
  if (type != ColumnType::kText && type != ColumnType::kMemo) {
    return Status(StatusCode::kInvalidArgument,
                  "Allow Zero Length applies to Text and Memo columns; '" + std::string(column) + "' is " +
                      std::string(ColumnTypeName(type)) + ".",
                  StatusContext{t->name, std::string(column), -1, -1});
  }
  if (!allow) {
    // Rows already holding a zero-length text would break the rule the property states.
    bool found = false;
    RETURN_IF_ERROR(PrepareForWrite(*t));
    RETURN_IF_ERROR(ForEachRow(*t, [&](uint32_t, uint8_t, const std::vector<Cell>& cells) -> Status {
      // NULL is not a zero-length text and passes. After the first hit the scan goes on but
      // decodes no more cells.
      if (!found && !cells[i].null) {
        ASSIGN_OR_RETURN(Value v, CellValue(t->def.columns[i], cells[i]));
        // std::get throws on another alternative, so this relies on the Text or Memo check above.
        found = std::get<std::u16string>(v).empty();
      }
      return Status::Ok();
    }));
    if (found) {
      return Status(StatusCode::kConstraint,
                    "The column '" + std::string(column) + "' already holds zero-length texts.",
                    StatusContext{t->name, std::string(column), -1, -1});
    }
  }
  PropertyMaps changed = t->properties;
  changed.Ensure(t->name16, PropertyMap::kTableMap);
  changed.Ensure(t->def.columns[i].name, PropertyMap::kColumnMap).Set(BooleanProperty(kPropAllowZeroLength, allow));
  RETURN_IF_ERROR(ReplaceTableProperties(*t, std::move(changed)));
  t->no_zero_length[i] = !allow;
  return Status::Ok();
}

// Scans for NULL before requiring values, stores the property, and only then updates not_null,
// which InsertRow checks. A failure on the way leaves the enforced rule as it was.
Status Engine::Impl::SetRequired(std::string_view table, std::string_view column, bool required) {
  ASSIGN_OR_RETURN(const ColumnToChange target, FindColumnToChange(table, column));
  Table* t = target.table;
  const int i = target.column;
  RETURN_IF_ERROR(PrepareForWrite(*t));
  if (required) {
    // Rows already holding NULL would break the rule the property states.
    bool found = false;
    RETURN_IF_ERROR(ForEachRow(*t, [&](uint32_t, uint8_t, const std::vector<Cell>& cells) -> Status {
      found = found || cells[i].null;
      return Status::Ok();
    }));
    if (found) {
      return Status(StatusCode::kConstraint, "The column '" + std::string(column) + "' already holds NULL.",
                    StatusContext{t->name, std::string(column), -1, -1});
    }
  }
  PropertyMaps changed = t->properties;
  changed.Ensure(t->name16, PropertyMap::kTableMap);
  PropertyMap& m = changed.Ensure(t->def.columns[i].name, PropertyMap::kColumnMap);
  // A column that is not required carries no Required property, as one created without NOT NULL.
  if (required) {
    m.Set(BooleanProperty(kPropRequired, true));
  } else {
    m.Remove(kPropRequired);
  }
  RETURN_IF_ERROR(ReplaceTableProperties(*t, std::move(changed)));
  // A primary key's columns refuse NULL whatever the property says.
  t->not_null[i] = required || InPrimaryKey(*t, i);
  return Status::Ok();
}

Status Engine::Impl::SetTextSize(std::string_view table, std::string_view column, int characters) {
  ASSIGN_OR_RETURN(const ColumnToChange target, FindColumnToChange(table, column));
  Table* t = target.table;
  const int i = target.column;
  ColumnInfo& c = t->def.columns[i];
  if (c.type != ColumnType::kText) {
    return Status(StatusCode::kInvalidArgument,
                  "Only a Text column's size can change; '" + std::string(column) + "' is " +
                      std::string(ColumnTypeName(c.type)) + ".",
                  StatusContext{t->name, std::string(column), -1, -1});
  }
  // The length is in bytes, two per character: 100 bytes make 50 characters, so 50 to 255 are
  // accepted, 50 returns without a write, and 49 is refused.
  const int current = c.length / 2;
  if (characters < current || characters > static_cast<int>(f::kMaxTextChars)) {
    return Status(StatusCode::kInvalidArgument,
                  "A Text column grows from its " + std::to_string(current) + " characters to at most " +
                      std::to_string(f::kMaxTextChars) + "; " + std::to_string(characters) + " is outside that.",
                  StatusContext{t->name, std::string(column), -1, -1});
  }
  if (characters == current) return Status::Ok();
  // Rows hold a Text's value at its own length, and index keys do not depend on the size: only
  // the definition changes.
  RETURN_IF_ERROR(PrepareForWrite(*t));
  changing_ = true;
  // At most 2 * 255 = 510, which fits 16 bits. InsertRow checks this length while literals are
  // converted by the spec's size, so the two must change together, and before RewriteTdef, which
  // is given only the table.
  c.length = static_cast<uint16_t>(2 * characters);
  t->specs[i].size = characters;
  Status written = RewriteTdef(*t);
  if (!written.ok()) return Fail(written);
  return Status::Ok();
}

// Writes just the four bytes of the last number, not the whole definition. t.autonumber must be up
// to date first, as it is after Commit in InsertRow. A negative number is kept in two's
// complement, so -1 becomes 0xFFFFFFFF.
Status Engine::Impl::PatchAutoNumber(Table& t) {
  t.def.autonumber = static_cast<uint32_t>(t.autonumber.last());
  uint8_t word[4];
  PutU32(word, t.def.autonumber);
  return PatchTdef(t, f::kTdefAutoNumber, word, 4);
}

Status Engine::Impl::SetNextAutoNumber(std::string_view table, int64_t next) {
  RETURN_IF_ERROR(WritableOrError());
  Table* t = FindTable(table);
  if (t == nullptr) return Status(StatusCode::kNotFound, "The table '" + std::string(table) + "' does not exist.");
  if (!t->unwritable.ok()) return t->unwritable;
  if (!t->autonumber.active()) {
    return Status(StatusCode::kInvalidArgument, "The table '" + t->name + "' has no AutoNumber column.",
                  StatusContext{t->name, "", -1, -1});
  }
  // The new number is tried on a copy, so a refusal leaves the table's numbering untouched.
  AutoNumber raised = t->autonumber;
  auto changed = raised.RaiseNext(next);
  if (!changed.ok()) return changed.status().WithTable(t->name);
  // False means the numbering did not change, so nothing is written.
  if (!*changed) return Status::Ok();
  RETURN_IF_ERROR(PrepareForWrite(*t));
  changing_ = true;
  // Must come before PatchAutoNumber, which reads the number to store from here.
  t->autonumber = raised;
  Status patched = PatchAutoNumber(*t);
  return patched.ok() ? patched : Fail(patched);
}

}  // namespace rowvane::target
