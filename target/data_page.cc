// Data page layout: header, row offset table, rows packed from the page end.
#include "target/data_page.h"

#include <algorithm>
#include <cstring>

#include "target/encoding.h"

namespace rowvane::target {
namespace f = format;

void InitDataPage(uint8_t* page, uint32_t owner) {
  std::memset(page, 0, f::kPageSize);
  page[0] = f::kPageData;
  page[1] = 0x01;
  PutU16(page + f::kDataFreeSpace, static_cast<uint16_t>(f::kPageSize - f::kDataHeaderSize));
  PutU32(page + f::kDataOwner, owner);
}

uint16_t DataPageRowCount(const uint8_t* page) { return GetU16(page + f::kDataRowCount); }
uint16_t DataPageFreeSpace(const uint8_t* page) { return GetU16(page + f::kDataFreeSpace); }
uint32_t DataPageOwner(const uint8_t* page) { return GetU32(page + f::kDataOwner); }

namespace {
// Where the lowest row starts (the page end when there are none).
size_t LowestRowStart(const uint8_t* page) {
  uint16_t n = DataPageRowCount(page);
  if (n == 0) return f::kPageSize;
  return GetU16(page + f::kDataRowOffsets + 2 * (n - 1)) & f::kRowOffsetMask;
}
}  // namespace

bool DataPageFits(const uint8_t* page, size_t row_size) {
  uint16_t n = DataPageRowCount(page);
  if (n >= f::kMaxRowsPerPage || DataPageFreeSpace(page) < row_size + 2) return false;
  // The free-space field of a page read from a file is not trusted alone: the new row and its
  // offset entry must fit between the offset table and the lowest row.
  size_t lowest = LowestRowStart(page);
  return lowest <= f::kPageSize && lowest >= f::kDataRowOffsets + 2 * (static_cast<size_t>(n) + 1) + row_size;
}

uint8_t AppendDataRow(uint8_t* page, std::string_view row) {
  uint16_t n = DataPageRowCount(page);
  size_t start = LowestRowStart(page) - row.size();
  std::memcpy(page + start, row.data(), row.size());
  PutU16(page + f::kDataRowOffsets + 2 * n, static_cast<uint16_t>(start));
  PutU16(page + f::kDataRowCount, static_cast<uint16_t>(n + 1));
  PutU16(page + f::kDataFreeSpace,
         static_cast<uint16_t>(DataPageFreeSpace(page) - row.size() - 2));
  return static_cast<uint8_t>(n);
}

void ReplaceDataRow(uint8_t* page, uint8_t row, std::string_view bytes) {
  size_t start = GetU16(page + f::kDataRowOffsets + 2 * row) & f::kRowOffsetMask;
  std::memcpy(page + start, bytes.data(), bytes.size());
}

bool ResizeDataRow(uint8_t* page, uint8_t row, std::string_view bytes) {
  const uint16_t n = DataPageRowCount(page);
  if (row >= n) return false;
  auto current = ReadDataRow(page, row);
  if (!current) return false;
  const size_t start = GetU16(page + f::kDataRowOffsets + 2 * row) & f::kRowOffsetMask;
  const size_t end = start + current->bytes.size();
  // The rows stored below this one must lie packed between the lowest start and this start.
  size_t lowest = f::kPageSize;
  for (uint16_t k = 0; k < n; ++k) {
    lowest = std::min<size_t>(lowest, GetU16(page + f::kDataRowOffsets + 2 * k) & f::kRowOffsetMask);
  }
  const long delta = static_cast<long>(bytes.size()) - static_cast<long>(current->bytes.size());
  const size_t table_end = f::kDataRowOffsets + 2 * static_cast<size_t>(n);
  if (static_cast<long>(lowest) - delta < static_cast<long>(table_end)) return false;
  if (delta > static_cast<long>(DataPageFreeSpace(page))) return false;
  std::memmove(page + lowest - delta, page + lowest, start - lowest);
  std::memcpy(page + end - bytes.size(), bytes.data(), bytes.size());
  for (uint16_t k = 0; k < n; ++k) {
    uint8_t* entry = page + f::kDataRowOffsets + 2 * k;
    const uint16_t raw = GetU16(entry);
    const size_t offset = raw & f::kRowOffsetMask;
    if (offset <= start) {
      PutU16(entry, static_cast<uint16_t>((raw & f::kRowOffsetFlags) | (offset - delta)));
    }
  }
  PutU16(page + f::kDataFreeSpace, static_cast<uint16_t>(DataPageFreeSpace(page) - delta));
  return true;
}

std::optional<DataRow> ReadDataRow(const uint8_t* page, uint16_t row) {
  uint16_t n = DataPageRowCount(page);
  if (row >= n || f::kDataRowOffsets + 2 * static_cast<size_t>(n) > f::kPageSize) {
    return std::nullopt;
  }
  uint16_t raw = GetU16(page + f::kDataRowOffsets + 2 * row);
  size_t start = raw & f::kRowOffsetMask;
  size_t end = f::kPageSize;
  // The row ends where the nearest row before it in the table starts.
  for (int k = static_cast<int>(row) - 1; k >= 0; --k) {
    size_t prev = GetU16(page + f::kDataRowOffsets + 2 * k) & f::kRowOffsetMask;
    if (prev > f::kPageSize) return std::nullopt;  // a damaged offset table
    if (prev > start) {
      end = prev;
      break;
    }
  }
  if (start < f::kDataRowOffsets + 2 * static_cast<size_t>(n) || start > end || end > f::kPageSize) {
    return std::nullopt;
  }
  DataRow out;
  out.bytes = std::string_view(reinterpret_cast<const char*>(page) + start, end - start);
  out.deleted = (raw & 0x8000) != 0;
  out.overflow = (raw & 0x4000) != 0;
  return out;
}

}  // namespace rowvane::target
