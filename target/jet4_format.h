// The Jet 4 file format as this engine reads and writes it: every offset, size and constant
// the engine uses, with the page layouts in tables. Nothing here does any work.
//
// How the facts were checked: every table below was compared byte by byte with an empty
// database made by the Windows Jet engine (tests/target/engine/create_test.cc repeats that
// comparison at test time), and files this engine writes are read back by mdbtools and
// mdb-reader in the engine tests. Values marked "unknown meaning" are written as Jet writes
// them; nothing reads them back.
//
// General rules:
//   - Pages are 4096 bytes; page N starts at byte N * 4096.
//   - Integers are little-endian, except inside index entries, where the data page and the
//     child page are big-endian.
//   - A "page-row reference" is 32 bits: low byte = row number, upper 24 bits = page number.
//     It addresses a row on a data page (usage maps, long values).
//   - Byte 0 of every page is its type; byte 1 is 0x01 on every page except the header.
#ifndef ROWVANE_TARGET_JET4_FORMAT_H_
#define ROWVANE_TARGET_JET4_FORMAT_H_

#include <climits>
#include <cstddef>
#include <cstdint>

namespace rowvane::target::format {

constexpr size_t kPageSize = 4096;
constexpr uint32_t kMaxPages = 1u << 19;  // 2 GiB / 4096: the format's file size limit

// Page types (byte 0 of a page).
constexpr uint8_t kPageHeader = 0x00;
constexpr uint8_t kPageData = 0x01;       // table rows, long values ("LVAL"), usage-map rows
constexpr uint8_t kPageTableDef = 0x02;   // TDEF, possibly continued on further TDEF pages
constexpr uint8_t kPageIndexNode = 0x03;  // intermediate index page
constexpr uint8_t kPageIndexLeaf = 0x04;  // leaf index page
constexpr uint8_t kPageBitmap = 0x05;     // bitmap page of a reference usage map

// The constant 1625 appears in TDEF headers, column descriptors and logical indexes.
constexpr uint32_t kMagic1625 = 1625;
// Real-index definitions start with 1923.
constexpr uint32_t kRealIndexMagic = 1923;

// ---------------------------------------------------------------------------------------------
// Page 0, the database header.
//
// | offset | size | value                                                                    |
// |--------|------|--------------------------------------------------------------------------|
// | 0x00   | 4    | 00 01 00 00                                                              |
// | 0x04   | 16   | "Standard Jet DB" + NUL                                                  |
// | 0x14   | 4    | format version: 0 Jet 3, 1 Jet 4, 2+ ACE (.accdb)                        |
// | 0x18   | 128  | region masked with an RC4 key stream (key C7 DA 39 6B); clear text below |
// | 0x98   | 4    | 1620, unknown meaning                                                    |
// | 0x9C   | 4    | "4.0" + NUL                                                              |
// | 0xE00  | 512  | 256 words: 0x0101, then 0x0100 x 255; unknown meaning                    |
//
// Clear text of the masked region (absolute offsets):
// | 0x18 | 24 | 00 01 00 00 01 01 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00      |
// | 0x3C | 2  | code page 1252                                                                |
// | 0x3E | 4  | database key; non-zero means every other page is RC4-encrypted (refused)     |
// | 0x42 | 40 | password (20 UTF-16 units) XORed with the creation day as a 4-byte LE       |
// |      |    | integer, repeated; an empty password is therefore the day repeated 10 times  |
// | 0x6A | 2  | unknown meaning; Jet writes a per-file value, we write 0x261C                 |
// | 0x6E | 2  | sort order 1033 ("General")                                                   |
// | 0x71 | 1  | sort order version 0 (General legacy)                                         |
// | 0x72 | 8  | creation date as an OLE date (double)                                         |
// ---------------------------------------------------------------------------------------------
constexpr size_t kHeaderEngineName = 0x04;
constexpr char kEngineName[] = "Standard Jet DB";  // 15 characters + NUL = 16 bytes
constexpr size_t kHeaderVersion = 0x14;
constexpr uint32_t kVersionJet3 = 0;
constexpr uint32_t kVersionJet4 = 1;
constexpr size_t kHeaderMaskedStart = 0x18;
constexpr size_t kHeaderMaskedSize = 128;
constexpr uint8_t kHeaderRc4Key[4] = {0xC7, 0xDA, 0x39, 0x6B};
constexpr size_t kHeaderCodePage = 0x3C;
constexpr uint16_t kCodePage1252 = 1252;
constexpr size_t kHeaderDatabaseKey = 0x3E;
constexpr size_t kHeaderPassword = 0x42;
constexpr size_t kHeaderPasswordSize = 40;
constexpr size_t kHeaderUnknownWord = 0x6A;
constexpr uint16_t kHeaderUnknownWordValue = 0x261C;
constexpr size_t kHeaderSortOrder = 0x6E;
constexpr uint16_t kSortOrderGeneral = 1033;
constexpr size_t kHeaderSortVersion = 0x71;
constexpr size_t kHeaderCreationDate = 0x72;
constexpr size_t kHeaderConstant1620 = 0x98;
constexpr uint32_t kHeaderConstant1620Value = 1620;
constexpr size_t kHeaderVersionText = 0x9C;  // "4.0\0"
constexpr size_t kHeaderWordTable = 0xE00;
constexpr uint8_t kHeaderMaskedClearPrefix[24] = {0, 1, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0,
                                                  3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};

// ---------------------------------------------------------------------------------------------
// Data pages (type 0x01): table rows, long-value rows and usage-map rows.
//
// | offset | size | meaning                                                                  |
// |--------|------|--------------------------------------------------------------------------|
// | 0      | 1    | 0x01                                                                     |
// | 1      | 1    | 0x01                                                                     |
// | 2      | 2    | free space = 4096 - 14 - 2 * rows - sum of row lengths                   |
// | 4      | 4    | owner: TDEF page of the table, "LVAL" for long values, 0 for usage maps, |
// |        |      | 1 for the global map page                                                |
// | 8      | 4    | 0                                                                        |
// | 12     | 2    | number of rows                                                           |
// | 14     | 2*n  | row offsets; row 0 ends at 4096, row i ends where row i-1 starts          |
//
// Rows are packed downwards from the end of the page in row-number order without gaps; the
// two top bits of an offset are flags (deleted / overflow) that this engine never sets.
// ---------------------------------------------------------------------------------------------
constexpr size_t kDataFreeSpace = 2;
constexpr size_t kDataOwner = 4;
constexpr size_t kDataRowCount = 12;
constexpr size_t kDataRowOffsets = 14;
constexpr size_t kDataHeaderSize = 14;
constexpr uint16_t kRowOffsetMask = 0x1FFF;
constexpr uint16_t kRowOffsetFlags = 0xC000;
constexpr uint32_t kMaxRowsPerPage = 255;
constexpr uint32_t kOwnerLongValue = 0x4C41564C;  // "LVAL" read as a little-endian integer
constexpr uint32_t kOwnerUsageMaps = 0;
constexpr uint32_t kOwnerGlobalMap = 1;

// ---------------------------------------------------------------------------------------------
// TDEF pages (type 0x02). A table definition is one byte stream; the first page holds its first
// 4096 bytes (page header included), each continuation page an 8-byte page header and the next
// 4088 bytes.
//
// Page header (every TDEF page):
// | 0 | 1 | 0x02 | 1 | 1 | 0x01 | 2 | 2 | free space | 4 | 4 | next TDEF page (0: last)      |
//
// Table block (stream offsets):
// | offset | size | meaning                                                                  |
// |--------|------|--------------------------------------------------------------------------|
// | 8      | 4    | stream length: everything from offset 0 to the FF FF terminator included |
// | 12     | 4    | 1625                                                                     |
// | 16     | 4    | number of rows                                                           |
// | 20     | 4    | last AutoNumber value handed out                                         |
// | 24     | 1    | 0x01                                                                     |
// | 25     | 15   | 0                                                                        |
// | 40     | 1    | table type: 0x4E user, 0x53 system                                       |
// | 41     | 2    | column count ever used (the count written in every row)                  |
// | 43     | 2    | number of variable-length columns                                        |
// | 45     | 2    | number of columns                                                        |
// | 47     | 4    | number of logical indexes                                                |
// | 51     | 4    | number of real indexes                                                   |
// | 55     | 4    | page-row reference of the usage map of the table's data pages           |
// | 59     | 4    | page-row reference of the free-space usage map                           |
// | 63     | ...  | sections, in this order:                                                 |
// |        | 12*r | real-index slots: 0, number of distinct keys, 0                          |
// |        | 25*c | column descriptors                                                       |
// |        | ...  | column names: 2-byte byte length + UTF-16LE                              |
// |        | 52*r | real-index definitions                                                   |
// |        | 28*l | logical-index definitions                                                |
// |        | ...  | logical-index names: 2-byte byte length + UTF-16LE                       |
// |        | 10*m | long-value columns: column number (2), owned map ref (4), free map (4)  |
// |        | 2    | FF FF                                                                    |
// Free space of a page = bytes unused on it - 8 (Jet's arithmetic), never below 0.
// ---------------------------------------------------------------------------------------------
constexpr size_t kTdefFreeSpace = 2;
constexpr size_t kTdefNextPage = 4;
constexpr size_t kTdefLength = 8;
constexpr size_t kTdefMagic = 12;
constexpr size_t kTdefRowCount = 16;
constexpr size_t kTdefAutoNumber = 20;
constexpr size_t kTdefFlagByte = 24;
constexpr size_t kTdefTableType = 40;
constexpr size_t kTdefMaxColumns = 41;
constexpr size_t kTdefVarColumns = 43;
constexpr size_t kTdefColumns = 45;
constexpr size_t kTdefLogicalIndexes = 47;
constexpr size_t kTdefRealIndexes = 51;
constexpr size_t kTdefOwnedMap = 55;
constexpr size_t kTdefFreeMap = 59;
constexpr size_t kTdefHeaderSize = 63;
constexpr size_t kTdefPageHeaderSize = 8;
constexpr size_t kTdefContinuationPayload = kPageSize - kTdefPageHeaderSize;
constexpr uint8_t kTableTypeUser = 0x4E;
constexpr uint8_t kTableTypeSystem = 0x53;

constexpr size_t kRealIndexSlotSize = 12;
constexpr size_t kRealIndexSlotDistinct = 4;

// Column descriptor, 25 bytes.
// | 0  | 1 | type code (ColumnType)                                                          |
// | 1  | 4 | 1625                                                                            |
// | 5  | 2 | column number                                                                   |
// | 7  | 2 | variable columns: slot in the row's offset table; fixed columns: number of      |
// |    |   | variable columns with a lower column number                                     |
// | 9  | 2 | unknown meaning: Jet writes 0 in system tables, Access the column number        |
// | 11 | 4 | Text/Memo: sort order 1033, 0, version 0 (09 04 00 00; Jet writes it on every   |
// |    |   | column); Numeric: precision, scale, 0, 0                                        |
// | 15 | 1 | flags: 0x01 fixed length, 0x02 updatable, 0x04 AutoNumber                       |
// | 16 | 1 | extra flags: 0x01 Unicode compression allowed                                   |
// | 17 | 4 | 0                                                                               |
// | 21 | 2 | offset in the fixed area (fixed columns; 0 for Boolean)                          |
// | 23 | 2 | length in bytes (Text: 2 x characters; Memo, OLE: 0)                             |
constexpr size_t kColumnSize = 25;
constexpr size_t kColumnType = 0;
constexpr size_t kColumnMagic = 1;
constexpr size_t kColumnNumber = 5;
constexpr size_t kColumnVarIndex = 7;
constexpr size_t kColumnMisc = 9;
constexpr size_t kColumnSortOrder = 11;
constexpr size_t kColumnPrecision = 11;
constexpr size_t kColumnScale = 12;
constexpr size_t kColumnFlags = 15;
constexpr size_t kColumnExtraFlags = 16;
constexpr size_t kColumnFixedOffset = 21;
constexpr size_t kColumnLength = 23;
constexpr uint8_t kColumnFlagFixed = 0x01;
constexpr uint8_t kColumnFlagUpdatable = 0x02;
constexpr uint8_t kColumnFlagAutoNumber = 0x04;
constexpr uint8_t kColumnFlagSystemSid = 0x20;  // Jet sets it on the SID-holding columns
constexpr uint8_t kColumnFlagSystem = 0x10;     // Jet sets it on system-table columns
constexpr uint8_t kColumnExtraCompressed = 0x01;

// Real-index definition, 52 bytes.
// | 0  | 4  | 1923                                                                          |
// | 4  | 30 | 10 slots: column number (2; FFFF unused), order (1; 0x01 ascending)           |
// | 34 | 4  | page-row reference of the usage map of the index's pages                      |
// | 38 | 4  | root page                                                                     |
// | 42 | 4  | 0                                                                             |
// | 46 | 1  | flags: 0x01 unique, 0x02 ignore NULLs, 0x08 required, 0x80 always set        |
// | 47 | 5  | 0                                                                             |
constexpr size_t kRealIndexSize = 52;
constexpr size_t kRealIndexColumns = 4;
constexpr size_t kRealIndexColumnSlots = 10;
constexpr size_t kRealIndexUsageMap = 34;
constexpr size_t kRealIndexRootPage = 38;
constexpr size_t kRealIndexFlags = 46;
constexpr uint8_t kIndexFlagUnique = 0x01;
constexpr uint8_t kIndexFlagIgnoreNulls = 0x02;
constexpr uint8_t kIndexFlagRequired = 0x08;
constexpr uint8_t kIndexFlagAlways = 0x80;

// Logical-index definition, 28 bytes.
// | 0  | 4 | 1625                                                                           |
// | 4  | 4 | logical index number                                                           |
// | 8  | 4 | real index number                                                              |
// | 12 | 1 | foreign key: which side this table is: 1 referenced, 2 referencing (0 otherwise) |
// | 13 | 4 | foreign key: the other side's logical index number, FFFFFFFF when none          |
// | 17 | 4 | foreign key: the other side's TDEF page (0 otherwise)                          |
// | 21 | 1 | foreign key: update rule, 0x01 cascade, 0x02 set NULL (not a foreign key: 04)   |
// | 22 | 1 | foreign key: delete rule, 0x01 cascade, 0x02 set NULL (not a foreign key: 04)   |
// | 23 | 1 | type: 1 primary key, 0 ordinary, 2 foreign key                                 |
// | 24 | 4 | 0                                                                              |
// A relationship with integrity adds two foreign-key logical indexes that name each other by
// (TDEF page, logical index number): one on the referenced table, which shares the real index
// of its primary or unique key, and one on the referencing table over the referencing columns,
// which shares a real index over the same columns in the same order when there is one. The
// key columns of the two real indexes correspond by position. The index on the referencing
// side takes the relationship's name, the one on the referenced side the first free name of
// ".rB", ".rC", ... (the names Jackcess gives them). Checked: Jackcess reads the pair this way
// (it refuses an index whose partner does not point back) and jetcheck validates the files we
// write; the set-NULL delete bit is Jackcess's; the set-NULL update bit (0x02 in byte 21) is
// our reading by symmetry with the delete byte, which no reader we have checks.
constexpr size_t kLogicalIndexSize = 28;
constexpr size_t kLogicalIndexNumber = 4;
constexpr size_t kLogicalIndexReal = 8;
constexpr size_t kLogicalIndexSide = 12;
constexpr size_t kLogicalIndexRelated = 13;
constexpr size_t kLogicalIndexRelatedPage = 17;
constexpr size_t kLogicalIndexCascade = 21;
constexpr size_t kLogicalIndexType = 23;
constexpr uint8_t kLogicalIndexPrimary = 1;
constexpr uint8_t kLogicalIndexOrdinary = 0;
constexpr uint8_t kLogicalIndexForeignKey = 2;
constexpr uint8_t kForeignKeySideReferenced = 1;
constexpr uint8_t kForeignKeySideReferencing = 2;
constexpr uint8_t kForeignKeyRuleCascade = 0x01;
constexpr uint8_t kForeignKeyRuleSetNull = 0x02;

constexpr size_t kLongValueMapEntrySize = 10;

// ---------------------------------------------------------------------------------------------
// Rows (inside data pages), in order from the row's start:
//   2 bytes     column count (the TDEF's "column count ever used")
//   fixed area  every fixed column except Boolean at its offset, full width even when NULL
//   var data    non-NULL variable columns back to back, in slot order
//   only when the table has variable columns:
//     2 bytes   end of the variable data (offset from the row start)
//     2*v       start offset of each variable column, last slot first; NULL = zero length
//     2 bytes   number of variable columns
//   null mask   ceil(count / 8) bytes; bit n set = column n not NULL; Boolean values live here
// A row is never shorter than kMinRowSize: an engine that rewrites a row longer than it was
// leaves a 4-byte reference to the row's new place (row number, 3-byte page) where it stood,
// which must fit. Shorter rows (a table of Yes/No columns only: count and mask, 3 bytes) get
// zero bytes between the fixed area and the mask, where Jackcess pads its own rows.
// Checked: Jackcess (TableImpl: the overflow reference written into the old row, the padding
// of a row to its old size) and mdbtools' notes (a 4-byte data pointer at the row's place);
// a 3-byte row made Jackcess fail rewriting it, a padded one is rewritten.
// ---------------------------------------------------------------------------------------------
constexpr size_t kMaxRowSize = 4060;  // the largest row Jet accepts, long values excluded
constexpr size_t kMinRowSize = 4;

// ---------------------------------------------------------------------------------------------
// Long values (Memo, OLE). The row holds a 12-byte header, followed by the data when inline:
// | 0 | 4 | bits 0-29 length of the stored data; bits 30-31 kind: 0x80000000 inline,       |
// |   |   | 0x40000000 one LVAL row, 0 a chain of LVAL rows                                  |
// | 4 | 4 | page-row reference of the (first) LVAL row; 0 when inline                         |
// | 8 | 4 | 0                                                                                |
// A chained LVAL row is the reference of the next piece (0 for the last) + up to 4072 bytes.
// ---------------------------------------------------------------------------------------------
constexpr size_t kLongValueHeaderSize = 12;
constexpr uint32_t kLongValueInline = 0x80000000u;
constexpr uint32_t kLongValueSingle = 0x40000000u;
constexpr uint32_t kLongValueLengthMask = 0x3FFFFFFFu;
constexpr size_t kLongValueMaxInline = 64;
constexpr size_t kLongValueMaxSingleRow = 4076;
constexpr size_t kLongValueChunk = 4072;
// Readers of the format take the length as 24 bits; larger values could not be read back.
constexpr size_t kLongValueMaxLength = (1u << 24) - 1;

// Text: UTF-16LE; compressed form FF FE followed by one byte per character (U+0001..U+00FF),
// used only for 3..1024 characters when the column allows it.
constexpr uint8_t kCompressedTextMark0 = 0xFF;
constexpr uint8_t kCompressedTextMark1 = 0xFE;
constexpr size_t kCompressMinChars = 3;
constexpr size_t kCompressMaxChars = 1024;

// ---------------------------------------------------------------------------------------------
// Usage maps: a row on a data page. Ours are 69 bytes.
// Type 0 (inline):    0x00, first page covered (4), bitmap; bit i = page start + i.
// Type 1 (reference): 0x01, then 4-byte page numbers of bitmap pages (slot k covers pages
//                     k * 32736 .. (k + 1) * 32736 - 1); 0 = no page in that range.
// Bitmap page (type 0x05): 05 01 00 00, then 4092 bytes of bitmap.
// The global map (page 1, row 0) is inline; its bits are 1 for pages NOT in use.
// ---------------------------------------------------------------------------------------------
constexpr uint8_t kMapInline = 0x00;
constexpr uint8_t kMapReference = 0x01;
constexpr size_t kMapRowSize = 69;
constexpr size_t kMapInlineStart = 1;
constexpr size_t kMapInlineBits = 5;
constexpr size_t kMapBitmapPageHeader = 4;
constexpr uint32_t kMapPagesPerBitmapPage = (kPageSize - kMapBitmapPageHeader) * 8;  // 32736
constexpr uint32_t kGlobalMapPage = 1;

// ---------------------------------------------------------------------------------------------
// Index pages (0x03 intermediate, 0x04 leaf).
// | 0   | 1   | type        | 1 | 1 | 0x01 | 2 | 2 | free space = 4096 - end of entries          |
// | 4   | 4   | TDEF page of the table                                                       |
// | 12  | 4   | previous page on the same level | 16 | 4 | next page | 20 | 4 | tail page      |
// | 24  | 2   | shared prefix length (we write 0)                                            |
// | 27  | 453 | entry-end bitmap: bit t set where an entry ends, t counted from 0x1E0         |
// | 480 | ... | entries back to back                                                         |
// Leaf entry: key + data page (3 bytes big-endian) + row (1). Intermediate entry: the last
// entry of a child + the child page (4 bytes big-endian); the rightmost child is the tail.
// ---------------------------------------------------------------------------------------------
constexpr size_t kIndexFreeSpace = 2;
constexpr size_t kIndexOwner = 4;
constexpr size_t kIndexPrevPage = 12;
constexpr size_t kIndexNextPage = 16;
constexpr size_t kIndexTailPage = 20;
constexpr size_t kIndexPrefixLength = 24;
constexpr size_t kIndexEntryBitmap = 27;
constexpr size_t kIndexEntries = 0x1E0;
constexpr size_t kIndexMaxEntryBytes = kPageSize - kIndexEntries;  // 3616

// ---------------------------------------------------------------------------------------------
// The catalog.
// ---------------------------------------------------------------------------------------------
constexpr uint32_t kCatalogTdefPage = 2;  // MSysObjects; every reader starts here
constexpr int32_t kRootObjectId = 0x0F000000;
constexpr int32_t kTablesContainerId = 0x0F000001;
constexpr int32_t kDatabasesContainerId = 0x0F000002;
constexpr int32_t kRelationshipsContainerId = 0x0F000003;
constexpr int32_t kDatabaseObjectId = 0x10000000;
constexpr int16_t kObjectTypeTable = 1;
constexpr int16_t kObjectTypeDatabase = 2;
constexpr int16_t kObjectTypeContainer = 3;
constexpr uint32_t kObjectFlagSystem = 0x80000000u;
constexpr uint32_t kObjectIdPageMask = 0x00FFFFFF;
constexpr int32_t kAceFullAccess = 0xFFFFF;
constexpr int16_t kObjectTypeRelationship = 8;

// ---------------------------------------------------------------------------------------------
// Relationships. MSysRelationships holds one row per column pair of a relationship:
// | column             | type | value                                                        |
// |--------------------|------|--------------------------------------------------------------|
// | szRelationship     | Text | the relationship's name                                      |
// | grbit              | Long | the flags below                                              |
// | ccolumn            | Long | number of column pairs                                       |
// | icolumn            | Long | this pair's position, from 0                                 |
// | szObject           | Text | the referencing table                                        |
// | szColumn           | Text | its column                                                   |
// | szReferencedObject | Text | the referenced table (its primary or unique key)              |
// | szReferencedColumn | Text | the referenced column                                        |
// grbit: 0x1 one-to-one (both sides unique), 0x2 integrity not enforced, 0x100 cascade
// updates, 0x1000 cascade deletes, 0x2000 set NULL on delete. No flag is known for setting NULL
// on update: DAO, Jackcess and mdbtools name none, and no file made by Access that shows one was
// at hand, so the engine refuses that rule rather than write a guess.
// Every relationship also has a catalog row: Type 8, ParentId the "Relationships" container,
// the relationship's name, Flags 0, the database's owner, and an Id below zero: such "synthetic"
// ids count up from INT32_MIN + 1, since no TDEF page stands behind them. Its ACEs are those of
// the container, with full access, as for a table.
// Checked: the column meanings and grbit bits as mdbtools (mdb-schema prints the DDL from
// them) and Jackcess read and write them, the DAO documentation of the relation attributes;
// the synthetic id, the catalog row and the ACEs as Jackcess writes them.
// ---------------------------------------------------------------------------------------------
constexpr int32_t kRelationOneToOne = 0x1;
constexpr int32_t kRelationNoIntegrity = 0x2;
constexpr int32_t kRelationCascadeUpdates = 0x100;
constexpr int32_t kRelationCascadeDeletes = 0x1000;
constexpr int32_t kRelationSetNullOnDelete = 0x2000;
constexpr int32_t kFirstSyntheticObjectId = INT32_MIN + 1;

// ---------------------------------------------------------------------------------------------
// Object properties: the LvProp value (an OLE long value) of a table's MSysObjects row holds
// the properties Access shows for the table and its columns, in maps.
// | 0 | 4 | "MR2" 00                                                                          |
// | 4 | . | chunks: length (4, the whole chunk), kind (2), payload                           |
// Kind 0x80, the name pool: every property name the blob uses, each as byte length (2) and
//   UTF-16LE; entries refer to names by their position in it.
// Kind 0x00, the table's own map, and kind 0x01, one per column: first the map's name as
//   6 + name bytes (4), name bytes (2), UTF-16LE name; then entries: entry length (2, itself
//   included: 8 + value bytes), flags (1), value type (1, a column type code), name position
//   (2), value length (2), value (Boolean 1 byte, non-zero = Yes; Text and Memo UTF-16LE).
// The properties this engine writes (name, type): Required (Boolean), AllowZeroLength
// (Boolean), DefaultValue (Memo, Access's expression: 5, "text", #2000-01-31#, True, Now()),
// Description (Memo). Flags 0 on every entry.
// Checked: Jackcess's property reader decodes our blobs to the values written (jetcheck prints
// them), mdbtools' mdb-schema --not-null turns Required into NOT NULL, and the layout matches
// the reader code of both (Jackcess PropertyMaps, mdbtools props.c). Jackcess also marks
// DefaultValue, Required and AllowZeroLength as "DDL" properties; which flag value Access
// writes for them was not observed in a file [?].
// The table's own map has an empty name (6, 0): Jackcess takes the unnamed map as the table's
// and mdbtools the map without a name; a map named after the table is read as a column's.
// Checked: with the table's name there, jetcheck showed no table Description; without, it does.
// A table whose catalog row has no LvProp simply has no properties (what Jet's DDL writes for
// a table without NOT NULL columns).
// ---------------------------------------------------------------------------------------------
constexpr char kPropertyBlobMagic[4] = {'M', 'R', '2', '\0'};
constexpr uint16_t kPropertyChunkNames = 0x80;
constexpr uint16_t kPropertyChunkTable = 0x00;
constexpr uint16_t kPropertyChunkColumn = 0x01;

// ---------------------------------------------------------------------------------------------
// AutoNumber: a Long column with flag 0x04 (flags 0x07 with fixed and updatable). The table
// definition's offset 20 holds the last number handed out; Jackcess numbers the next row with
// that value + 1 and writes it back, and a number stored explicitly above it does not move it,
// so the engine keeps offset 20 at the largest number stored (or seed - 1 before any). Checked:
// jetcheck --write adds rows through Jackcess to our tables and finds no duplicate key; mdb-reader
// reports the column as autoLong. No field for an increment other than 1 was found in the
// readers' code [?]: the engine accepts only increment 1.
// ---------------------------------------------------------------------------------------------

constexpr size_t kMaxColumns = 255;
constexpr size_t kMaxNameLength = 64;
constexpr size_t kMaxTextChars = 255;
constexpr size_t kMaxBinaryBytes = 255;
constexpr size_t kMaxIndexColumns = 10;
constexpr size_t kMaxIndexes = 32;

}  // namespace rowvane::target::format

#endif  // ROWVANE_TARGET_JET4_FORMAT_H_
