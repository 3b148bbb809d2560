// Index key encoding: exact bytes per type and direction, and order preservation (the order of
// the keys' bytes must be the order of the values, or its reverse for descending columns).
#include "target/index/index_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace rowvane::target::index {
namespace {

// Checks index key encoding at two levels: exact bytes for single values, and the relative order
// of whole keys. The byte tests encode through one-column helpers and compare spaced hex text, so
// a mismatch shows the differing byte directly. The order tests compare the raw key strings
// instead, which works because std::string compares its chars as unsigned bytes and ranks a prefix
// first. The remaining tests cover multi-column keys, rejected input, NULL detection and the two
// catalog key helpers.
std::string Hex(const std::string& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  // The loop variable must be unsigned: where char is signed, a byte such as 0x80 would turn
  // negative and the shift below would index before the digit table.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Encodes one value as a one-column key. A failure is recorded with EXPECT because ASSERT needs a
// void function; the returned "error" matches no expected hex, so the caller's comparison fails
// too instead of reading an absent key.
std::string KeyHex(ColumnType type, const Value& value, bool ascending = true, uint8_t scale = 0) {
  const IndexColumn column{type, ascending, scale};
  // Values are passed as pointers parallel to the columns, so the referenced value must outlive
  // the encode call.
  const Value* values[] = {&value};
  Result<std::string> key = EncodeIndexKey(std::span(&column, 1), values);
  EXPECT_TRUE(key.ok()) << key.status().ToString();
  return key.ok() ? Hex(*key) : "error";
}

// The sign is kept apart from the magnitude, so Dec(true, 150, 2) is -1.50 and a negative zero can
// be expressed.
DecimalValue Dec(bool negative, uint64_t magnitude, uint8_t scale) {
  return DecimalValue{negative, magnitude, scale};
}

// The scale here belongs to the column, not to the value. A decimal value carries its own, and the
// two may differ: 15 at scale 1 in a column of scale 2 is keyed as 150, hex 96.
struct KeyCase {
  const char* name;
  ColumnType type;
  Value value;
  bool ascending;
  uint8_t scale;
  const char* hex;
};

// Non-NULL parts start with 7F ascending or 80 descending; NULL is the single byte 00 or FF. Those
// flags put NULL at the proper end in both directions. Integers are big-endian, with the sign bit
// flipped for signed types: long 2 becomes 80 00 00 02, and its descending form is the complement,
// 7F FF FF FD. Byte is unsigned, so 200 stays C8.
TEST(IndexKeyTest, EncodesEachTypeAsJetDoes) {
  // Non-negative doubles get the sign bit set (1.0 is 3F F0, giving BF F0), while negative ones
  // are complemented throughout (-98.5 is C0 58 A0, giving 3F A7 5F). Binary data is cut into
  // groups of eight bytes, each followed by 09 if more follows, otherwise by the count of used
  // bytes after zero padding. Descending complements data, padding and the final count, but the 09
  // stays as it is.
  const KeyCase cases[] = {
      {"long 2", ColumnType::kLong, int64_t{2}, true, 0, "7F 80 00 00 02"},
      {"long catalog id", ColumnType::kLong, int64_t{0x0F000001}, true, 0, "7F 8F 00 00 01"},
      {"long -1", ColumnType::kLong, int64_t{-1}, true, 0, "7F 7F FF FF FF"},
      {"long min", ColumnType::kLong, int64_t{INT32_MIN}, true, 0, "7F 00 00 00 00"},
      {"long 2 desc", ColumnType::kLong, int64_t{2}, false, 0, "80 7F FF FF FD"},
      {"integer -2", ColumnType::kInteger, int64_t{-2}, true, 0, "7F 7F FE"},
      {"integer 300", ColumnType::kInteger, int64_t{300}, true, 0, "7F 81 2C"},
      {"byte 200", ColumnType::kByte, int64_t{200}, true, 0, "7F C8"},
      {"byte 200 desc", ColumnType::kByte, int64_t{200}, false, 0, "80 37"},
      {"currency 1.0000", ColumnType::kCurrency, CurrencyValue{10000}, true, 0,
       "7F 80 00 00 00 00 00 27 10"},
      {"currency -0.0001", ColumnType::kCurrency, CurrencyValue{-1}, true, 0,
       "7F 7F FF FF FF FF FF FF FF"},
      {"double -98.5", ColumnType::kDouble, -98.5, true, 0, "7F 3F A7 5F FF FF FF FF FF"},
      {"double 0", ColumnType::kDouble, 0.0, true, 0, "7F 80 00 00 00 00 00 00 00"},
      {"double 1", ColumnType::kDouble, 1.0, true, 0, "7F BF F0 00 00 00 00 00 00"},
      {"double 1 desc", ColumnType::kDouble, 1.0, false, 0, "80 40 0F FF FF FF FF FF FF"},
      {"double -98.5 desc", ColumnType::kDouble, -98.5, false, 0, "80 C0 58 A0 00 00 00 00 00"},
      {"single 1.5", ColumnType::kSingle, 1.5, true, 0, "7F BF C0 00 00"},
      {"date 1899-12-28 12:00", ColumnType::kDateTime, DateTimeValue{-1.5}, true, 0,
       "7F 40 07 FF FF FF FF FF FF"},
      {"date 2015-11-21", ColumnType::kDateTime, DateTimeValue{42329.0}, true, 0,
       "7F C0 E4 AB 20 00 00 00 00"},
      {"null asc", ColumnType::kLong, NullValue{}, true, 0, "00"},
      {"null desc", ColumnType::kText, NullValue{}, false, 0, "FF"},
      {"yes", ColumnType::kBoolean, true, true, 0, "7F 00"},
      {"no", ColumnType::kBoolean, false, true, 0, "7F FF"},
      {"null yes/no counts as no", ColumnType::kBoolean, NullValue{}, true, 0, "7F FF"},
      {"yes desc", ColumnType::kBoolean, true, false, 0, "80 FF"},
      {"binary empty", ColumnType::kBinary, std::string(), true, 0, "7F"},
      {"binary 3", ColumnType::kBinary, std::string("\x01\x02\x03"), true, 0,
       "7F 01 02 03 00 00 00 00 00 03"},
      {"binary 9", ColumnType::kBinary, std::string("ABCDEFGHI"), true, 0,
       "7F 41 42 43 44 45 46 47 48 09 49 00 00 00 00 00 00 00 01"},
      {"binary 9 desc", ColumnType::kBinary, std::string("ABCDEFGHI"), false, 0,
       "80 BE BD BC BB BA B9 B8 B7 09 B6 FF FF FF FF FF FF FF FE"},
      // Stored {33323130-3534-3736-3839-616263646566}: the key takes the written order.
      {"guid", ColumnType::kGuid, std::string("0123456789abcdef"), true, 0,
       "7F 33 32 31 30 35 34 37 36 09 38 39 61 62 63 64 65 66 08"},
      {"guid desc", ColumnType::kGuid, std::string("0123456789abcdef"), false, 0,
       "80 CC CD CE CF CA CB C8 C9 09 C7 C6 9E 9D 9C 9B 9A 99 F7"},
      {"decimal 1.50", ColumnType::kNumeric, Dec(false, 150, 2), true, 2,
       "7F FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 96"},
      {"decimal 1.5 rescaled", ColumnType::kNumeric, Dec(false, 15, 1), true, 2,
       "7F FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 96"},
      {"decimal -1.50", ColumnType::kNumeric, Dec(true, 150, 2), true, 2,
       "7F 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 69"},
      {"decimal -0 is 0", ColumnType::kNumeric, Dec(true, 0, 0), true, 0,
       "7F FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"decimal 1.50 desc", ColumnType::kNumeric, Dec(false, 150, 2), false, 2,
       "80 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 69"},
      {"text Tables", ColumnType::kText, std::u16string(u"Tables"), true, 0,
       "7F 6D 4A 4C 5E 51 6B 01 00"},
      {"text empty", ColumnType::kText, std::u16string(), true, 0, "7F 01 00"},
      {"memo Mueller", ColumnType::kMemo, std::u16string(u"M\u00fcller"), true, 0,
       "7F 60 6F 5E 5E 51 69 01 02 13 00"},
  };
  for (const KeyCase& c : cases) {
    // The trace names the table row in a failure message, since all rows share one assertion line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyHex(c.type, c.value, c.ascending, c.scale), c.hex);
  }
}

// Parts are joined with no separator: the long takes five bytes, the text part ends with 01 00,
// and the descending NULL adds just FF.
TEST(IndexKeyTest, CompositeKeysConcatenateColumnParts) {
  const IndexColumn columns[] = {{ColumnType::kLong, true, 0, 0},
                                 {ColumnType::kText, true, 0, 1},
                                 {ColumnType::kInteger, false, 0, 2}};
  const std::vector<Value> row = {int64_t{0x0F000000}, std::u16string(u"Tables"), NullValue{}};
  Result<std::string> key = EncodeRowKey(columns, row);
  ASSERT_TRUE(key.ok()) << key.status().ToString();
  EXPECT_EQ(Hex(*key), "7F 8F 00 00 00 7F 6D 4A 4C 5E 51 6B 01 00 FF");

  // The row holds one value while the index has three columns. That must be an error and not a key
  // with the absent columns taken as NULL.
  const std::vector<Value> short_row = {int64_t{1}};
  EXPECT_EQ(EncodeRowKey(columns, short_row).status().code(), StatusCode::kInvalidArgument);
}

TEST(IndexKeyTest, TextKeysCompareAsAccessCompares) {
  // The lambda returns the key as an owned string, so nothing refers to its local value
  // afterwards.
  auto text_key = [](std::u16string s) {
    const IndexColumn column{ColumnType::kText, true};
    const Value value = std::move(s);
    const Value* values[] = {&value};
    return EncodeIndexKey(std::span(&column, 1), values).value();
  };
  // Equal keys mean the index cannot tell the texts apart: case and trailing spaces leave no trace
  // in the bytes. The next check guards against a key that ignores too much.
  EXPECT_EQ(text_key(u"abc"), text_key(u"ABC  "));
  EXPECT_NE(text_key(u"abc"), text_key(u"abd"));
  // Only the first 255 characters take part.
  EXPECT_EQ(text_key(std::u16string(300, u'a')), text_key(std::u16string(255, u'a')));
  // Shows the cut is not made earlier: the 255th character still changes the key.
  EXPECT_NE(text_key(std::u16string(255, u'a')), text_key(std::u16string(254, u'a')));
}

// Values in ascending order must give strictly increasing keys, and strictly decreasing keys
// for a descending column.
void ExpectOrderPreserved(ColumnType type, const std::vector<Value>& ascending_values,
                          uint8_t scale = 0) {
  // The same list serves both directions; only the expected comparison flips.
  for (bool ascending : {true, false}) {
    SCOPED_TRACE(ascending ? "ascending" : "descending");
    const IndexColumn column{type, ascending, scale};
    std::vector<std::string> keys;
    for (const Value& v : ascending_values) {
      const Value* values[] = {&v};
      Result<std::string> key = EncodeIndexKey(std::span(&column, 1), values);
      // ASSERT leaves only this helper, not the calling test, so later type blocks still run.
      ASSERT_TRUE(key.ok()) << key.status().ToString();
      keys.push_back(*key);
    }
    // Comparing neighbours is enough, because the order of byte strings is transitive. Strict
    // comparison also rejects two different values that share a key.
    for (size_t i = 1; i < keys.size(); ++i) {
      SCOPED_TRACE("values " + std::to_string(i - 1) + " and " + std::to_string(i));
      if (ascending) {
        EXPECT_LT(keys[i - 1], keys[i]) << Hex(keys[i - 1]) << " / " << Hex(keys[i]);
      } else {
        EXPECT_GT(keys[i - 1], keys[i]) << Hex(keys[i - 1]) << " / " << Hex(keys[i]);
      }
    }
  }
}

TEST(IndexKeyTest, KeyOrderFollowsValueOrder) {
  // NULL sorts first ascending and last descending.
  {
    SCOPED_TRACE("long");
    // The values sit on the byte boundaries. -1 to 0 goes from 7F FF FF FF to 80 00 00 00, which
    // relies on the flipped sign bit, and 255 to 256 would sort backwards if the bytes were
    // little-endian.
    ExpectOrderPreserved(ColumnType::kLong,
                         {NullValue{}, int64_t{INT32_MIN}, int64_t{-65536}, int64_t{-1}, int64_t{0},
                          int64_t{1}, int64_t{255}, int64_t{256}, int64_t{INT32_MAX}});
  }
  {
    SCOPED_TRACE("integer");
    ExpectOrderPreserved(ColumnType::kInteger,
                         {NullValue{}, int64_t{-32768}, int64_t{-1}, int64_t{0}, int64_t{32767}});
  }
  {
    SCOPED_TRACE("byte");
    // 127 and 128 straddle the top bit, which must not be treated as a sign here.
    ExpectOrderPreserved(ColumnType::kByte,
                         {NullValue{}, int64_t{0}, int64_t{127}, int64_t{128}, int64_t{255}});
  }
  {
    SCOPED_TRACE("currency");
    ExpectOrderPreserved(ColumnType::kCurrency,
                         {NullValue{}, CurrencyValue{INT64_MIN}, CurrencyValue{-10000},
                          CurrencyValue{0}, CurrencyValue{1}, CurrencyValue{INT64_MAX}});
  }
  const double inf = std::numeric_limits<double>::infinity();
  {
    SCOPED_TRACE("double");
    // Among negative values the larger magnitude must sort first, which is what complementing all
    // their bytes achieves. The infinities need no special place; their bit patterns already lie
    // beyond the finite values.
    ExpectOrderPreserved(ColumnType::kDouble, {NullValue{}, -inf, -1e300, -98.5, -1.0, -1e-300, 0.0,
                                               1e-300, 1.0, 98.5, 1e300, inf});
  }
  {
    SCOPED_TRACE("single");
    // The values arrive as doubles but are keyed in four bytes, so neighbours must stay distinct
    // after narrowing to single precision.
    ExpectOrderPreserved(ColumnType::kSingle,
                         {NullValue{}, -3e38, -1.5, -1e-30, 0.0, 1e-30, 2.0, 3e38});
  }
  {
    SCOPED_TRACE("dates before and after 1899-12-30");
    // Dates are keyed like doubles by their day number, so the negative ones exercise the
    // complemented form.
    ExpectOrderPreserved(ColumnType::kDateTime,
                         {NullValue{}, DateTimeValue{-657434.0}, DateTimeValue{-1.75},
                          DateTimeValue{-1.5}, DateTimeValue{0.0}, DateTimeValue{0.25},
                          DateTimeValue{42329.94}, DateTimeValue{2958465.99}});
  }
  {
    // One and two zero bytes pad to the same eight bytes, so only the count, 01 against 02,
    // separates them. Likewise eight bytes end in 08 where nine continue with 09. Strings with
    // embedded zeros need an explicit length, or the literal would stop at the first zero.
    SCOPED_TRACE("binary");
    // (The empty value is left out: its key is the flag byte alone, which sorts first in both
    // directions, as Jet's segment encoding has it.)
    ExpectOrderPreserved(
        ColumnType::kBinary,
        {NullValue{}, std::string(1, '\0'), std::string(2, '\0'), std::string("\x00\x01", 2),
         std::string("ABCDEFGH"), std::string("ABCDEFGH\x00", 9), std::string("ABCDEFGHI"),
         std::string("ABCDEFGI"), std::string("\xFF")});
  }
  {
    SCOPED_TRACE("text");
    // Placing "ab" before "B" shows that letters are ranked without regard to case; by code unit,
    // "B" would come first.
    ExpectOrderPreserved(ColumnType::kText,
                         {NullValue{}, std::u16string(), std::u16string(u" x"),
                          std::u16string(u"0"), std::u16string(u"9"), std::u16string(u"a"),
                          std::u16string(u"ab"), std::u16string(u"B"), std::u16string(u"z")});
  }
}

TEST(IndexKeyTest, DecimalOrderIsJetsLegacyOrder) {
  // Ascending keys follow the values. Descending, Jet 4 keeps the sign byte as it is, so
  // negative values still sort before non-negative ones; only the magnitudes reverse.
  const std::vector<Value> negative = {Dec(true, 5000, 2), Dec(true, 150, 2)};
  // Both groups are listed in ascending order, so joined they run -50.00, -1.50, 0, 0.01, 1.50.
  // The zero has scale 0 and is brought to the column's scale of 2.
  const std::vector<Value> non_negative = {Dec(false, 0, 0), Dec(false, 1, 2), Dec(false, 150, 2)};
  std::vector<Value> all = negative;
  all.insert(all.end(), non_negative.begin(), non_negative.end());
  auto key = [](const Value& v, bool ascending) {
    const IndexColumn column{ColumnType::kNumeric, ascending, 2};
    const Value* values[] = {&v};
    return EncodeIndexKey(std::span(&column, 1), values).value();
  };
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(key(all[i - 1], true), key(all[i], true));
  // Each group is checked by itself because the reversal holds only among values of the same sign.
  for (const auto* group : {&negative, &non_negative}) {
    for (size_t i = 1; i < group->size(); ++i) {
      EXPECT_GT(key((*group)[i - 1], false), key((*group)[i], false));
    }
  }
  // The leading sign byte decides this: 00 for -1.50 against FF for zero or more, whatever the
  // magnitudes are.
  EXPECT_LT(key(negative.back(), false), key(non_negative.back(), false));
}

TEST(IndexKeyTest, RejectsValuesAndDefinitionsThatCannotBeKeyed) {
  const IndexColumn long_column{ColumnType::kLong};
  const Value text = std::u16string(u"x");
  const Value* values[] = {&text};
  EXPECT_EQ(EncodeIndexKey(std::span(&long_column, 1), values).status().code(),
            StatusCode::kTypeMismatch);
  // 2^40 does not fit a 32-bit long. Its low 32 bits are all zero, so silent truncation would give
  // it the key of 0.
  const Value too_big = int64_t{1} << 40;
  const Value* big_values[] = {&too_big};
  EXPECT_EQ(EncodeIndexKey(std::span(&long_column, 1), big_values).status().code(),
            StatusCode::kTypeMismatch);

  // The buffer starts with content to prove that a failed append leaves it untouched, so a caller
  // building a longer key keeps what it had.
  std::string out = "keep";
  const IndexColumn ole{ColumnType::kOle};
  const Value bytes = std::string("abc");
  const Value* ole_values[] = {&bytes};
  EXPECT_FALSE(AppendIndexKey(std::span(&ole, 1), ole_values, &out).ok());
  EXPECT_EQ(out, "keep");

  // An index takes one to ten columns: eleven and none are refused with different codes, and ten
  // is accepted below.
  EXPECT_EQ(CheckIndexColumns(std::vector<IndexColumn>(11)).code(), StatusCode::kLimitExceeded);
  EXPECT_EQ(CheckIndexColumns({}).code(), StatusCode::kInvalidArgument);
  // The OLE column comes second, so the check has to look past a valid first column. Memo, by
  // contrast, can be indexed.
  EXPECT_EQ(CheckIndexColumns(std::vector<IndexColumn>{{ColumnType::kLong}, ole}).code(),
            StatusCode::kUnsupported);
  EXPECT_TRUE(CheckIndexColumns(std::vector<IndexColumn>(10)).ok());
  EXPECT_TRUE(CheckIndexColumns(std::vector<IndexColumn>{{ColumnType::kMemo}}).ok());
}

TEST(IndexKeyTest, NullKeyHelpers) {
  const std::vector<IndexColumn> columns = {{ColumnType::kLong, true}, {ColumnType::kText, false}};
  // This helper reads encoded bytes, so it needs each column's direction: NULL is 00 in the
  // ascending first column and FF in the descending second. In the next check, 00 in the second
  // position is therefore not NULL.
  EXPECT_TRUE(IsAllNullKey(columns, std::string("\x00\xFF", 2)));
  EXPECT_FALSE(IsAllNullKey(columns, std::string("\x00\x00", 2)));
  EXPECT_FALSE(IsAllNullKey(columns, std::string("\x7F\x80\x00\x00\x00\xFF", 6)));
  const std::vector<IndexColumn> with_bool = {{ColumnType::kBoolean, true}};
  // A yes/no column never yields a NULL part, since NULL is encoded there as no (7F FF). A lone 00
  // must not count as NULL.
  EXPECT_FALSE(IsAllNullKey(with_bool, std::string("\x00", 1)));

  const Value null_value = NullValue{};
  const Value one = int64_t{1};
  const Value* some_null[] = {&one, &null_value};
  const Value* none_null[] = {&one, &one};
  // Works on values before encoding, and a single NULL is enough, unlike the all-NULL test above.
  // The integer given for the text column does no harm, as only NULL matters here.
  EXPECT_TRUE(HasNullKeyColumn(columns, some_null));
  EXPECT_FALSE(HasNullKeyColumn(columns, none_null));
}

// The catalog helpers must produce the same bytes as the general encoder: an ascending long, then
// for the second helper an ascending text part.
TEST(IndexKeyTest, CatalogKeysMatchTheJetMadeCatalog) {
  EXPECT_EQ(Hex(CatalogIdKey(0x10000000)), "7F 90 00 00 00");
  Result<std::string> key = CatalogParentIdNameKey(0x0F000002, u"MSysDb");
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(Hex(*key), "7F 8F 00 00 02 7F 60 6B 76 6B 4F 4C 01 00");
}

}  // namespace
}  // namespace rowvane::target::index
