// Index key encoding: typed values to the byte strings Jet 4 orders its index entries by.
// Every encoding is chosen so that unsigned byte comparison of keys gives Access's order.
#include "target/index/index_key.h"

#include <bit>
#include <cstring>
#include <variant>

#include "target/index/index_format.h"
#include "target/index/text_key.h"

namespace rowvane::target::index {
namespace {

// Flags open each column's part, so NULLs group at one end: ascending NULL 0x00 sorts below the
// value flag 0x7F, and descending NULL 0xFF sorts above 0x80. IsAllNullKey tests these same bytes,
// so the writing and testing sides must change together.
constexpr uint8_t kAscendingFlag = 0x7F;
constexpr uint8_t kDescendingFlag = 0x80;
constexpr uint8_t kAscendingNull = 0x00;
constexpr uint8_t kDescendingNull = 0xFF;
constexpr size_t kTextKeyUnits = 255;  // only the first 255 UTF-16 units take part
// IsDeclinedKey compares against this text, so each path that refuses a text value must return
// exactly this message with kUnsupported.
constexpr char kDeclinedMessage[] = "text value has a character without an index key code";

Status Mismatch(ColumnType type) {
  return Status(StatusCode::kTypeMismatch,
                "index key value does not fit its " + std::string(ColumnTypeName(type)) + " column");
}

// Works from `from` to the end of `out`, so callers note the size before appending and invert
// straight afterwards. That keeps the flag byte and the parts of earlier columns untouched.
void Invert(std::string* out, size_t from) {
  for (size_t i = from; i < out->size(); ++i) (*out)[i] = static_cast<char>(~(*out)[i]);
}

// Appends `bytes` big-endian bytes of `value`.
void AppendBigEndian(uint64_t value, int bytes, std::string* out) {
  // Bits of `value` above the requested width are dropped, which AppendSigned and AppendFloating
  // rely on for narrow negative numbers.
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Signed integers: two's complement big-endian with the sign bit inverted, so that negative
// values sort first.
void AppendSigned(int64_t value, int bytes, bool ascending, std::string* out) {
  const size_t start = out->size();
  // With 2 bytes, 1 becomes 80 01 and -1 becomes 7F FF, so -1 sorts first. The cast sign-extends
  // -1 to 64 bits; the surplus high bytes are never written.
  const uint64_t bits = static_cast<uint64_t>(value) ^ (uint64_t{1} << (8 * bytes - 1));
  AppendBigEndian(bits, bytes, out);
  if (!ascending) Invert(out, start);
}

// IEEE numbers: non-negative values get the sign bit set, negative ones are inverted whole,
// which makes larger magnitudes of negative numbers sort first.
void AppendFloating(uint64_t bits, int bytes, bool ascending, std::string* out) {
  const size_t start = out->size();
  const uint64_t sign = uint64_t{1} << (8 * bytes - 1);
  const bool negative = (bits & sign) != 0;
  // In 4 bytes, 1.0 (3F800000) becomes BF800000, -1.0 (BF800000) becomes 407FFFFF and -2.0
  // (C0000000) becomes 3FFFFFFF, which byte order sorts as -2, -1, 1.
  AppendBigEndian(negative ? ~bits : (bits | sign), bytes, out);
  if (!ascending) Invert(out, start);
}

// Binary and GUID: 8-byte segments, each followed by 9 when more data follows, else by the
// number of bytes used in the (zero-padded) last segment. Descending inverts everything but
// the 9s of inner segments.
void AppendSegmented(std::string_view data, bool ascending, std::string* out) {
  size_t pos = 0;
  // The comparison is strict, so a value of exactly 8 bytes is a last segment and ends with 8, not
  // 9. Nine bytes give 8 bytes, a 9, one byte with seven zeros, then a 1: 18 bytes in all.
  while (data.size() - pos > 8) {
    const size_t start = out->size();
    out->append(data.substr(pos, 8));
    if (!ascending) Invert(out, start);
    // Pushed after the inversion so the 9 stays plain in descending keys. There a last segment's
    // count is inverted to 0xF7 or above, so a longer value sharing the same first 8 bytes sorts
    // ahead of the shorter one, as descending order wants.
    out->push_back(9);
    pos += 8;
  }
  const size_t rest = data.size() - pos;
  // Reached only for empty data, since the loop leaves 1 to 8 bytes of anything longer. An empty
  // value is then just its flag byte, which still differs from NULL.
  if (rest == 0) return;
  const size_t start = out->size();
  out->append(data.substr(pos));
  out->append(8 - rest, '\0');
  out->push_back(static_cast<char>(rest));
  if (!ascending) Invert(out, start);
}

using Uint128 = decltype(DecimalValue{}.magnitude);

Uint128 Pow10(int n) {
  Uint128 r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

// Numeric (Jet 4's legacy decimal order): a sign byte, then the magnitude at the column's scale
// as 16 bytes big-endian; the magnitude is inverted for negative values when ascending and for
// non-negative values when descending.
void AppendDecimal(const DecimalValue& value, uint8_t column_scale, bool ascending,
                   std::string* out) {
  // Bring the magnitude to the column's scale so that equal numbers give equal keys. For a column
  // of scale 2, 1.5 held as 15 at scale 1 becomes 150. Going to a smaller scale truncates: 129 at
  // scale 2 becomes 12 at scale 1.
  Uint128 magnitude = value.magnitude;
  if (value.scale < column_scale) {
    magnitude *= Pow10(column_scale - value.scale);
  } else if (value.scale > column_scale) {
    magnitude /= Pow10(value.scale - column_scale);
  }
  // Decided after rescaling, so a negative value that truncates to zero gets the same key as plain
  // zero. For example, -0.04 in a column of scale 1 has magnitude 4 / 10 = 0.
  const bool negative = value.negative && magnitude != 0;
  out->push_back(negative ? '\x00' : '\xFF');
  const size_t start = out->size();
  AppendBigEndian(static_cast<uint64_t>(magnitude >> 64), 8, out);
  AppendBigEndian(static_cast<uint64_t>(magnitude), 8, out);
  // True for negative with ascending and for non-negative with descending. `start` lies past the
  // sign byte, so that byte is the same in both directions.
  if (negative == ascending) Invert(out, start);
}

template <typename T>
const T* Get(const Value& v) {
  return std::get_if<T>(&v);
}

// Appends one column's part: its flag, then the value bytes chosen by the type's encoding. A case
// that finds an unfitting value breaks out of the switch to the shared exit, which removes the
// flag again and reports a mismatch; a case that succeeds returns directly.
Status AppendColumn(const IndexColumn& column, const Value& value, std::string* out) {
  const bool asc = column.ascending;
  const ColumnTypeFacts* facts = FactsOf(column.type);
  const KeyEncoding encoding = facts != nullptr ? facts->key : KeyEncoding::kNone;
  if (encoding == KeyEncoding::kNone) {
    return Status(StatusCode::kInvalidArgument,
                  "an " + std::string(ColumnTypeName(column.type)) + " column cannot be indexed");
  }
  if (encoding == KeyEncoding::kFlag) {
    // A Yes/No column has no NULL in an index: NULL counts as No.
    bool flag = false;
    if (const bool* b = Get<bool>(value)) {
      flag = *b;
    } else if (!IsNull(value)) {
      return Mismatch(column.type);
    }
    out->push_back(static_cast<char>(asc ? kAscendingFlag : kDescendingFlag));
    // Ascending gives 7F 00 for Yes and 7F FF for No; descending gives 80 FF for Yes and 80 00 for
    // No.
    out->push_back(static_cast<char>(flag == asc ? 0x00 : 0xFF));
    return Status::Ok();
  }
  if (IsNull(value)) {
    out->push_back(static_cast<char>(asc ? kAscendingNull : kDescendingNull));
    return Status::Ok();
  }
  // Remembered so that a failure after the flag is written can cut `out` back to where this column
  // began.
  const size_t flag_at = out->size();
  out->push_back(static_cast<char>(asc ? kAscendingFlag : kDescendingFlag));
  const int width = facts->key_width;
  switch (encoding) {
    case KeyEncoding::kUnsigned: {
      const int64_t* v = Get<int64_t>(value);
      // The range follows from the width: one byte takes 0 to 255. Without the check
      // AppendBigEndian would silently drop high bits and give two values the same key.
      if (v == nullptr || *v < 0 || *v >= (int64_t{1} << (8 * width))) break;
      const size_t start = out->size();
      AppendBigEndian(static_cast<uint64_t>(*v), width, out);
      if (!asc) Invert(out, start);
      return Status::Ok();
    }
    case KeyEncoding::kSigned: {
      // The value's alternative follows the column type (value.h): Currency holds its own.
      if (column.type == ColumnType::kCurrency) {
        const CurrencyValue* c = Get<CurrencyValue>(value);
        if (c == nullptr) break;
        AppendSigned(c->ten_thousandths, width, asc, out);
        return Status::Ok();
      }
      const int64_t* v = Get<int64_t>(value);
      const int64_t limit = int64_t{1} << (8 * width - 1);
      // For 2 bytes `limit` is 32768, so -32768 to 32767 pass.
      if (v == nullptr || *v < -limit || *v >= limit) break;
      AppendSigned(*v, width, asc, out);
      return Status::Ok();
    }
    case KeyEncoding::kFloat: {
      double number = 0;
      if (column.type == ColumnType::kDateTime) {
        const DateTimeValue* d = Get<DateTimeValue>(value);
        if (d == nullptr) break;
        number = d->days;
      } else {
        const double* v = Get<double>(value);
        if (v == nullptr) break;
        number = *v;
      }
      if (width == 4) {
        // Narrowing comes first, so the key holds the bits of the 4-byte number and not a cut-off
        // double.
        AppendFloating(std::bit_cast<uint32_t>(static_cast<float>(number)), 4, asc, out);
      } else {
        AppendFloating(std::bit_cast<uint64_t>(number), 8, asc, out);
      }
      return Status::Ok();
    }
    case KeyEncoding::kDecimal: {
      const DecimalValue* v = Get<DecimalValue>(value);
      if (v == nullptr) break;
      AppendDecimal(*v, column.scale, asc, out);
      return Status::Ok();
    }
    case KeyEncoding::kBytes: {
      const std::string* v = Get<std::string>(value);
      if (v == nullptr) break;
      AppendSegmented(*v, asc, out);
      return Status::Ok();
    }
    case KeyEncoding::kGuid: {
      const std::string* v = Get<std::string>(value);
      if (v == nullptr || v->size() != 16) break;
      // Keys take the GUID in its written order ({00112233-4455-6677-...}), not the stored
      // one, whose first three groups are little-endian.
      static constexpr int kWrittenOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
      std::string written(16, '\0');
      for (size_t k = 0; k < 16; ++k) written[k] = (*v)[kWrittenOrder[k]];
      // Sixteen bytes always make two segments: 8 bytes and a 9, then 8 bytes and an 8.
      AppendSegmented(written, asc, out);
      return Status::Ok();
    }
    case KeyEncoding::kText: {
      const std::u16string* v = Get<std::u16string>(value);
      if (v == nullptr) break;
      std::u16string_view text(*v);
      // Texts that differ only after unit 255 get equal keys here; the row pointer then orders
      // their entries (see CompareIndexEntries).
      if (text.size() > kTextKeyUnits) text = text.substr(0, kTextKeyUnits);
      if (!AppendTextKeyValue(text, asc, out)) {
        out->resize(flag_at);
        return Status(StatusCode::kUnsupported, kDeclinedMessage);
      }
      return Status::Ok();
    }
    case KeyEncoding::kNone:
    case KeyEncoding::kFlag:
      break;  // handled above
  }
  out->resize(flag_at);
  return Mismatch(column.type);
}

}  // namespace

Status CheckIndexColumns(std::span<const IndexColumn> columns) {
  if (columns.empty()) {
    return Status(StatusCode::kInvalidArgument, "an index needs at least one column");
  }
  if (columns.size() > kMaxColumnsPerIndex) {
    return Status(
        StatusCode::kLimitExceeded,
        "an index can have at most 10 columns, this one has " + std::to_string(columns.size()));
  }
  for (const IndexColumn& column : columns) {
    const ColumnTypeFacts* facts = FactsOf(column.type);
    if (facts == nullptr || facts->key == KeyEncoding::kNone) {
      // This shares kUnsupported with a declined text value but has another message, so
      // IsDeclinedKey returns false for it.
      return Status(StatusCode::kUnsupported,
                    "an " + std::string(ColumnTypeName(column.type)) + " column cannot be indexed");
    }
  }
  return Status::Ok();
}

Status AppendIndexKey(std::span<const IndexColumn> columns, std::span<const Value* const> values,
                      std::string* out) {
  if (columns.size() != values.size()) {
    return Status(StatusCode::kInvalidArgument, "index key: one value per index column expected");
  }
  // AppendColumn undoes only its own column. If the third column fails, the first two are already
  // in `out`, so the whole row's part is cut off here.
  const size_t start = out->size();
  for (size_t i = 0; i < columns.size(); ++i) {
    Status status = AppendColumn(columns[i], *values[i], out);
    if (!status.ok()) {
      out->resize(start);
      return status;
    }
  }
  return Status::Ok();
}

Result<std::string> EncodeIndexKey(std::span<const IndexColumn> columns,
                                   std::span<const Value* const> values) {
  std::string key;
  RETURN_IF_ERROR(AppendIndexKey(columns, values, &key));
  return key;
}

Result<std::string> EncodeRowKey(std::span<const IndexColumn> columns, std::span<const Value> row) {
  const Value* values[kMaxColumnsPerIndex];
  // Must come before the loop, which fills a fixed array of kMaxColumnsPerIndex pointers.
  if (columns.size() > kMaxColumnsPerIndex) {
    return Status(StatusCode::kLimitExceeded, "an index can have at most 10 columns");
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].column_number >= row.size()) {
      return Status(StatusCode::kInvalidArgument, "index column number lies outside the row");
    }
    // Points into `row` without copying, so `row` must stay alive until the key is encoded.
    values[i] = &row[columns[i].column_number];
  }
  return EncodeIndexKey(columns, std::span<const Value* const>(values, columns.size()));
}

bool IsDeclinedKey(const Status& status) {
  return status.code() == StatusCode::kUnsupported && status.message() == kDeclinedMessage;
}

bool IsAllNullKey(std::span<const IndexColumn> columns, std::string_view key) {
  // A NULL part is exactly one byte, so an all-NULL key has one byte per column: a NULL ascending
  // column followed by a NULL descending one is 00 FF. Size alone is not enough, because an empty
  // binary value is also a lone flag byte, hence the check of each flag below.
  if (key.size() != columns.size()) return false;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].type == ColumnType::kBoolean) return false;
    const uint8_t null_flag = columns[i].ascending ? kAscendingNull : kDescendingNull;
    if (static_cast<uint8_t>(key[i]) != null_flag) return false;
  }
  return true;
}

bool HasNullKeyColumn(std::span<const IndexColumn> columns, std::span<const Value* const> values) {
  // Stops at the shorter of the two spans, so a count mismatch is not reported here.
  for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    if (columns[i].type != ColumnType::kBoolean && IsNull(*values[i])) return true;
  }
  return false;
}

std::string CatalogIdKey(int32_t id) {
  // Builds by hand what AppendColumn gives for an ascending 4-byte signed column: id 5 becomes 7F
  // 80 00 00 05. The two must stay in step.
  std::string key(1, static_cast<char>(kAscendingFlag));
  AppendSigned(id, 4, true, &key);
  return key;
}

Result<std::string> CatalogParentIdNameKey(int32_t parent_id, std::u16string_view name) {
  std::string key = CatalogIdKey(parent_id);
  key.push_back(static_cast<char>(kAscendingFlag));
  // The same cut as for text columns in AppendColumn, so a long name keys alike by either route.
  if (name.size() > kTextKeyUnits) name = name.substr(0, kTextKeyUnits);
  if (!AppendTextKeyValue(name, true, &key)) {
    return Status(StatusCode::kUnsupported, kDeclinedMessage);
  }
  return key;
}

}  // namespace rowvane::target::index
