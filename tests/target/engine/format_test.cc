// The engine's format pieces in memory: header masking, text storage, rows, table definitions,
// data pages and usage maps, checked against exact bytes (several taken from a Jet-made file).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>

#include "target/autonumber.h"
#include "target/data_page.h"
#include "target/encoding.h"
#include "target/jet4_format.h"
#include "target/properties.h"
#include "target/relationships.h"
#include "target/row_codec.h"
#include "target/table_def.h"
#include "target/usage_map.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

namespace f = format;

// Checks encoders and decoders by comparing their output with literal bytes, then often feeding
// that output back through the matching decoder. Hex renders binary as spaced hex digits so that a
// failed comparison can be read, and Bytes builds the expected strings. Each test makes its own
// pages, rows and maps, so the tests share no state and can run in any order. Where a structure
// needs extra pages, a lambda stands in for the file and hands out page numbers or page contents.
// Only the test of the system definitions reads a real database file, and it skips itself when
// that file cannot be read.
std::string Hex(std::string_view bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Takes ints so that values above 0x7F, such as 0xFF, can stand in a brace list without a
// narrowing error. Appending one byte at a time keeps embedded zeros, which a plain C string
// literal would cut off.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(Encoding, HeaderMaskIsTheRc4KeyStreamOfTheJetKey) {
  // The first bytes of the masked region of a Jet-made file, whose clear text starts
  // 00 01 00 00 01 01 00 00 02 00 00 00.
  uint8_t region[12] = {0, 1, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0};
  // RC4 XORs a key stream into the buffer in place, so the same call masks clear text and unmasks
  // stored bytes. The 4 is the key length.
  Rc4Xor(f::kHeaderRc4Key, 4, region, sizeof region);
  EXPECT_EQ(Hex(std::string_view(reinterpret_cast<char*>(region), 12)), "B5 6E 03 62 60 09 C2 55 E9 A9 67 72");
}

TEST(Encoding, TextIsCompressedOnlyWhenEveryCharacterFits) {
  struct Case {
    std::u16string text;
    bool allow;
    std::string bytes;
  };
  // FF FE marks compressed text, with one byte per character after it. "abc" takes 2 + 3 = 5 bytes
  // instead of 6, while "ab" would take 4 either way and stays UTF-16. In the last case the text
  // itself starts with U+FEFF, whose UTF-16 bytes are FF FE and would read as the marker. It is
  // therefore written as marker, a 00 that switches to UTF-16, then the plain UTF-16 bytes.
  const Case cases[] = {
      {u"abc", true, Bytes({0xFF, 0xFE, 'a', 'b', 'c'})},
      {u"ab", true, Bytes({'a', 0, 'b', 0})},                       // too short to gain
      {u"abc", false, Bytes({'a', 0, 'b', 0, 'c', 0})},              // column does not allow it
      {u"\u00E9t\u00E9", true, Bytes({0xFF, 0xFE, 0xE9, 't', 0xE9})},  // Latin-1 compresses
      {u"a\u0101c", true, Bytes({'a', 0, 0x01, 0x01, 'c', 0})},     // one wide character: none
      {u"\U0001F600", true, Bytes({0x3D, 0xD8, 0x00, 0xDE})},       // surrogate pair as stored
      {u"\uFEFFab", true, Bytes({0xFF, 0xFE, 0x00, 0xFF, 0xFE, 'a', 0, 'b', 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(Utf16Bytes(c.text)));
    auto bytes = EncodeText(c.text, c.allow);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(Hex(*bytes), Hex(c.bytes));
    // Decoding gets no hint whether the text was compressed, so the bytes alone must tell.
    EXPECT_EQ(DecodeText(*bytes), c.text);
  }
  std::u16string long_text(1025, u'x');
  EXPECT_EQ(EncodeText(long_text, true)->size(), 2050u);  // over 1024 characters: never
  // At 1024 characters compression still applies: 2 marker bytes + 1024 = 1026. One character more
  // gives 1025 * 2 = 2050 bytes of plain UTF-16.
  EXPECT_EQ(EncodeText(std::u16string(1024, u'x'), true)->size(), 1026u);
  // The leading U+FEFF rules out plain UTF-16, and the switched form fails too: U+0100 is stored
  // as 00 01, and its 00 would be taken for the switch back to compressed text. The encoder has to
  // report this instead of storing something that reads back differently.
  EXPECT_FALSE(EncodeText(u"\uFEFF\u0100", true).has_value());  // no reader could decode it
  // Jet's mixed form: compressed, 00 toggles to UTF-16, 00 back.
  EXPECT_EQ(DecodeText(Bytes({0xFF, 0xFE, 'a', 0, 0x01, 0x01, 0, 'b'})), u"a\u0101b");
}

TEST(Encoding, Utf8ConversionRoundTripsAndRejectsMalformedInput) {
  // The last sample needs its explicit length of 10, since the constructor without one would stop
  // at the embedded NUL.
  std::string samples[] = {"", "plain", "Grüße", "漢字", "😀 and 𝄞", std::string("nul\0inside", 10)};
  for (const std::string& s : samples) {
    auto utf16 = Utf8ToUtf16(s);
    ASSERT_TRUE(utf16.has_value()) << s;
    EXPECT_EQ(Utf16ToUtf8(*utf16), s);
  }
  // A character beyond U+FFFF becomes a surrogate pair, so the size counts UTF-16 units and not
  // characters.
  EXPECT_EQ(Utf8ToUtf16("😀")->size(), 2u);
  // In order: two overlong forms of '/', an encoded surrogate (U+D800), a value past U+10FFFF
  // (U+110000), a three-byte sequence cut after two bytes, and a byte that can never occur in
  // UTF-8.
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "abc\xE2\x82", "\xFF"}) {
    EXPECT_FALSE(Utf8ToUtf16(bad).has_value()) << Hex(bad);
  }
}

// MSysObjects as Jet defines it, enough of it to encode a catalog row.
TableDef CatalogLikeDef() {
  TableDef def;
  struct C {
    const char16_t* name;
    ColumnType type;
    uint16_t length;
  };
  const C columns[] = {{u"Id", ColumnType::kLong, 0},          {u"ParentId", ColumnType::kLong, 0},
                       {u"Name", ColumnType::kText, 510},      {u"Type", ColumnType::kInteger, 0},
                       {u"DateCreate", ColumnType::kDateTime, 0}, {u"DateUpdate", ColumnType::kDateTime, 0},
                       {u"Owner", ColumnType::kBinary, 510},   {u"Flags", ColumnType::kLong, 0},
                       {u"Database", ColumnType::kMemo, 0},    {u"Connect", ColumnType::kMemo, 0},
                       {u"ForeignName", ColumnType::kText, 510}, {u"RmtInfoShort", ColumnType::kBinary, 510},
                       {u"RmtInfoLong", ColumnType::kOle, 0},  {u"Lv", ColumnType::kOle, 0},
                       {u"LvProp", ColumnType::kOle, 0},       {u"LvModule", ColumnType::kOle, 0},
                       {u"LvExtra", ColumnType::kOle, 0}};
  for (uint16_t i = 0; i < 17; ++i) {
    ColumnInfo c;
    c.name = columns[i].name;
    c.type = columns[i].type;
    // The number equals the position in the list, so tests can use one index for the column, its
    // value and its bit in the row's null mask.
    c.number = i;
    c.length = columns[i].length;
    def.columns.push_back(c);
  }
  // Runs once all columns are in, because a column's place in the row depends on the types of the
  // columns before it.
  AssignColumnLayout(&def);
  return def;
}

TEST(Rows, CatalogRowMatchesJetsBytes) {
  TableDef def = CatalogLikeDef();
  RowLayout layout = MakeRowLayout(def);
  // The fixed columns are Id 4, ParentId 4, Type 2, two dates of 8 each and Flags 4, which makes
  // 30 bytes.
  EXPECT_EQ(layout.fixed_size, 30u);
  std::vector<Value> values(17, NullValue{});
  values[0] = int64_t{0x0F000001};
  values[1] = int64_t{0x0F000000};
  values[3] = int64_t{3};
  // The date is read from its eight stored bytes, not written as a decimal number, so no rounding
  // can disturb the exact comparison below.
  values[4] = DateTimeValue{GetDouble(reinterpret_cast<const uint8_t*>("\x4E\xFB\xD3\x3B\x3E\xAB\xE4\x40"))};
  values[5] = values[4];
  // Flags is a signed 32-bit column. The cast turns 0x80000000 into -2147483648, which is also the
  // value that decoding gives back at the end of the test.
  values[7] = int64_t{static_cast<int32_t>(0x80000000u)};
  std::vector<std::string> storage(17);
  std::vector<Cell> cells(17);
  for (size_t i : {0, 1, 3, 4, 5, 7}) {
    // The buffer gets its full size first, because EncodeFixedValue writes through a bare pointer
    // and is not told how much room there is.
    storage[i].resize(FixedTypeLength(def.columns[i].type));
    ASSERT_TRUE(EncodeFixedValue(def.columns[i], values[i], reinterpret_cast<uint8_t*>(storage[i].data())).ok());
  }
  storage[2] = Utf16Bytes(u"Tables");
  storage[6] = Bytes({0x65, 0x89});
  // Columns 8 to 16 keep a default Cell, which encodes as null: their mask bits are clear in the
  // expected row and column 8 decodes as null.
  for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7}) cells[i] = Cell{false, false, storage[i]};
  std::string row;
  EncodeRow(def, layout, cells, &row);
  // Jet's row for the "Tables" container, as found on the catalog data page of a Jet-made file.
  std::string jet = Bytes({0x11, 0x00, 0x01, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x0F, 0x03, 0x00,
                           0x4E, 0xFB, 0xD3, 0x3B, 0x3E, 0xAB, 0xE4, 0x40, 0x4E, 0xFB, 0xD3, 0x3B,
                           0x3E, 0xAB, 0xE4, 0x40, 0x00, 0x00, 0x00, 0x80, 'T',  0,    'a',  0,
                           'b',  0,    'l',  0,    'e',  0,    's',  0,    0x65, 0x89});
  // The end of a row is written backwards. The variable data ends at 2 + 30 + 12 + 2 = 46 = 0x2E.
  // That value appears ten times: once as the end mark and once for each of the nine null variable
  // columns, which have no length.
  for (int i = 0; i < 10; ++i) jet += Bytes({0x2E, 0x00});
  // Owner starts at 0x2C = 44 and Name at 0x20 = 32, right after the column count and the fixed
  // part. Then come the number of variable columns, 0x0B = 11, and the null mask, where a set bit
  // means a value is present: columns 0 to 7 give FF, and 17 columns need three bytes.
  jet += Bytes({0x2C, 0x00, 0x20, 0x00, 0x0B, 0x00, 0xFF, 0x00, 0x00});
  EXPECT_EQ(Hex(row), Hex(jet));
  // The size computed beforehand must agree with the encoder: 2 + 30 + 14 of variable data + 24 of
  // offsets + 2 for their count + 3 of mask = 75.
  EXPECT_EQ(EncodedRowSize(def, layout, cells), 75u);

  auto decoded = DecodeRow(def, row);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ((*decoded)[2].bytes, storage[2]);
  EXPECT_EQ((*decoded)[6].bytes, storage[6]);
  EXPECT_TRUE((*decoded)[8].null);
  EXPECT_EQ(DecodeFixedValue(def.columns[7], reinterpret_cast<const uint8_t*>((*decoded)[7].bytes.data())), values[7]);
}

TEST(Rows, FixedValuesEncodeAsJetStoresThem) {
  ColumnInfo numeric;
  numeric.type = ColumnType::kNumeric;
  numeric.type_bytes = {18, 4, 0, 0};
  uint8_t out[17];
  DecimalValue d{true, 123456789, 2};  // -1234567.89, stored at the column scale 4: 12345678900 = 0x2DFDC1C34
  ASSERT_TRUE(EncodeFixedValue(numeric, d, out).ok());
  // The first byte is the sign, 80 for negative. The magnitude follows as four 32-bit words, the
  // most significant word first but each word little-endian: 0x2DFDC1C34 splits into 00000002 and
  // DFDC1C34, stored as 02 00 00 00 and 34 1C DC DF.
  EXPECT_EQ(Hex(std::string_view(reinterpret_cast<char*>(out), 17)),
            "80 00 00 00 00 00 00 00 00 02 00 00 00 34 1C DC DF");
  DecimalValue back = std::get<DecimalValue>(DecodeFixedValue(numeric, out));
  EXPECT_TRUE(back.negative);
  // Decoding gives the magnitude at the column's scale, so the two added decimal places remain:
  // 123456789 comes back as 12345678900.
  EXPECT_EQ(static_cast<uint64_t>(back.magnitude), 12345678900u);

  ColumnInfo money;
  money.type = ColumnType::kCurrency;
  // Currency is a 64-bit count of ten-thousandths, so -15000 is -1.5. In two's complement the low
  // bytes are 68 C5.
  ASSERT_TRUE(EncodeFixedValue(money, CurrencyValue{-15000}, out).ok());
  EXPECT_EQ(Hex(std::string_view(reinterpret_cast<char*>(out), 8)), "68 C5 FF FF FF FF FF FF");
  ColumnInfo text;
  text.type = ColumnType::kLong;
  // The column is a LONG despite the variable's name. Text is refused even when it spells a
  // number; the encoder does not convert between types.
  EXPECT_EQ(EncodeFixedValue(text, std::u16string(u"1"), out).code(), StatusCode::kTypeMismatch);
}

TEST(TableDefs, JetsSystemDefinitionsParseAndSerializeBackIdentically) {
  std::string reference = std::string(ROWVANE_REFERENCE_DIR) + "/adox_jet4.mdb";
  if (access(reference.c_str(), R_OK) != 0) GTEST_SKIP() << "reference database not found";
  std::vector<uint8_t> file = testing::ReadWholeFile(reference);
  for (uint32_t page = 2; page <= 5; ++page) {
    SCOPED_TRACE("TDEF page " + std::to_string(page));
    // A view into the loaded file, not a copy, so the file vector has to outlive it. Each of these
    // definitions fits one page, so the page serves as the whole stream.
    std::string_view stream(reinterpret_cast<const char*>(file.data()) + page * f::kPageSize, f::kPageSize);
    auto def = ParseTableDef(stream);
    ASSERT_TRUE(def.ok()) << def.status().ToString();
    std::string ours = SerializeTableDef(*def);
    auto pages = SplitTableDef(ours, {page});
    // Everything but the junk in variable columns' fixed offsets matches.
    size_t differences = 0;
    for (size_t i = 0; i < f::kPageSize; ++i) differences += pages[0][i] != static_cast<uint8_t>(stream[i]);
    size_t junk = 0;
    // A variable column has no use for a fixed offset, yet the file may hold leftover bytes there.
    // Each such column with a nonzero offset allows two differing bytes, the width of that field.
    for (const auto& c : def->columns) junk += !c.IsFixed() && c.fixed_offset != 0 ? 2 : 0;
    // At most, not exactly: one of the two leftover bytes may happen to equal what the serializer
    // writes.
    EXPECT_LE(differences, junk);
  }
}

TEST(TableDefs, LongDefinitionsSpanPagesAndParseBack) {
  TableDef def;
  for (uint16_t i = 0; i < 255; ++i) {
    ColumnInfo c;
    // The length of the names is what forces several pages. They come to 7540 characters, or 15080
    // bytes as UTF-16, which is more than three pages of 4096. The number at the end keeps them
    // unique.
    c.name = u"a_rather_long_column_name_" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
             Utf8ToUtf16(std::to_string(i)).value();
    c.type = i % 2 ? ColumnType::kText : ColumnType::kMemo;
    c.number = i;
    c.length = c.type == ColumnType::kText ? 510 : 0;
    c.lv_owned_map = 0x1000 + i;
    def.columns.push_back(c);
  }
  AssignColumnLayout(&def);
  std::string stream = SerializeTableDef(def);
  size_t count = TableDefPageCount(stream.size());
  ASSERT_GE(count, 3u);
  std::vector<uint32_t> numbers;
  // Page numbers 100, 107, 114 and so on leave gaps, so a link computed as "this page plus one"
  // would fail.
  for (uint32_t i = 0; i < count; ++i) numbers.push_back(100 + 7 * i);
  auto pages = SplitTableDef(stream, numbers);
  // The first page enters the stream whole. Later pages start with an 8-byte header of their own
  // that is not part of the stream, so joining them drops it.
  std::string joined(reinterpret_cast<const char*>(pages[0].data()), f::kPageSize);
  for (size_t i = 1; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i][0], f::kPageTableDef);
    EXPECT_EQ(GetU32(pages[i - 1].data() + f::kTdefNextPage), numbers[i]);
    joined.append(reinterpret_cast<const char*>(pages[i].data()) + 8, f::kPageSize - 8);
  }
  // A next-page link of zero ends the chain.
  EXPECT_EQ(GetU32(pages.back().data() + f::kTdefNextPage), 0u);
  auto back = ParseTableDef(joined);
  ASSERT_TRUE(back.ok()) << back.status().ToString();
  ASSERT_EQ(back->columns.size(), 255u);
  EXPECT_EQ(back->columns[254].name, def.columns[254].name);
  EXPECT_EQ(back->columns[254].lv_owned_map, 0x1000u + 254);
  // Maps a stream offset to a page and a place in it. Offset 4096 + 5 lies 5 bytes into the second
  // page's share, behind its 8-byte header, hence index 1 and offset 13.
  auto [index, offset] = TableDefStreamPosition(f::kPageSize + 5);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(offset, 13u);
}

TEST(DataPages, RowsPackDownwardsAndStopAt255) {
  PageBytes page;
  InitDataPage(page.data(), 77);
  // A 4096-byte page less its 14-byte header leaves 4082.
  EXPECT_EQ(DataPageFreeSpace(page.data()), 4082);
  EXPECT_EQ(AppendDataRow(page.data(), "abc"), 0);
  EXPECT_EQ(AppendDataRow(page.data(), "de"), 1);
  // Rows fill the page from its end while the offset table grows from the header: 4096 - 3 = 4093
  // for "abc", then 4093 - 2 = 4091 for "de". Each row also costs two bytes in the table.
  EXPECT_EQ(GetU16(page.data() + f::kDataRowOffsets), 4093);
  EXPECT_EQ(GetU16(page.data() + f::kDataRowOffsets + 2), 4091);
  EXPECT_EQ(DataPageFreeSpace(page.data()), 4082 - 3 - 2 - 4);
  EXPECT_EQ(ReadDataRow(page.data(), 1)->bytes, "de");
  EXPECT_FALSE(ReadDataRow(page.data(), 2).has_value());
  while (DataPageFits(page.data(), 1)) AppendDataRow(page.data(), "x");
  // The row count ends the loop, not the space: a one-byte row costs 3 bytes, and the 4073 free
  // bytes would hold far more than 255 of them.
  EXPECT_EQ(DataPageRowCount(page.data()), 255);
  InitDataPage(page.data(), 77);
  EXPECT_TRUE(DataPageFits(page.data(), kMaxRowOnEmptyPage));
  EXPECT_FALSE(DataPageFits(page.data(), kMaxRowOnEmptyPage + 1));
}

TEST(DataPages, ARowGrowsAndShrinksInPlaceAndTheRowsBelowItMove) {
  PageBytes page;
  InitDataPage(page.data(), 77);
  AppendDataRow(page.data(), "first");
  AppendDataRow(page.data(), "second");
  AppendDataRow(page.data(), "third");
  const uint16_t free_before = DataPageFreeSpace(page.data());
  ASSERT_TRUE(ResizeDataRow(page.data(), 1, "the second row, longer"));
  // The row grows from 6 to 22 bytes. Its offset entry already exists, so only the 16 extra bytes
  // are charged.
  EXPECT_EQ(DataPageFreeSpace(page.data()), free_before - 16);
  ASSERT_TRUE(ResizeDataRow(page.data(), 0, "1"));
  EXPECT_EQ(DataPageFreeSpace(page.data()), free_before - 16 + 4);
  EXPECT_EQ(ReadDataRow(page.data(), 0)->bytes, "1");
  EXPECT_EQ(ReadDataRow(page.data(), 1)->bytes, "the second row, longer");
  EXPECT_EQ(ReadDataRow(page.data(), 2)->bytes, "third");
  // Row 0 is now one byte long and sits in the last byte of the page.
  EXPECT_EQ(GetU16(page.data() + f::kDataRowOffsets), 4095);  // still packed from the end
  // A row that would not fit leaves the page as it was.
  const PageBytes kept = page;
  // Row 2 is 5 bytes long and gives those back when replaced, so free space + 5 would just fit and
  // + 6 is one byte too many.
  EXPECT_FALSE(ResizeDataRow(page.data(), 2, std::string(DataPageFreeSpace(page.data()) + 6, 'x')));
  EXPECT_EQ(page, kept);
  EXPECT_FALSE(ResizeDataRow(page.data(), 3, "x"));
}

TEST(UsageMaps, InlineWindowMovesThenTurnsIntoBitmapPages) {
  std::vector<uint32_t> allocated;
  auto allocate = [&allocated]() -> Result<uint32_t> {
    // Made-up page numbers far above the pages under test, so a bitmap page cannot be mistaken for
    // a mapped one.
    allocated.push_back(900000 + static_cast<uint32_t>(allocated.size()));
    return allocated.back();
  };
  UsageMap map;
  ASSERT_TRUE(map.Add(14, allocate).ok());
  std::string row = map.RowBytes();
  // One type byte, a 4-byte start page and 64 bytes of bitmap, so an inline window covers 512
  // pages.
  ASSERT_EQ(row.size(), 69u);
  EXPECT_EQ(Hex(row.substr(0, 7)), "00 00 00 00 00 00 40");  // Jet's MSysObjects map: page 14
  ASSERT_TRUE(map.Add(500, allocate).ok());
  ASSERT_TRUE(map.Add(515, allocate).ok());  // the window slides to start at 8
  // Page 515 lies outside 0 to 511. The start moves to the lowest mapped page, 14, rounded down to
  // a whole bitmap byte: 8. The window then covers 8 to 519 and still holds all three pages.
  EXPECT_EQ(GetU32(reinterpret_cast<const uint8_t*>(map.RowBytes().data()) + 1), 8u);
  EXPECT_TRUE(allocated.empty());
  ASSERT_TRUE(map.Add(40000, allocate).ok());  // beyond any window: reference form
  // A bitmap page has 4096 - 4 = 4092 bytes of bits, which is 32736 pages. Page 40000 falls into
  // the second range and the older pages stay in the first, so both ranges need a bitmap page.
  ASSERT_EQ(allocated.size(), 2u);               // ranges 0..32735 and 32736..65471
  EXPECT_EQ(map.Pages(), (std::vector<uint32_t>{14, 500, 515, 40000}));
  row = map.RowBytes();
  EXPECT_EQ(row[0], f::kMapReference);
  EXPECT_EQ(GetU32(reinterpret_cast<const uint8_t*>(row.data()) + 1), allocated[0]);
  EXPECT_EQ(GetU32(reinterpret_cast<const uint8_t*>(row.data()) + 5), allocated[1]);
  auto dirty = map.TakeDirtyBitmapPages();
  ASSERT_EQ(dirty.size(), 2u);
  std::map<uint32_t, PageBytes> pages;
  // Copies the page contents out, so the reread below depends only on the row and these bytes, as
  // it would when loading from disk.
  for (auto& [number, bytes] : dirty) pages[number] = *bytes;
  EXPECT_EQ(pages[allocated[0]][0], f::kPageBitmap);
  // Page 14 is bit 6 of the second bitmap byte, which follows the 4-byte page header.
  EXPECT_EQ(pages[allocated[0]][4 + 14 / 8], 1 << (14 % 8));
  auto reread = UsageMap::Parse(row, [&pages](uint32_t p, uint8_t* out) {
    std::memcpy(out, pages.at(p).data(), f::kPageSize);
    return Status::Ok();
  });
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread->Pages(), map.Pages());
}

// A map row read from a file must not name pages no file can have: an inline window that runs
// past 2^32 named its pages out of order, and moving that window wrote outside the bitmap.
TEST(UsageMaps, MapsNamingPagesBeyondTheFormatsLimitAreRefused) {
  // Zero filling leaves type byte 0, the inline form. The start page goes into bytes 1 to 4 and
  // the bitmap begins at byte 5, so bit b stands for page start + b.
  auto inline_row = [](uint32_t start, std::vector<uint32_t> bits) {
    std::string row(f::kMapRowSize, '\0');
    PutU32(reinterpret_cast<uint8_t*>(row.data()) + 1, start);
    for (uint32_t b : bits) row[5 + b / 8] = static_cast<char>(row[5 + b / 8] | (1 << (b % 8)));
    return row;
  };
  constexpr uint32_t kLastSlot = f::kMaxPages / f::kMapPagesPerBitmapPage;  // 16
  constexpr uint32_t kBitmapPage = 7;
  // A reference row naming page 7 as the bitmap page of `slot`, and that page, bit `bit` set.
  auto reference_row = [](uint32_t slot, uint32_t bit) {
    std::string row(f::kMapRowSize, '\0');
    row[0] = static_cast<char>(f::kMapReference);
    // A reference row holds one 4-byte page number per slot after its type byte. Slot 16 takes
    // bytes 65 to 68, the last four of a 69-byte row.
    PutU32(reinterpret_cast<uint8_t*>(row.data()) + 1 + 4 * slot, kBitmapPage);
    // The bitmap page is appended behind the row so that a case needs just one string; the loop
    // below separates the two again.
    row.resize(f::kMapRowSize + f::kPageSize, '\0');
    row[f::kMapRowSize] = static_cast<char>(f::kPageBitmap);
    row[f::kMapRowSize + 4 + bit / 8] = static_cast<char>(1 << (bit % 8));
    return row;
  };
  struct Case {
    const char* what;
    std::string row;  // the map row, followed for reference maps by its bitmap page
    bool accepted;
  };
  const uint32_t last_slot_start = kLastSlot * f::kMapPagesPerBitmapPage;
  // The cases sit on either side of the limit. In the first, 0xFFFFFF00 + 300 passes 2^32 and
  // would come out as page 44, below the page named by bit 0. With a start of kMaxPages - 8, bit 7
  // names the last page, kMaxPages - 1, and bit 8 the first one past it.
  const std::vector<Case> cases = {
      {"a window wrapping past 2^32", inline_row(0xFFFFFF00u, {0, 300}), false},
      {"a window whose last page is the last page a file can have", inline_row(f::kMaxPages - 8, {7}), true},
      {"a window naming the first page past the limit", inline_row(f::kMaxPages - 8, {8}), false},
      {"an empty window far out (nothing named)", inline_row(0xFFFFFF00u, {}), true},
      {"an inline row without a bitmap", std::string(5, '\0'), false},
      {"a bitmap page's last allowed page", reference_row(kLastSlot, f::kMaxPages - 1 - last_slot_start), true},
      {"a bitmap page naming a page past the limit", reference_row(kLastSlot, f::kMaxPages - last_slot_start), false},
  };
  auto allocate = [next = uint32_t{100}]() mutable -> Result<uint32_t> { return next++; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string_view row = std::string_view(c.row).substr(0, std::min(c.row.size(), f::kMapRowSize));
    auto map = UsageMap::Parse(row, [&c](uint32_t p, uint8_t* out) {
      // Serves only the page that the reference rows name. Inline cases carry no bitmap page, so a
      // parser that asked for one would get an error.
      if (p != kBitmapPage || c.row.size() <= f::kMapRowSize) return Status(StatusCode::kCorruption, "no such page");
      std::memcpy(out, c.row.data() + f::kMapRowSize, f::kPageSize);
      return Status::Ok();
    });
    ASSERT_EQ(map.ok(), c.accepted) << (map.ok() ? "" : map.status().message());
    if (!map.ok()) {
      EXPECT_EQ(map.status().code(), StatusCode::kCorruption);
      continue;
    }
    // What was accepted takes a low page, in order, whether the window moves or the map turns
    // into its reference form.
    std::vector<uint32_t> pages = map->Pages();
    // Page 3 and page kMaxPages - 1 cannot share a 512-page window, so that map has to change
    // form. The empty window names nothing, so its list is just page 3 afterwards.
    ASSERT_TRUE(map->Add(3, allocate).ok());
    pages.insert(pages.begin(), 3);
    EXPECT_EQ(map->Pages(), pages);
  }
}

TEST(UsageMaps, GlobalMapMarksEveryPageBeyondTheFileFree) {
  GlobalMap global;
  global.SetPageCount(16);
  PageBytes page1;
  std::vector<std::pair<uint32_t, PageBytes>> extra;
  ASSERT_TRUE(global.Build(page1.data(), [] { return Result<uint32_t>(0u); }, &extra).ok());
  EXPECT_TRUE(extra.empty());
  // A set-up page with two rows of 69 bytes: offsets 0x0FBB = 4027 and 0x0F76 = 3958, and free
  // space 0x0F64 = 4082 - 2 * 69 - 2 * 2 = 3940.
  EXPECT_EQ(Hex(std::string_view(reinterpret_cast<char*>(page1.data()), 18)),
            "01 01 64 0F 01 00 00 00 00 00 00 00 02 00 BB 0F 76 0F");
  auto row = ReadDataRow(page1.data(), 0);
  // A set bit means free here. After the type byte and start page, two zero bytes cover pages 0 to
  // 15, which are in use, and the FF marks pages 16 to 23, beyond the end of the file.
  EXPECT_EQ(Hex(row->bytes.substr(0, 8)), "00 00 00 00 00 00 00 FF");
  EXPECT_EQ(GlobalMap::InlineBitmapBytes(743), 96u);  // as Access sizes it
  // An inline bitmap for 40000 pages would take 5000 bytes, more than a whole page.
  EXPECT_FALSE(GlobalMap::InlineFits(40000));
  uint32_t next = 40000;
  global.SetPageCount(40000);
  extra.clear();
  ASSERT_TRUE(global.Build(page1.data(), [&next] { return Result<uint32_t>(next++); }, &extra).ok());
  // At 32736 pages per bitmap page, 40000 pages need two.
  EXPECT_EQ(extra.size(), 2u);
  EXPECT_EQ(ReadDataRow(page1.data(), 0)->bytes[0], f::kMapReference);
}

TEST(Properties, RequiredColumnsRoundTripAndOddBlobsGiveNone) {
  std::string blob = BuildRequiredProperties(u"Kunden", {u"id", u"Straße"});
  // The explicit length of 4 keeps the NUL that belongs to the signature.
  EXPECT_EQ(blob.substr(0, 4), std::string("MR2\0", 4));
  EXPECT_EQ(RequiredColumns(blob), (std::vector<std::u16string>{u"id", u"Straße"}));
  EXPECT_TRUE(RequiredColumns(BuildRequiredProperties(u"t", {})).empty());
  std::string cut = blob.substr(0, blob.size() - 3);
  // A blob cut short yields no columns at all, not the ones read before the cut.
  EXPECT_TRUE(RequiredColumns(cut).empty());
  EXPECT_TRUE(RequiredColumns("KKD").empty());
}

TEST(Relationship, FlagsAndForeignKeyBytes) {
  using A = sql::ReferenceAction;
  struct Case {
    A on_update;
    A on_delete;
    bool one_to_one;
    int32_t flags;
    std::string relation;  // bytes 12-22 of the referencing side's index, partner 3 on page 0x123456
  };
  // The flags add up: 0x100 for cascading updates, 0x1000 for cascading deletes, 0x2000 for
  // deletes that set null and 1 for one-to-one. So a cascading update with a set-null delete gives
  // 0x2100. In the bytes, the partner index number and its page are little-endian, followed by the
  // update rule and then the delete rule: 0 none, 1 cascade, 2 set null. One-to-one shows up only
  // in the flags.
  const Case cases[] = {
      {A::kNone, A::kNone, false, 0, "02 03 00 00 00 56 34 12 00 00 00"},
      {A::kCascade, A::kNone, false, 0x100, "02 03 00 00 00 56 34 12 00 01 00"},
      {A::kNone, A::kCascade, true, 0x1001, "02 03 00 00 00 56 34 12 00 00 01"},
      {A::kCascade, A::kSetNull, false, 0x2100, "02 03 00 00 00 56 34 12 00 01 02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(RelationshipFlags(c.on_update, c.on_delete, c.one_to_one), c.flags);
    auto bytes = ForeignKeyRelation(f::kForeignKeySideReferencing, 3, 0x123456, ForeignKeyRuleByte(c.on_update),
                                    ForeignKeyRuleByte(c.on_delete));
    EXPECT_EQ(Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())), c.relation);
  }
}

TEST(Relationship, ReferencedSideIndexTakesTheFirstFreeName) {
  EXPECT_EQ(ReferencedIndexName({}), u".rB");
  // The search starts at B and must match names regardless of case: lower-case ".rb" and ".rc"
  // block ".rB" and ".rC".
  EXPECT_EQ(ReferencedIndexName({u"primarykey", u".rb", u".rc"}), u".rD");
  std::vector<std::u16string> upper;
  // Adding 0x20 turns the capital into its small letter, so despite its name the list holds ".rb"
  // to ".rz".
  for (char16_t c = u'B'; c <= u'Z'; ++c) upper.push_back(std::u16string(u".r") + static_cast<char16_t>(c + 0x20));
  EXPECT_EQ(ReferencedIndexName(upper), u".ra");  // folded names: ".rZ" taken means ".ra" is next
}

TEST(AutoNumbers, ExplicitValuesRaiseTheLastAndNumbersNeverRepeat) {
  AutoNumber numbers(3, 99);  // seed 100
  EXPECT_EQ(*numbers.ValueFor(NullValue{}), 100);
  // Commit tells whether the last number went up: 100 passes 99 and 500 passes 100, but 7 changes
  // nothing, so the next generated number is still based on the highest one.
  EXPECT_TRUE(numbers.Commit(100));
  EXPECT_EQ(*numbers.ValueFor(Value(int64_t{7})), 7);  // an explicit value is kept
  EXPECT_FALSE(numbers.Commit(7));
  EXPECT_TRUE(numbers.Commit(500));
  EXPECT_EQ(*numbers.ValueFor(NullValue{}), 501);
  EXPECT_FALSE(*numbers.RaiseNext(300));  // never at or below a stored number
  EXPECT_TRUE(*numbers.RaiseNext(1000));
  // RaiseNext names the next number to hand out, so the stored last number is one less.
  EXPECT_EQ(numbers.last(), 999);
  // Zero and 2^31 are errors, unlike 300 above, which gives a plain false: that number was valid
  // but already passed.
  EXPECT_EQ(numbers.RaiseNext(0).status().code(), StatusCode::kLimitExceeded);
  EXPECT_EQ(numbers.RaiseNext(int64_t{1} << 31).status().code(), StatusCode::kLimitExceeded);
  AutoNumber full(0, 2147483647);
  // With the last number at the top of the 32-bit range there is no next one, and the result is an
  // error, not a wrap to a negative value.
  EXPECT_EQ(full.ValueFor(NullValue{}).status().code(), StatusCode::kLimitExceeded);
  AutoNumber negative(0, -6);  // COUNTER(-5, 1)
  EXPECT_EQ(*negative.ValueFor(NullValue{}), -5);
}

TEST(Properties, MapsRoundTripKeepingPropertiesTheEngineDoesNotKnow) {
  PropertyMaps maps;
  maps.Ensure(u"Spalte", PropertyMap::kColumnMap).Set(BooleanProperty(kPropRequired, true));
  maps.Ensure(u"Kunden", PropertyMap::kTableMap).Set(MemoProperty(kPropDescription, u"Alle Kunden, ½"));
  PropertyMap& column = maps.Ensure(u"spalte", PropertyMap::kColumnMap);  // names fold
  column.Set(MemoProperty(kPropDefaultValue, u"\"x\""));
  column.Set(Property{u"Format", 0, ColumnType::kText, Utf16Bytes(u"@")});
  column.Set(BooleanProperty(u"required", false));  // replaces, keeping its place
  // "Spalte" and "spalte" led to the same map, so there are two maps and not three.
  ASSERT_EQ(maps.maps.size(), 2u);
  EXPECT_EQ(maps.maps[0].kind, PropertyMap::kTableMap);  // the table's map goes first
  const std::string blob = SerializeProperties(maps);
  // Header, then the name pool in first-use order: Description, Required, DefaultValue, Format.
  EXPECT_EQ(blob.substr(0, 4), std::string("MR2\0", 4));
  EXPECT_EQ(GetU16(reinterpret_cast<const uint8_t*>(blob.data()) + 8), 0x80);
  // The length counts bytes, not characters: 11 letters in UTF-16 make 22.
  EXPECT_EQ(GetU16(reinterpret_cast<const uint8_t*>(blob.data()) + 10), 22);  // "Description"
  auto parsed = ParseProperties(blob);
  ASSERT_TRUE(parsed.ok()) << parsed.status().ToString();
  ASSERT_EQ(parsed->maps.size(), 2u);
  EXPECT_EQ(TextOf(parsed->Find(u"", PropertyMap::kTableMap)->Find(kPropDescription)), u"Alle Kunden, ½");
  EXPECT_TRUE(parsed->maps[0].name.empty());  // the table's map is the unnamed one
  const PropertyMap* read = parsed->Find(u"Spalte", PropertyMap::kColumnMap);
  ASSERT_NE(read, nullptr);
  // Setting "required" replaced the earlier Required entry, so three entries remain, with the
  // later value false.
  ASSERT_EQ(read->entries.size(), 3u);
  EXPECT_EQ(BooleanOf(read->Find(kPropRequired)), false);
  EXPECT_EQ(TextOf(read->Find(kPropDefaultValue)), u"\"x\"");
  EXPECT_EQ(TextOf(read->Find(u"Format")), u"@");
  // Writing the parsed maps again must give the same bytes, which shows that order, types and the
  // unfamiliar Format property all survive a load and save.
  EXPECT_EQ(SerializeProperties(*parsed), blob);
  // Every cut of the blob is refused, never read past.
  for (size_t cut = 0; cut < blob.size(); ++cut) {
    auto damaged = ParseProperties(blob.substr(0, cut));
    // A cut blob may fail to parse or give fewer maps or entries; what it must not do is produce
    // the complete result.
    EXPECT_FALSE(damaged.ok() && damaged->maps.size() == 2 && damaged->maps[1].entries.size() == 3) << cut;
  }
}

}  // namespace
}  // namespace rowvane::target
