// Index tree stream: lays out leaves greedily as entries arrive and the upper levels as their
// children are written, following the same page rules as the bulk writer in index_pages.cc.
#include "target/index/index_stream.h"

#include <algorithm>
#include <utility>

#include "target/room.h"

namespace rowvane::target::index {

IndexTreeStream::IndexTreeStream(const IndexWriteOptions& options, AllocatePageFn allocate,
                                 WritePageFn write)
    : options_(options),
      fill_(std::clamp<size_t>(options.fill_bytes, 1, kIndexMaxEntryBytes)),
      allocate_(std::move(allocate)),
      write_(std::move(write)) {
  options_.reuse_pages.clear();
  levels_.emplace_back(options_.prefix_compression);
}

Result<uint32_t> IndexTreeStream::Allocate() {
  // Room first, so that a number once taken is always recorded; grown by half at least, since
  // reserving one more each time would copy the whole list for every page of a big index.
  EnsureRoom(pages_, 1);
  ASSIGN_OR_RETURN(const uint32_t number, allocate_());
  pages_.push_back(number);
  return number;
}

void IndexTreeStream::AddEntry(Level& lv, const Child& c) {
  lv.sizer.Add(c.key, EntrySize(c));
  lv.run.Add(c.key, c.page, c.row, c.number);
}

Status IndexTreeStream::Add(const IndexEntryView& entry) {
  if (spent_) return Status(StatusCode::kInternal, "index stream used after a failure");
  spent_ = true;  // until the entry is in
  if (entry.key.size() > kMaxIndexKeyBytes) {
    return Status(StatusCode::kLimitExceeded, "index key of " + std::to_string(entry.key.size()) +
                                                  " bytes is longer than an index page allows");
  }
  if (entry.page > kMaxIndexedDataPage) {
    return Status(StatusCode::kInvalidArgument, "index entry points past page 16777215");
  }
  Level& leaf = levels_.front();
  // The previous entry is the open leaf's last, or the last of the leaf written before it.
  if (!leaf.run.empty()) {
    if (CompareIndexEntries({leaf.run.last_key(), leaf.run.last_page(), leaf.run.last_row()},
                            entry) >= 0) {
      return Status(StatusCode::kInvalidArgument, "index entries are not in index order");
    }
  } else if (count_ > 0 &&
             CompareIndexEntries({last_written_.key, last_written_.page, last_written_.row},
                                 entry) >= 0) {
    return Status(StatusCode::kInvalidArgument, "index entries are not in index order");
  }
  const size_t size = entry.key.size() + kLeafPointerSize;
  if (leaf.sizer.count() > 0 && leaf.sizer.SizeWith(entry.key, size) > fill_) {
    last_written_.key.assign(leaf.run.last_key());
    last_written_.page = leaf.run.last_page();
    last_written_.row = leaf.run.last_row();
    RETURN_IF_ERROR(ClosePage(0, 0, last_written_, /*last=*/false));
  }
  leaf.sizer.Add(entry.key, size);
  leaf.run.Add(entry.key, entry.page, entry.row, 0);
  open_leaf_bytes_ += size;
  ++count_;
  spent_ = false;
  return Status::Ok();
}

Status IndexTreeStream::ClosePage(size_t level, uint32_t tail, const Child& greatest, bool last) {
  Level& lv = levels_[level];
  uint32_t next = 0;
  const bool root = last && lv.pages_done == 0;
  if (!last) {
    // The next page of the level begins, so neither it nor this one is the root.
    if (lv.number == 0) {
      ASSIGN_OR_RETURN(lv.number, Allocate());
    }
    ASSIGN_OR_RETURN(next, Allocate());
  } else if (root) {
    if (options_.root_page != 0) {
      lv.number = options_.root_page;
      pages_.push_back(lv.number);
    } else {
      ASSIGN_OR_RETURN(lv.number, Allocate());
    }
    root_ = lv.number;
    levels_done_ = static_cast<uint32_t>(level + 1);
  }
  const std::span<const page_fill::PageItem> items = lv.run.Items();
  page_fill::FillPage(level == 0, options_.tdef_page, lv.prev_number, next, tail, items,
                      page_fill::PagePrefix(items, options_.prefix_compression), buffer_);
  RETURN_IF_ERROR(write_(lv.number, buffer_));
  if (level == 0) {
    written_entry_bytes_ += open_leaf_bytes_;
    open_leaf_bytes_ = 0;
  }
  ++lv.pages_done;
  const uint32_t done = lv.number;
  lv.prev_number = done;
  lv.number = next;
  lv.run.Clear();
  lv.sizer.Reset();
  if (root) return Status::Ok();
  Child up = greatest;
  up.number = done;
  return Push(level + 1, std::move(up));
}

Status IndexTreeStream::Push(size_t level, Child child) {
  if (level == levels_.size()) levels_.emplace_back(options_.prefix_compression);
  Level& lv = levels_[level];  // a deque keeps references across emplace_back
  if (lv.ended) {
    // A second child after the tail: the page ends at its tail, and the child after the tail
    // opens the next page (a page's first child is always an entry).
    RETURN_IF_ERROR(ClosePage(level, lv.tail.number, lv.tail, /*last=*/false));
    lv.ended = false;
    AddEntry(lv, lv.after);
    lv.waiting = std::move(child);
    return Status::Ok();
  }
  if (!lv.waiting) {
    lv.waiting = std::move(child);
    return Status::Ok();
  }
  // The waiting child has a successor, so it is not the level's last: an entry if it fits.
  Child& w = *lv.waiting;
  if (lv.sizer.count() == 0 || lv.sizer.SizeWith(w.key, EntrySize(w)) <= fill_) {
    AddEntry(lv, w);
    lv.waiting = std::move(child);
  } else {
    lv.ended = true;
    lv.tail = std::move(w);
    lv.after = std::move(child);
    lv.waiting.reset();
  }
  return Status::Ok();
}

Status IndexTreeStream::FinishLevel(size_t level) {
  Level& lv = levels_[level];
  if (lv.ended) {
    // Exactly one child is left after the tail.
    if (lv.run.size() >= 2) {
      // The page gives its last entry back as its tail, so the last page has two children.
      Child back{std::string(lv.run.last_key()), lv.run.last_page(), lv.run.last_row(),
                 lv.run.last_child()};
      lv.run.PopBack();
      RETURN_IF_ERROR(ClosePage(level, back.number, back, /*last=*/false));
      AddEntry(lv, lv.tail);
      return ClosePage(level, lv.after.number, lv.after, /*last=*/true);
    }
    // A page of one entry and its tail; the child left over is alone on the last page.
    RETURN_IF_ERROR(ClosePage(level, lv.tail.number, lv.tail, /*last=*/false));
    AddEntry(lv, lv.after);
    return ClosePage(level, 0, lv.after, /*last=*/true);
  }
  if (!lv.waiting) return Status(StatusCode::kInternal, "index level without children");
  const Child last = std::move(*lv.waiting);
  lv.waiting.reset();
  if (lv.run.empty()) {
    // A lone child: a plain entry, no tail.
    AddEntry(lv, last);
    return ClosePage(level, 0, last, /*last=*/true);
  }
  return ClosePage(level, last.number, last, /*last=*/true);
}

Result<IndexWriteResult> IndexTreeStream::Finish() {
  if (spent_) return Status(StatusCode::kInternal, "index stream used after a failure");
  spent_ = true;
  const Level& leaf = levels_.front();
  Child greatest;
  if (!leaf.run.empty()) {
    greatest = {std::string(leaf.run.last_key()), leaf.run.last_page(), leaf.run.last_row(), 0};
  }
  RETURN_IF_ERROR(ClosePage(0, 0, greatest, /*last=*/true));
  for (size_t level = 1; level < levels_.size(); ++level) RETURN_IF_ERROR(FinishLevel(level));
  IndexWriteResult result;
  result.root_page = root_;
  result.pages = pages_;
  result.leaf_pages = static_cast<uint32_t>(levels_.front().pages_done);
  result.levels = levels_done_;
  return result;
}

}  // namespace rowvane::target::index
