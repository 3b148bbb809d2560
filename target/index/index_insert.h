// Adding one entry to an index tree already in the file by rewriting only the leaf it belongs
// on. For indexes that grow an entry at a time while the tree must stay current on disk (the
// catalog's, one entry per new table), where writing the whole tree each time would cost the
// whole index per entry.
#ifndef ROWVANE_TARGET_INDEX_INDEX_INSERT_H_
#define ROWVANE_TARGET_INDEX_INDEX_INSERT_H_

#include <cstdint>

#include "common/status.h"
#include "target/index/index_pages.h"

namespace rowvane::target::index {

// Adds `entry` to the tree under `root_page`. Parents name the greatest entry of every child
// but their tail, and the entry goes down to the first child whose greatest entry is not below
// it (else to the tail), so no parent changes: only that leaf is rewritten, through `write`.
// Returns false, writing nothing, when the leaf has no room for the entry (or the row pointer
// cannot be stored); the caller then writes the whole tree anew. kCorruption when the pages
// read are not a tree.
Result<bool> InsertIntoIndexTree(uint32_t root_page, const IndexEntryView& entry,
                                 const ReadPageFn& read, const WritePageFn& write);

}  // namespace rowvane::target::index

#endif  // ROWVANE_TARGET_INDEX_INDEX_INSERT_H_
