// IndexCollector: key checks per inserted row and in-memory collection of index entries.
// Keys live back to back in one string; a small open-addressing table over the first entry
// of each distinct key answers "does this key exist" for uniqueness and the distinct count.
#include "target/index/index_collector.h"

#include <algorithm>
#include <functional>

#include "target/index/index_format.h"

namespace rowvane::target::index {
namespace {

uint64_t HashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

IndexCollector::IndexCollector(std::vector<IndexColumn> columns, uint8_t flags)
    : columns_(std::move(columns)), flags_(flags) {}

std::string_view IndexCollector::KeyOf(const Slot& slot) const {
  return std::string_view(keys_).substr(slot.offset, slot.length);
}

IndexCollector::Lookup IndexCollector::LookUp(std::string_view key) const {
  if (ordered_) {
    if (entries_.empty()) return {false, 0};
    const int order = key.compare(KeyOf(entries_.back()));
    if (order >= 0) return {order == 0, 0};
    BuildHash();  // out of order: from now on the hash table answers
  }
  const uint64_t hash = HashKey(key);
  return {FindKey(key, hash) >= 0, hash};
}

int64_t IndexCollector::FindKey(std::string_view key, uint64_t hash) const {
  if (hash_slots_.empty()) return -1;
  const size_t mask = hash_slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint32_t slot = hash_slots_[i];
    if (slot == 0) return -1;
    if (KeyOf(entries_[slot - 1]) == key) return slot - 1;
  }
}

void IndexCollector::InsertHash(uint32_t entry, uint64_t hash) const {
  const size_t mask = hash_slots_.size() - 1;
  size_t i = hash & mask;
  while (hash_slots_[i] != 0) i = (i + 1) & mask;
  hash_slots_[i] = entry + 1;
}

void IndexCollector::GrowHash() const {
  std::vector<uint32_t> old = std::move(hash_slots_);
  hash_slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  for (uint32_t slot : old) {
    if (slot != 0) InsertHash(slot - 1, HashKey(KeyOf(entries_[slot - 1])));
  }
}

void IndexCollector::BuildHash() const {
  ordered_ = false;
  size_t slots = 1024;
  while (slots < distinct_keys_ * 2) slots *= 2;
  hash_slots_.assign(slots, 0);
  // Ordered entries hold equal keys next to each other: the first of each run goes in.
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0 && KeyOf(entries_[i]) == KeyOf(entries_[i - 1])) continue;
    InsertHash(static_cast<uint32_t>(i), HashKey(KeyOf(entries_[i])));
  }
}

void IndexCollector::Append(std::string_view key, uint32_t page, uint8_t row, const Lookup* known) {
  const Lookup lookup = known != nullptr ? *known : LookUp(key);
  entries_.push_back(
      {static_cast<uint32_t>(keys_.size()), static_cast<uint32_t>(key.size()), page, row});
  keys_.append(key);
  if (!lookup.found) {
    if (!ordered_) {
      if ((distinct_keys_ + 1) * 2 > hash_slots_.size()) GrowHash();
      InsertHash(static_cast<uint32_t>(entries_.size() - 1), lookup.hash);
    }
    ++distinct_keys_;
  }
}

Result<PendingKey> IndexCollector::Check(std::span<const Value* const> values) const {
  PendingKey pending;
  if (declined_) {
    pending.skip = true;
    return pending;
  }
  Status status = AppendIndexKey(columns_, values, &pending.key);
  if (IsDeclinedKey(status)) {
    pending.key.clear();
    pending.declined = true;
    pending.decline_reason = status.message();
    return pending;
  }
  RETURN_IF_ERROR(status);
  const bool all_null = IsAllNullKey(columns_, pending.key);
  if (all_null && (flags_ & kIndexFlagIgnoreNulls) != 0) {
    pending.skip = true;
    return pending;
  }
  if ((flags_ & kIndexFlagRequired) != 0 && HasNullKeyColumn(columns_, values)) {
    return Status(StatusCode::kConstraint,
                  "a key column of the primary key (or a required index) is NULL");
  }
  const Lookup lookup = LookUp(pending.key);
  if (unique() && !all_null && lookup.found) {
    return Status(StatusCode::kConstraint,
                  "the key already exists in a unique index (text keys ignore case and "
                  "trailing spaces)");
  }
  pending.looked_up = true;
  pending.found = lookup.found;
  pending.hashed = !ordered_;
  pending.hash = lookup.hash;
  return pending;
}

Result<PendingKey> IndexCollector::CheckRow(std::span<const Value> row) const {
  const Value* values[kMaxColumnsPerIndex];
  if (columns_.size() > kMaxColumnsPerIndex) {
    return Status(StatusCode::kLimitExceeded, "an index can have at most 10 columns");
  }
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].column_number >= row.size()) {
      return Status(StatusCode::kInvalidArgument, "index column number lies outside the row");
    }
    values[i] = &row[columns_[i].column_number];
  }
  return Check(std::span<const Value* const>(values, columns_.size()));
}

void IndexCollector::Commit(PendingKey pending, uint32_t page, uint8_t row) {
  if (declined_ || pending.skip) return;
  if (pending.declined) {
    declined_ = true;
    decline_reason_ = std::move(pending.decline_reason);
    Clear();
    keys_.shrink_to_fit();
    entries_.shrink_to_fit();
    hash_slots_.shrink_to_fit();
    return;
  }
  // A lookup made while the entries were ordered holds no hash; repeat it if they no longer are.
  const bool lookup_valid = pending.looked_up && pending.hashed == !ordered_;
  const Lookup known{pending.found, pending.hash};
  Append(pending.key, page, row, lookup_valid ? &known : nullptr);
}

Status IndexCollector::Add(std::span<const Value* const> values, uint32_t page, uint8_t row) {
  ASSIGN_OR_RETURN(PendingKey pending, Check(values));
  Commit(std::move(pending), page, row);
  return Status::Ok();
}

Status IndexCollector::AddEncoded(std::string_view key, uint32_t page, uint8_t row) {
  if (declined_) return Status::Ok();
  const Lookup lookup = LookUp(key);
  if (unique() && !IsAllNullKey(columns_, key) && lookup.found) {
    return Status(StatusCode::kConstraint, "the existing index holds the same key twice");
  }
  Append(key, page, row, &lookup);
  return Status::Ok();
}

std::vector<IndexEntryView> IndexCollector::SortedEntries() const {
  std::vector<IndexEntryView> out;
  out.reserve(entries_.size());
  for (const Slot& slot : entries_) out.push_back({KeyOf(slot), slot.page, slot.row});
  auto less = [](const IndexEntryView& a, const IndexEntryView& b) {
    return CompareIndexEntries(a, b) < 0;
  };
  // Rows often arrive in key order (an increasing primary key); then no sort is needed.
  if (!std::is_sorted(out.begin(), out.end(), less)) std::sort(out.begin(), out.end(), less);
  return out;
}

void IndexCollector::Clear() {
  keys_.clear();
  entries_.clear();
  hash_slots_.clear();
  ordered_ = true;
  distinct_keys_ = 0;
}

}  // namespace rowvane::target::index
