// The pager: the engine's pages between the file and the structures built on them. It caches
// pages, hands out new ones at the end of the file, writes changed pages in an order that never
// lets a page on disk point at one not yet written, and reserves room on the disk ahead. It
// knows pages and their roles, not what they hold.
#ifndef ROWVANE_TARGET_PAGER_H_
#define ROWVANE_TARGET_PAGER_H_

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "common/status.h"
#include "target/page_file.h"
#include "target/usage_map.h"

namespace rowvane::target {

// Why a page changes; a write writes pages that nothing on disk points at yet first (new ones),
// then changed pages in this order, so every page reaches the disk before what refers to it.
enum class PageRole : uint8_t {
  kLongValue = 0,
  kData = 1,
  kIndex = 2,
  kBitmap = 3,
  kMapRows = 4,
  kTableDef = 5,
  kGlobalMap = 6,
};

struct CachedPage {
  uint32_t number = 0;
  PageBytes bytes;
  PageRole role = PageRole::kData;
  bool dirty = false;
  bool fresh = false;  // allocated since the last write
};

class Pager {
 public:
  // Takes the file (already locked by its owner); it never grows past `max_pages`.
  Pager(std::unique_ptr<PageFile> file, uint32_t max_pages);

  // Pages of the file, those handed out and not yet written included.
  uint32_t page_count() const { return page_count_; }

  // The cached page, read from the file on first use. A page handed out but not yet written
  // reads as zeros. kCorruption for a page past the end. The pointer stays valid until the
  // page leaves the cache (WriteChanged, Drop, Forget).
  Result<CachedPage*> Get(uint32_t page, PageRole role);
  // A copy of the page: the cached one when there is one, else the file's.
  Status Read(uint32_t page, uint8_t* out);
  // A new zeroed page at the end of the file, cached and changed. kLimitExceeded at the
  // file's limit. The page counts only once the cache holds it.
  Result<uint32_t> Allocate(PageRole role);
  // Marks a cached page changed: the next WriteChanged writes it.
  void MarkDirty(CachedPage* page);
  // Lists a page for the next WriteChanged, which then decides whether it stays cached.
  void Touch(uint32_t page) { touched_.push_back(page); }
  // Room ahead for `count` more listed or changed pages, so that listing them cannot fail.
  void MakeRoomToTouch(size_t count);

  // Writes every changed page (new ones first, then by role, each role in page order), then
  // drops from the cache the clean pages of data, long values, indexes, definitions and map
  // rows that were used since the last write, except those in `keep` (sorted): memory does
  // not grow with the file. An error of the file is returned as it is; pages not yet written
  // stay changed.
  Status WriteChanged(std::span<const uint32_t> keep);

  // Makes sure the file can grow to `needed` pages without a full disk, asking the file system
  // in steps of 1024 pages. kIoError when the room cannot be had; nothing changes then.
  Status Reserve(uint64_t needed);

  // Writes a page straight to the file, past the cache (a new page nothing refers to yet).
  Status WriteThrough(uint32_t page, std::span<const uint8_t> bytes) { return file_->Write(page, bytes.data()); }
  // Drops a page from the cache if it is not changed (it is read again when needed).
  void Drop(uint32_t page);
  // Forgets a cached page whatever its state (a new page written through instead).
  void Forget(uint32_t page) { cache_.erase(page); }

  // Flushes the file to the disk. Then Close gives the unused reserve back and drops
  // everything; the pager is unusable after Close.
  Status Sync() { return file_->Sync(); }
  void Close();

 private:
  std::unique_ptr<PageFile> file_;
  uint32_t max_pages_;
  uint32_t page_count_;
  uint64_t reserved_pages_ = 0;  // the file may grow to this many pages without a full disk
  std::unordered_map<uint32_t, std::unique_ptr<CachedPage>> cache_;
  std::vector<uint32_t> touched_;  // pages cached or changed since the last write
};

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_PAGER_H_
