// Layout constants of Jet 4 index pages and the index flag byte of a real-index definition.
// Offsets were checked against the seven index pages of a Jet-made empty database.
#ifndef ROWVANE_TARGET_INDEX_INDEX_FORMAT_H_
#define ROWVANE_TARGET_INDEX_INDEX_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace rowvane::target::index {

// An index is a B-tree of 4096-byte pages. Leaves (type 0x04) hold one entry per indexed row;
// intermediate pages (type 0x03) hold one entry per child except the rightmost child, which is
// named only by the page's tail field. Pages of one level are chained both ways (prev/next).
//
//   offset  size  field (integers little-endian)
//   0       1     page type: 0x03 intermediate, 0x04 leaf
//   1       1     0x01
//   2       2     free space = 3616 - bytes of entry data on the page
//   4       4     TDEF page of the table the index belongs to
//   8       4     zero
//   12      4     previous page on the same level (0 = first)
//   16      4     next page on the same level (0 = last)
//   20      4     intermediate pages: the rightmost child ("tail"); leaves: 0
//   24      2     length p of the prefix shared by all entries of the page (0 = none)
//   26      1     zero
//   27      453   entry-end bitmap: bit t (LSB first) set where an entry ends, t counted from 480
//   480     3616  entries, back to back; all but the first omit their first p bytes
//
// Leaf entry: key bytes, then the row's data page as 3 bytes big-endian, then the row number.
// Intermediate entry: the greatest leaf entry below that child (key, page, row), then the
// child page number as 4 bytes big-endian. Entries are ordered by unsigned byte comparison of
// the key, ties by (page, row).
inline constexpr size_t kIndexPageSize = 4096;
inline constexpr uint8_t kIntermediatePageType = 0x03;
inline constexpr uint8_t kLeafPageType = 0x04;
inline constexpr size_t kIndexFreeSpaceOffset = 2;
inline constexpr size_t kIndexTdefPageOffset = 4;
inline constexpr size_t kIndexPrevPageOffset = 12;
inline constexpr size_t kIndexNextPageOffset = 16;
inline constexpr size_t kIndexTailPageOffset = 20;
inline constexpr size_t kIndexPrefixLengthOffset = 24;
inline constexpr size_t kIndexEntryMaskOffset = 27;
inline constexpr size_t kIndexEntryMaskSize = 453;
inline constexpr size_t kIndexEntriesOffset = 480;
inline constexpr size_t kIndexMaxEntryBytes = kIndexPageSize - kIndexEntriesOffset;  // 3616
inline constexpr size_t kLeafPointerSize = 4;   // 3-byte page + row number
inline constexpr size_t kChildPointerSize = 4;  // intermediate entries add the child page
// A key must leave room for the row pointer and a child pointer on one page.
inline constexpr size_t kMaxIndexKeyBytes =
    kIndexMaxEntryBytes - kLeafPointerSize - kChildPointerSize;
// Row pointers in index entries carry a 24-bit page number.
inline constexpr uint32_t kMaxIndexedDataPage = 0xFFFFFF;

// The flag byte of a real-index definition (offset 46 of its 52 bytes). Jet 4 always sets
// 0x80; a primary key is 0x89 (unique + required), a unique index 0x81, a plain index 0x80.
inline constexpr uint8_t kIndexFlagUnique = 0x01;
inline constexpr uint8_t kIndexFlagIgnoreNulls = 0x02;
inline constexpr uint8_t kIndexFlagRequired = 0x08;
inline constexpr uint8_t kIndexFlagAlwaysSet = 0x80;
inline constexpr uint8_t kPrimaryKeyIndexFlags =
    kIndexFlagAlwaysSet | kIndexFlagRequired | kIndexFlagUnique;
inline constexpr uint8_t kUniqueIndexFlags = kIndexFlagAlwaysSet | kIndexFlagUnique;
inline constexpr uint8_t kPlainIndexFlags = kIndexFlagAlwaysSet;

// Format limits on index definitions.
inline constexpr size_t kMaxColumnsPerIndex = 10;
inline constexpr size_t kMaxIndexesPerTable = 32;

}  // namespace rowvane::target::index

#endif  // ROWVANE_TARGET_INDEX_INDEX_FORMAT_H_
