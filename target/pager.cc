// The pager: a page cache over the page file, new pages at its end, and the write of changed
// pages in the order that keeps the file readable at every point.
#include "target/pager.h"

#include <algorithm>
#include <cstring>

#include "target/room.h"

namespace rowvane::target {
namespace f = format;

Pager::Pager(std::unique_ptr<PageFile> file, uint32_t max_pages)
    : file_(std::move(file)), max_pages_(max_pages), page_count_(file_->PageCount()) {}

Result<CachedPage*> Pager::Get(uint32_t page, PageRole role) {
  auto it = cache_.find(page);
  if (it != cache_.end()) return it->second.get();
  auto cached = std::make_unique<CachedPage>();
  cached->number = page;
  cached->role = role;
  if (page < file_->PageCount()) {
    RETURN_IF_ERROR(file_->Read(page, cached->bytes.data()));
  } else if (page < page_count_) {
    cached->bytes.fill(0);  // handed out but not written yet
  } else {
    return Status(StatusCode::kCorruption, "A reference points past the end of the file.",
                  StatusContext{"", "", -1, page});
  }
  CachedPage* raw = cached.get();
  EnsureRoom(touched_, 1);
  cache_.emplace(page, std::move(cached));
  touched_.push_back(page);
  return raw;
}

Status Pager::Read(uint32_t page, uint8_t* out) {
  auto it = cache_.find(page);
  if (it != cache_.end()) {
    std::memcpy(out, it->second->bytes.data(), f::kPageSize);
    return Status::Ok();
  }
  return file_->Read(page, out);
}

Result<uint32_t> Pager::Allocate(PageRole role) {
  if (page_count_ >= max_pages_) {
    return Status(StatusCode::kLimitExceeded, "The database file has reached its size limit of 2 GB.");
  }
  const uint32_t page = page_count_;
  auto cached = std::make_unique<CachedPage>();
  cached->number = page;
  cached->bytes.fill(0);
  cached->role = role;
  cached->dirty = true;
  cached->fresh = true;
  EnsureRoom(touched_, 1);
  cache_[page] = std::move(cached);
  touched_.push_back(page);
  ++page_count_;
  return page;
}

void Pager::MarkDirty(CachedPage* page) {
  if (!page->dirty) {
    touched_.push_back(page->number);  // first: should it fail, the page is not lost to the write
    page->dirty = true;
  }
}

void Pager::MakeRoomToTouch(size_t count) { EnsureRoom(touched_, count); }

Status Pager::WriteChanged(std::span<const uint32_t> keep) {
  // Only pages cached or changed since the last write can be changed or newly droppable.
  std::sort(touched_.begin(), touched_.end());
  touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
  std::vector<std::pair<uint32_t, CachedPage*>> dirty;
  for (uint32_t number : touched_) {
    auto it = cache_.find(number);
    if (it != cache_.end() && it->second->dirty) dirty.emplace_back(number, it->second.get());
  }
  std::sort(dirty.begin(), dirty.end(), [](const auto& a, const auto& b) {
    int ra = a.second->fresh ? -1 : static_cast<int>(a.second->role);
    int rb = b.second->fresh ? -1 : static_cast<int>(b.second->role);
    return ra != rb ? ra < rb : a.first < b.first;
  });
  for (auto& [number, page] : dirty) {
    RETURN_IF_ERROR(file_->Write(number, page->bytes.data()));
    page->dirty = false;
    page->fresh = false;
  }
  for (uint32_t number : touched_) {
    auto it = cache_.find(number);
    if (it == cache_.end()) continue;
    // Definitions and map rows are read again when a later statement changes them, so memory
    // does not grow with the number of tables.
    PageRole role = it->second->role;
    bool droppable = role == PageRole::kData || role == PageRole::kLongValue || role == PageRole::kIndex ||
                     role == PageRole::kTableDef || role == PageRole::kMapRows;
    if (droppable && !std::binary_search(keep.begin(), keep.end(), number)) cache_.erase(it);
  }
  touched_.clear();
  return Status::Ok();
}

Status Pager::Reserve(uint64_t needed) {
  if (needed <= reserved_pages_) return Status::Ok();
  // Ahead in steps of 4 MB, so a load asks the file system once per thousand pages.
  constexpr uint64_t kStep = 1024;
  uint64_t ahead = std::min<uint64_t>(needed + kStep, max_pages_ + uint64_t{64});
  Status reserved = file_->Reserve(static_cast<uint32_t>(ahead));
  if (!reserved.ok()) {
    ahead = needed;
    reserved = file_->Reserve(static_cast<uint32_t>(ahead));
  }
  if (!reserved.ok()) {
    // Refused before anything changed: the pages already reserved still take the index pages
    // of the rows that did arrive, so the file can be finished.
    return Status(StatusCode::kIoError, "The disk has no room left for the statement: " + reserved.message());
  }
  reserved_pages_ = ahead;
  return Status::Ok();
}

void Pager::Drop(uint32_t page) {
  auto it = cache_.find(page);
  if (it != cache_.end() && !it->second->dirty) cache_.erase(it);
}

void Pager::Close() {
  file_->ReleaseReserve();
  cache_.clear();
  file_.reset();
}

}  // namespace rowvane::target
