// Adding one entry to an index tree already in the file by rewriting only the pages on its way:
// the leaf it belongs on, and where that is full the pages a split adds. For indexes that grow an
// entry at a time while the tree must stay current on disk (the catalog's, one entry per new
// table), where writing the whole tree each time would cost the whole index per entry.
#ifndef ROWVANE_TARGET_INDEX_INDEX_INSERT_H_
#define ROWVANE_TARGET_INDEX_INDEX_INSERT_H_

#include <cstdint>

#include "common/status.h"
#include "target/index/index_pages.h"

namespace rowvane::target::index {

// Adds `entry` to the tree under `root_page`. Parents name the greatest entry of every child
// but their tail, and the entry goes down to the first child whose greatest entry is not below
// it (else to the tail), so no parent's entry changes. A leaf without room is split: its first
// half moves to a new page (from `allocate`) placed before it on its level, and the parent gains
// an entry naming it, splitting in turn when full. A full root moves into two new pages and
// becomes an intermediate page over them, so the root keeps its page number. Every changed page
// goes through `write` (new pages included); pages are never freed, so a cost per entry that
// does not grow with the tree. Returns false, writing nothing, when the entry cannot be stored
// (a key too long or a row pointer beyond 24 bits) or a page holds too few entries to split;
// the caller then writes the whole tree anew. kCorruption when the pages read are not a tree.
Result<bool> InsertIntoIndexTree(uint32_t root_page, const IndexEntryView& entry,
                                 const ReadPageFn& read, const WritePageFn& write,
                                 const AllocatePageFn& allocate);

}  // namespace rowvane::target::index

#endif  // ROWVANE_TARGET_INDEX_INDEX_INSERT_H_
