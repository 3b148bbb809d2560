// The catalog: an object's MSysObjects row with its access entries, and keeping a large catalog
// cheap (names found through hash sets, indexes brought up to date entry by entry), so creating
// a table costs the same with ten thousand tables in the file as with ten.
#include <algorithm>

#include "target/encoding.h"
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

const CatalogEntry* Engine::Impl::CatalogEntryNamed(int32_t container_id, const NameKey& name) {
  for (; catalog_names_seen_ < catalog_.size(); ++catalog_names_seen_) {
    const CatalogEntry& e = catalog_[catalog_names_seen_];
    if (e.parent_id == f::kTablesContainerId || e.parent_id == f::kRelationshipsContainerId) {
      catalog_names_[e.parent_id].Add(KeyOfName(e.name), catalog_names_seen_);
    }
  }
  auto names = catalog_names_.find(container_id);
  if (names == catalog_names_.end()) return nullptr;
  const size_t* at = names->second.Find(name);
  return at == nullptr ? nullptr : &catalog_[*at];
}

Table* Engine::Impl::UserTableAt(uint32_t tdef_page) {
  for (; tables_paged_ < tables_.size(); ++tables_paged_) {
    Table* t = tables_[tables_paged_].get();
    if (!t->system) tables_by_page_.emplace(t->tdef_page, t);
  }
  auto it = tables_by_page_.find(tdef_page);
  return it == tables_by_page_.end() ? nullptr : it->second;
}

int32_t Engine::Impl::NextSyntheticId() {
  // Ids below zero count up from the lowest; the catalog read at opening holds the last given.
  for (; synthetic_ids_seen_ < catalog_.size(); ++synthetic_ids_seen_) {
    const int32_t id = catalog_[synthetic_ids_seen_].id;
    if (id < 0) last_synthetic_id_ = std::max(last_synthetic_id_, id);
  }
  return std::max(last_synthetic_id_ + 1, f::kFirstSyntheticObjectId);
}

Table* Engine::Impl::FindTable16(const std::u16string& name) {
  for (; tables_named_ < tables_.size(); ++tables_named_) {
    Table* t = tables_[tables_named_].get();
    if (!t->system) tables_by_name_.Add(KeyOfName(t->name16), t);
  }
  Table* const* found = tables_by_name_.Find(KeyOfName(name));
  return found == nullptr ? nullptr : *found;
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

void Engine::Impl::NoteCatalogIndexEntry(IndexState& ix, const index::PendingKey& pending,
                                         index::IndexEntry entry) {
  if (!ix.dirty) {
    // The pages hold every entry so far: from here on the new ones are all that changed.
    ix.unwritten.clear();
    ix.unwritten_complete = true;
  }
  if (ix.unwritten_complete && !pending.skip && !pending.declined) {
    ix.unwritten.push_back(std::move(entry));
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
  // A split adds pages to the tree: they join the index's page map.
  std::vector<uint32_t> added_pages;
  auto allocate = [this, &added_pages]() -> Result<uint32_t> {
    ASSIGN_OR_RETURN(uint32_t number, NewPage(PageRole::kIndex));
    added_pages.push_back(number);
    return number;
  };
  for (size_t i = 0; added_all && i < ix.unwritten.size(); ++i) {
    const index::IndexEntry& e = ix.unwritten[i];
    ASSIGN_OR_RETURN(added_all,
                     index::InsertIntoIndexTree(ri.root_page, {e.key, e.page, e.row}, read, write, allocate));
  }
  ix.unwritten.clear();
  ix.unwritten_complete = false;
  for (uint32_t p : added_pages) {
    ix.pages.push_back(p);
    RETURN_IF_ERROR(ix.map->map.Add(p, [this] { return NewPage(PageRole::kBitmap); }));
  }
  if (!added_pages.empty()) TouchMap(ix.map.get());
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

Result<std::vector<std::string>> Engine::Impl::ContainerSids(int32_t container_id) {
  if (auto found = container_sids_.find(container_id); found != container_sids_.end()) return found->second;
  std::vector<std::string> sids;
  if (aces_ != nullptr) {
    int c_object = ColumnIndex(*aces_, u"ObjectId");
    int c_sid = ColumnIndex(*aces_, u"SID");
    if (c_object >= 0 && c_sid >= 0) {
      RETURN_IF_ERROR(ForEachRow(*aces_, [&](uint32_t, uint8_t, const std::vector<Cell>& cells) -> Status {
        if (cells[c_object].null || cells[c_sid].null) return Status::Ok();
        Value id = DecodeFixedValue(aces_->def.columns[c_object],
                                    reinterpret_cast<const uint8_t*>(cells[c_object].bytes.data()));
        // A damaged definition may give the column another type: such a row names nothing.
        const int64_t* object = std::get_if<int64_t>(&id);
        if (object == nullptr || *object != container_id) return Status::Ok();
        std::string sid(cells[c_sid].bytes);
        if (std::find(sids.begin(), sids.end(), sid) == sids.end()) sids.push_back(sid);
        return Status::Ok();
      }));
    }
  }
  container_sids_[container_id] = sids;
  return sids;
}

Status Engine::Impl::AddCatalogRow(CatalogEntry entry) {
  ASSIGN_OR_RETURN(std::vector<std::string> sids, ContainerSids(entry.parent_id));
  if (!database_owner_.has_value()) {
    database_owner_.emplace();
    for (const CatalogEntry& e : catalog_) {
      if (e.id == f::kDatabaseObjectId) *database_owner_ = e.owner;
    }
  }
  entry.owner = *database_owner_;
  double now = NowAsOleDate();
  std::vector<Value> row(objects_->def.columns.size(), NullValue{});
  auto set = [&](const Table& table, std::vector<Value>& values, std::u16string_view column, Value v) {
    int i = ColumnIndex(table, column);
    if (i >= 0) values[i] = std::move(v);
  };
  set(*objects_, row, u"Id", static_cast<int64_t>(entry.id));
  set(*objects_, row, u"ParentId", static_cast<int64_t>(entry.parent_id));
  set(*objects_, row, u"Name", entry.name);
  set(*objects_, row, u"Type", static_cast<int64_t>(entry.type));
  set(*objects_, row, u"DateCreate", DateTimeValue{now});
  set(*objects_, row, u"DateUpdate", DateTimeValue{now});
  if (!entry.owner.empty()) set(*objects_, row, u"Owner", entry.owner);
  set(*objects_, row, u"Flags", static_cast<int64_t>(entry.flags));
  if (!entry.properties.empty()) set(*objects_, row, u"LvProp", entry.properties);
  RETURN_IF_ERROR(InsertRow(*objects_, row));
  entry.row_ref = objects_->last_row_ref;
  int32_t id = entry.id;
  catalog_.push_back(std::move(entry));

  if (aces_ != nullptr) {
    for (const std::string& sid : sids) {
      std::vector<Value> ace(aces_->def.columns.size(), NullValue{});
      set(*aces_, ace, u"ObjectId", static_cast<int64_t>(id));
      set(*aces_, ace, u"SID", sid);
      set(*aces_, ace, u"ACM", static_cast<int64_t>(f::kAceFullAccess));
      set(*aces_, ace, u"FInheritable", false);
      RETURN_IF_ERROR(InsertRow(*aces_, ace));
    }
  }
  return Status::Ok();
}

Status Engine::Impl::WriteCatalogIndexes() {
  for (Table* system : {objects_, aces_, relationships_}) {
    if (system == nullptr) continue;
    for (size_t k = 0; k < system->indexes.size(); ++k) {
      if (system->indexes[k].dirty) RETURN_IF_ERROR(WriteCatalogIndex(*system, k));
    }
  }
  return Status::Ok();
}

}  // namespace rowvane::target
