// Indexes of user tables: their key collectors, writing a tree's pages once a table is finished,
// and dropping or making plain the indexes the data turned out not to fit.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "target/encoding.h"
#include "target/engine_impl.h"
#include "target/index/index_format.h"
#include "target/index/index_key.h"
#include "target/index/index_pages.h"
#include "target/jet4_format.h"

namespace rowvane::target {
namespace f = format;

// --------------------------------------------------------------------------------- indexes

std::unique_ptr<index::IndexCollector> Engine::Impl::NewCollector(std::vector<index::IndexColumn> columns,
                                                                  uint8_t flags, bool deferred) const {
  index::SpillOptions spill;
  spill.threshold = options_.index_spill_bytes;
  spill.external_sort = deferred && options_.defer_unique_checks;
  return std::make_unique<index::IndexCollector>(std::move(columns), flags, std::move(spill));
}

Result<index::IndexWriteResult> Engine::Impl::WriteWholeIndex(Table& t, size_t k, size_t fill_bytes) {
  IndexState& ix = t.indexes[k];
  const RealIndexInfo& ri = t.def.real_indexes[k];
  // Streams the entries (from the collector's spill file when they arrived in key order), so
  // writing a big index needs no more memory than collecting it did.
  std::unique_ptr<index::IndexEntrySource> entries = ix.collector->Entries();
  index::IndexWriteOptions options;
  options.tdef_page = t.tdef_page;
  options.root_page = ri.root_page;
  options.fill_bytes = fill_bytes;
  for (uint32_t p : ix.pages) {
    if (p != ri.root_page) options.reuse_pages.push_back(p);
  }
  // The pages a dropped stream wrote are new ones too: taken again first, so none is lost.
  std::vector<uint32_t> fresh = ix.streamed_pages;
  std::sort(fresh.begin(), fresh.end());
  for (uint32_t p : fresh) {
    if (p != ri.root_page) options.reuse_pages.push_back(p);
  }
  // Pages the tree gets beyond the old ones are new: nothing on disk refers to them and a flush
  // would write them first anyway, so they go to the file as soon as they are filled and are
  // never cached; the pages of a big index are never in memory all at once. Pages of the
  // index's previous tree wait in the cache for the flush, which keeps the write order.
  const uint32_t first_new = pager_.page_count();
  auto allocate = [this]() -> Result<uint32_t> {
    ASSIGN_OR_RETURN(uint32_t number, NewPage(PageRole::kIndex));
    pager_.Forget(number);
    return number;
  };
  auto write = [this, first_new, &fresh](uint32_t number, std::span<const uint8_t> bytes) -> Status {
    if (number >= first_new || std::binary_search(fresh.begin(), fresh.end(), number)) {
      return pager_.WriteThrough(number, bytes);
    }
    ASSIGN_OR_RETURN(CachedPage * page, GetPage(number, PageRole::kIndex));
    std::memcpy(page->bytes.data(), bytes.data(), f::kPageSize);
    page->role = PageRole::kIndex;
    MarkDirty(page);
    return Status::Ok();
  };
  return index::WriteIndexPages(*entries, options, allocate, write);
}

void Engine::Impl::StartIndexStreams(Table& t) {
  for (size_t k = 0; k < t.indexes.size(); ++k) {
    IndexState& ix = t.indexes[k];
    if (!ix.collector || ix.collector->entry_count() > 0) continue;
    index::IndexWriteOptions options;
    options.tdef_page = t.tdef_page;
    options.root_page = t.def.real_indexes[k].root_page;
    // Pages the stream takes are new: nothing on disk refers to them until the root is written,
    // so they go straight to the file and are never cached. The root, written last, is the
    // page the definition names and waits in the cache for the flush like any changed page.
    const uint32_t root = options.root_page;
    auto allocate = [this]() -> Result<uint32_t> {
      ASSIGN_OR_RETURN(uint32_t number, NewPage(PageRole::kIndex));
      pager_.Forget(number);
      return number;
    };
    auto write = [this, root](uint32_t number, std::span<const uint8_t> bytes) -> Status {
      if (number != root) return pager_.WriteThrough(number, bytes);
      ASSIGN_OR_RETURN(CachedPage * page, GetPage(number, PageRole::kIndex));
      std::memcpy(page->bytes.data(), bytes.data(), f::kPageSize);
      page->role = PageRole::kIndex;
      MarkDirty(page);
      return Status::Ok();
    };
    ix.stream = std::make_unique<index::IndexTreeStream>(options, std::move(allocate), std::move(write));
  }
}

void Engine::Impl::StreamIndexEntry(Table& t, size_t k, const index::PendingKey& pending, uint32_t page,
                                    uint8_t row) {
  IndexState& ix = t.indexes[k];
  if (!ix.stream || pending.skip) return;
  bool keep = !pending.declined && !ix.collector->declined();
  if (keep) {
    try {
      keep = ix.stream->Add({pending.key, page, row}).ok();
    } catch (const std::bad_alloc&) {
      keep = false;  // the stream is spent; the write at the end rebuilds the tree
    }
  }
  const uint64_t written = ix.stream->written_entry_bytes();
  pending_index_bytes_ -= std::min<uint64_t>(pending_index_bytes_, written - ix.streamed_bytes);
  ix.streamed_bytes = written;
  if (!keep) {
    // Lookups and the write at the end work from the collector alone from here on. Without
    // memory for the list its pages stay unused in the file, which is all that is lost.
    try {
      ix.streamed_pages = ix.stream->pages();
    } catch (const std::bad_alloc&) {
      ix.streamed_pages.clear();
    }
    ix.stream.reset();
  }
}

Status Engine::Impl::WriteIndex(Table& t, size_t k, size_t fill_bytes) {
  IndexState& ix = t.indexes[k];
  RealIndexInfo& ri = t.def.real_indexes[k];
  index::IndexWriteResult result;
  if (ix.stream && fill_bytes == index::kIndexMaxEntryBytes) {
    // Only the last page of each level is still open.
    std::unique_ptr<index::IndexTreeStream> stream = std::move(ix.stream);
    Result<index::IndexWriteResult> finished = stream->Finish();
    if (!finished.ok()) {
      ix.streamed_pages = stream->pages();
      return finished.status();
    }
    result = std::move(finished).value();
  } else {
    if (ix.stream) {
      ix.streamed_pages = ix.stream->pages();
      ix.stream.reset();
    }
    ASSIGN_OR_RETURN(result, WriteWholeIndex(t, k, fill_bytes));
  }
  ix.streamed_pages.clear();
  ix.pages = result.pages;
  ix.map->map.Clear();
  for (uint32_t p : result.pages) {
    RETURN_IF_ERROR(ix.map->map.Add(p, [this] { return NewPage(PageRole::kBitmap); }));
  }
  TouchMap(ix.map.get());
  uint8_t word[4];
  if (result.root_page != ri.root_page) {
    ri.root_page = result.root_page;
    PutU32(word, ri.root_page);
    RETURN_IF_ERROR(PatchTdef(t, t.offsets.real_index_defs + k * f::kRealIndexSize + f::kRealIndexRootPage, word, 4));
  }
  uint32_t distinct = static_cast<uint32_t>(ix.collector->distinct_keys());
  if (distinct != ri.distinct_keys) {
    ri.distinct_keys = distinct;
    PutU32(word, distinct);
    RETURN_IF_ERROR(PatchTdef(t, t.offsets.real_index_slots + k * f::kRealIndexSlotSize + f::kRealIndexSlotDistinct,
                              word, 4));
  }
  SettlePendingEntries(ix);
  // Reading the entries through (above) settled whether a deferred unique check holds.
  if (ix.collector->duplicate_keys() && ri.unique()) {
    RETURN_IF_ERROR(DemoteIndexWithRepeats(t, k, *ix.collector->duplicate_keys()));
  }
  return Status::Ok();
}

Status Engine::Impl::DemoteIndexWithRepeats(Table& t, size_t k, const index::DuplicateKeys& duplicate) {
  RealIndexInfo& ri = t.def.real_indexes[k];
  ri.flags = static_cast<uint8_t>(ri.flags & ~index::kIndexFlagUnique);
  if (k < t.indexes.size() && t.indexes[k].collector) t.indexes[k].collector->MakePlain(false);
  DeclinedIndex declined;
  declined.table = t.name;
  declined.outcome = DeclinedIndex::Outcome::kMadePlain;
  // The two rows are on pages already written; their keys say what the file took as equal.
  declined.first_key = KeyTextOfRow(t, k, duplicate.first_page, duplicate.first_row);
  declined.second_key = KeyTextOfRow(t, k, duplicate.second_page, duplicate.second_row);
  const std::string keys = declined.first_key.empty() || declined.second_key.empty()
                               ? "two rows have keys the file takes as equal"
                               : "two rows have keys the file takes as equal (" + declined.first_key +
                                     " and " + declined.second_key + ")";
  for (LogicalIndexInfo& li : t.def.logical_indexes) {
    if (li.real_index != k) continue;
    DeclinedIndex entry = declined;
    entry.index = Utf16ToUtf8(li.name);
    entry.primary = li.type == f::kLogicalIndexPrimary;
    if (entry.primary) {
      li.type = f::kLogicalIndexOrdinary;
      entry.reason = keys + "; the primary key became a plain index and both rows were kept";
    } else {
      entry.reason = keys + "; the index became a plain index and both rows were kept";
    }
    declined_.push_back(std::move(entry));
  }
  return RewriteTdef(t);
}

void Engine::Impl::SettlePendingEntries(IndexState& ix) {
  if (ix.dirty) {
    const uint64_t pending = ix.entry_bytes - std::min<uint64_t>(ix.entry_bytes, ix.streamed_bytes);
    pending_index_bytes_ -= std::min<uint64_t>(pending_index_bytes_, pending);
    pending_indexes_ -= pending_indexes_ > 0 ? 1 : 0;
    ix.dirty = false;
  }
  ix.streamed_bytes = 0;
}

Status Engine::Impl::DropDeclinedIndexes(Table& t) {
  std::vector<bool> declined(t.indexes.size(), false);
  bool any = false;
  for (size_t k = 0; k < t.indexes.size(); ++k) {
    declined[k] = t.indexes[k].collector && t.indexes[k].collector->declined();
    any = any || declined[k];
  }
  if (!any) return Status::Ok();
  return RemoveIndexes(t, std::vector<bool>(t.def.logical_indexes.size(), false), std::move(declined));
}

Status Engine::Impl::RemoveIndexes(Table& t, const std::vector<bool>& drop_logical, std::vector<bool> drop_real) {
  // A real index goes when it is named or no logical index that stays uses it.
  std::vector<bool> used(t.def.real_indexes.size(), false);
  for (size_t j = 0; j < t.def.logical_indexes.size(); ++j) {
    const uint32_t k = t.def.logical_indexes[j].real_index;
    if (!drop_logical[j] && !drop_real[k]) used[k] = true;
  }
  std::vector<int> new_number(t.def.real_indexes.size(), -1);
  std::vector<RealIndexInfo> reals;
  std::vector<IndexState> states;
  for (size_t k = 0; k < t.def.real_indexes.size(); ++k) {
    if (!used[k]) {
      SettlePendingEntries(t.indexes[k]);  // its pages stay in the file, referred to by nothing
      continue;
    }
    new_number[k] = static_cast<int>(reals.size());
    reals.push_back(t.def.real_indexes[k]);
    states.push_back(std::move(t.indexes[k]));
  }
  std::vector<LogicalIndexInfo> logicals;
  std::vector<std::pair<uint32_t, uint32_t>> renumbered;  // (old, new) logical numbers
  for (size_t j = 0; j < t.def.logical_indexes.size(); ++j) {
    LogicalIndexInfo& li = t.def.logical_indexes[j];
    if (drop_logical[j] || new_number[li.real_index] < 0) continue;
    li.real_index = static_cast<uint32_t>(new_number[li.real_index]);
    renumbered.push_back({li.number, static_cast<uint32_t>(logicals.size())});
    li.number = static_cast<uint32_t>(logicals.size());
    logicals.push_back(li);
  }
  t.def.real_indexes = std::move(reals);
  t.def.logical_indexes = std::move(logicals);
  t.indexes = std::move(states);
  // Relationships others hold on this table name its real indexes by number.
  for (auto& other : tables_) other->references_known = false;
  RETURN_IF_ERROR(RenumberForeignKeyPartners(t, renumbered));
  return RewriteTdef(t);
}

Status Engine::Impl::FinishTableIndexes(Table& t) {
  if (!t.prepared || !t.unwritable.ok()) return Status::Ok();
  RETURN_IF_ERROR(DropDeclinedIndexes(t));
  for (size_t k = 0; k < t.indexes.size(); ++k) {
    if (t.indexes[k].dirty) RETURN_IF_ERROR(WriteIndex(t, k));
  }
  return Status::Ok();
}

Status Engine::Impl::FinishIndexes() {
  for (auto& t : tables_) RETURN_IF_ERROR(FinishTableIndexes(*t));
  return Status::Ok();
}

Status Engine::Impl::FinishTable(std::string_view name) {
  RETURN_IF_ERROR(WritableOrError());
  Table* t = FindTable(name);
  if (t == nullptr) return Status(StatusCode::kNotFound, "The table '" + std::string(name) + "' does not exist.");
  changing_ = true;
  Status finished = FinishTableIndexes(*t);
  if (!finished.ok()) return Fail(finished);
  return Status::Ok();
}

}  // namespace rowvane::target
