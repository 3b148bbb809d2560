// Keeping a large catalog cheap: table names found through hash sets instead of a walk over the
// catalog, and the catalog's indexes brought up to date entry by entry, so creating a table
// costs the same with ten thousand tables in the file as with ten.
#include <algorithm>

#include "target/engine_impl.h"
#include "target/index/index_insert.h"
#include "target/index/index_key.h"
#include "target/jet4_format.h"

namespace rowvane::target {
namespace f = format;

namespace {
// Catalog index pages are filled to this much when written whole, leaving room on every leaf
// for the entries of the tables created next (a few dozen) before the tree is written again.
constexpr size_t kCatalogFillBytes = 2800;
}  // namespace

bool Engine::Impl::CatalogHasTableName(const std::u16string& name, const std::string& name_key) {
  for (; catalog_names_seen_ < catalog_.size(); ++catalog_names_seen_) {
    const CatalogEntry& e = catalog_[catalog_names_seen_];
    if (e.parent_id != f::kTablesContainerId) continue;
    catalog_folded_names_.insert(FoldName(e.name));
    auto key = index::CatalogParentIdNameKey(e.parent_id, e.name);
    if (key.ok()) catalog_name_keys_.insert(*key);
  }
  return catalog_folded_names_.count(FoldName(name)) > 0 || catalog_name_keys_.count(name_key) > 0;
}

void Engine::Impl::NoteCatalogTableName(const std::u16string& name, const std::string& name_key) {
  // Only when the sets already cover every earlier entry; otherwise the next lookup adds it.
  if (catalog_names_seen_ + 1 != catalog_.size()) return;
  catalog_folded_names_.insert(FoldName(name));
  catalog_name_keys_.insert(name_key);
  catalog_names_seen_ = catalog_.size();
}

Table* Engine::Impl::FindTable16(const std::u16string& name) {
  for (; tables_named_ < tables_.size(); ++tables_named_) {
    Table* t = tables_[tables_named_].get();
    if (!t->system) tables_by_folded_name_.emplace(FoldName(t->name16), t);  // the first one wins
  }
  auto it = tables_by_folded_name_.find(FoldName(name));
  return it == tables_by_folded_name_.end() ? nullptr : it->second;
}

void Engine::Impl::ReleaseTablePages(std::string_view name) {
  Table* t = FindTable(name);
  if (t == nullptr) return;
  std::vector<uint32_t> pages = t->tdef_pages;
  pages.push_back(t->insert_page);
  pages.insert(pages.end(), t->lval_page.begin(), t->lval_page.end());
  for (uint32_t number : pages) {
    auto it = cache_.find(number);
    if (it != cache_.end() && !it->second->dirty) cache_.erase(it);  // read again if needed
  }
}

void Engine::Impl::NoteCatalogIndexEntry(IndexState& ix, const index::PendingKey& pending, uint32_t page,
                                         uint8_t row) {
  if (!ix.dirty) {
    // The pages hold every entry so far: from here on the new ones are all that changed.
    ix.unwritten.clear();
    ix.unwritten_complete = true;
  }
  if (ix.unwritten_complete && !pending.skip && !pending.declined) {
    ix.unwritten.push_back({pending.key, page, row});
  }
}

Status Engine::Impl::WriteCatalogIndex(Table& t, size_t k) {
  IndexState& ix = t.indexes[k];
  RealIndexInfo& ri = t.def.real_indexes[k];
  bool added_all = ix.unwritten_complete && !ix.pages.empty() && ri.root_page != 0;
  auto read = [this](uint32_t p, std::span<uint8_t> out) { return ReadPage(p, out.data()); };
  auto write = [this](uint32_t number, std::span<const uint8_t> bytes) -> Status {
    ASSIGN_OR_RETURN(CachedPage * page, GetPage(number, PageRole::kIndex));
    std::copy(bytes.begin(), bytes.end(), page->bytes.begin());
    page->role = PageRole::kIndex;
    MarkDirty(page);
    return Status::Ok();
  };
  for (size_t i = 0; added_all && i < ix.unwritten.size(); ++i) {
    const index::IndexEntry& e = ix.unwritten[i];
    ASSIGN_OR_RETURN(added_all, index::InsertIntoIndexTree(ri.root_page, {e.key, e.page, e.row}, read, write));
  }
  ix.unwritten.clear();
  ix.unwritten_complete = false;
  // Leaves that took some of the entries are written over by the whole tree.
  if (!added_all) return WriteIndex(t, k, kCatalogFillBytes);

  pending_index_bytes_ -= std::min<uint64_t>(pending_index_bytes_, ix.entry_bytes);
  pending_indexes_ -= pending_indexes_ > 0 ? 1 : 0;
  uint32_t distinct = static_cast<uint32_t>(ix.collector->distinct_keys());
  if (distinct != ri.distinct_keys) {
    ri.distinct_keys = distinct;
    uint8_t word[4];
    PutU32(word, distinct);
    RETURN_IF_ERROR(PatchTdef(t, t.offsets.real_index_slots + k * f::kRealIndexSlotSize + f::kRealIndexSlotDistinct,
                              word, 4));
  }
  ix.dirty = false;
  return Status::Ok();
}

}  // namespace rowvane::target
