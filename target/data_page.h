// Data pages: the page kind that holds table rows, long-value rows and usage-map rows.
// Functions over a 4096-byte buffer; rows are packed downwards from the end of the page.
#ifndef ROWVANE_TARGET_DATA_PAGE_H_
#define ROWVANE_TARGET_DATA_PAGE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "target/jet4_format.h"

namespace rowvane::target {

// Makes `page` an empty data page owned by `owner` (TDEF page, kOwnerLongValue, ...).
void InitDataPage(uint8_t* page, uint32_t owner);

uint16_t DataPageRowCount(const uint8_t* page);
uint16_t DataPageFreeSpace(const uint8_t* page);
uint32_t DataPageOwner(const uint8_t* page);

// True when a row of `row_size` bytes fits (its offset entry included, at most 255 rows). False
// for a page whose offsets leave no room, whatever its free-space field says.
bool DataPageFits(const uint8_t* page, size_t row_size);

// Largest row an empty page can take.
constexpr size_t kMaxRowOnEmptyPage = format::kPageSize - format::kDataHeaderSize - 2;

// Appends a row; DataPageFits must be true. Returns the row number.
uint8_t AppendDataRow(uint8_t* page, std::string_view row);

// Overwrites row `row` with bytes of the same length (usage-map rows change in place).
void ReplaceDataRow(uint8_t* page, uint8_t row, std::string_view bytes);

// Replaces row `row` with `bytes` of any length, moving the rows stored below it so the page
// stays packed; row numbers and every other row's bytes stay. False, changing nothing, when the
// page lacks the room or its rows are not packed.
bool ResizeDataRow(uint8_t* page, uint8_t row, std::string_view bytes);

// A row's bytes and the flag bits of its offset entry. Nothing when `row` is out of range or
// the offsets are inconsistent; the bytes returned always lie inside the page.
struct DataRow {
  std::string_view bytes;
  bool deleted = false;   // offset flag 0x8000
  bool overflow = false;  // offset flag 0x4000: the row holds a reference to the real row
};
std::optional<DataRow> ReadDataRow(const uint8_t* page, uint16_t row);

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_DATA_PAGE_H_
