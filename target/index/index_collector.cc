// IndexCollector: key checks per inserted row and collection of index entries. Keys live back
// to back in one string; a small open-addressing table over the first entry of each distinct
// key answers "does this key exist" for uniqueness and the distinct count. While keys arrive
// in order the last key answers instead, and older entries can wait in a spill file; keys out
// of order wait there as sorted runs, merged with a heap when the index is written.
#include "target/index/index_collector.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>
#include <utility>

#include "target/index/index_format.h"
#include "target/room.h"

namespace rowvane::target::index {
namespace {

uint64_t HashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Spill records: key length, data page (4 bytes little-endian each), row number, key.
constexpr size_t kSpillHeaderSize = 9;
// Bytes the spill file is written and read in.
constexpr size_t kSpillChunkSize = size_t{64} << 10;
// Bytes of records between two fences of a segment: what a lookup of one key reads. The fences
// stay in memory (about 34 bytes each) for as long as the entries are on file, so this sets how
// the collector's memory grows with the rows: 8 KB keeps a 10 M-row load within a few MB of a
// 1 M-row one, at two 4 KB pages read per lookup on file.
constexpr size_t kFenceSpacing = size_t{8} << 10;

void PutLe32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}
uint32_t GetLe32(const char* p) {
  return uint32_t{static_cast<uint8_t>(p[0])} | uint32_t{static_cast<uint8_t>(p[1])} << 8 |
         uint32_t{static_cast<uint8_t>(p[2])} << 16 | uint32_t{static_cast<uint8_t>(p[3])} << 24;
}

Status SpillReadError(std::FILE* file, int error) {
  if (std::ferror(file) == 0) {
    return Status(StatusCode::kIoError, "the temporary file of index entries ended early");
  }
  return Status(StatusCode::kIoError, std::string("the temporary file of index entries could "
                                                  "not be read back: ") +
                                          std::strerror(error));
}

// Bytes of read buffer the runs of one merge share (each gets at least kMinMergeChunk).
constexpr size_t kMergeReadBytes = size_t{1} << 20;
constexpr size_t kMinMergeChunk = size_t{4} << 10;

// Reads `count` records of a spill file from a byte offset, a chunk at a time. Several readers
// may share one file: each seeks to its own position before it reads.
class SpillReader {
 public:
  Status Start(std::FILE* file, size_t count, uint64_t offset = 0, size_t chunk = kSpillChunkSize) {
    file_ = file;
    left_ = count;
    position_ = offset;
    chunk_ = chunk;
    at_ = 0;
    end_ = 0;
    std::clearerr(file);
    return Status::Ok();
  }
  // The next record; its key stays valid until the next call.
  Result<bool> Next(IndexEntryView* entry) {
    if (left_ == 0) return false;
    RETURN_IF_ERROR(Have(kSpillHeaderSize));
    const char* header = buffer_.data() + at_;
    const uint32_t length = GetLe32(header);
    entry->page = GetLe32(header + 4);
    entry->row = static_cast<uint8_t>(header[8]);
    at_ += kSpillHeaderSize;
    RETURN_IF_ERROR(Have(length));
    entry->key = std::string_view(buffer_.data() + at_, length);
    at_ += length;
    --left_;
    return true;
  }

 private:
  // Makes `need` unread bytes available from at_.
  Status Have(size_t need) {
    if (end_ - at_ >= need) return Status::Ok();
    // An empty buffer may have no storage yet: memmove must not be given its null pointer.
    if (end_ > at_) std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
    if (buffer_.size() < std::max(need, chunk_)) buffer_.resize(std::max(need, chunk_));
    if (std::fseek(file_, static_cast<long>(position_), SEEK_SET) != 0) {
      return SpillReadError(file_, errno);
    }
    while (end_ < need) {
      const size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
      if (got == 0) return SpillReadError(file_, errno);
      end_ += got;
      position_ += got;
    }
    return Status::Ok();
  }

  std::FILE* file_ = nullptr;
  size_t left_ = 0;
  uint64_t position_ = 0;
  size_t chunk_ = kSpillChunkSize;
  std::vector<char> buffer_;
  size_t at_ = 0;
  size_t end_ = 0;
};

}  // namespace

// The entries in index order: the spill file, then memory, when they arrived in order; else an
// index array over memory, sorted on the first Rewind.
class IndexCollector::Source final : public IndexEntrySource {
 public:
  explicit Source(const IndexCollector& collector) : c_(collector) {}

  Status Rewind() override {
    RETURN_IF_ERROR(c_.failure_);
    at_ = 0;
    spilled_left_ = c_.spilled_count_;
    if (spilled_left_ > 0) return reader_.Start(c_.spill_.get(), spilled_left_);
    if (!c_.sorted_ && order_.size() != c_.entries_.size()) {
      order_.resize(c_.entries_.size());
      std::iota(order_.begin(), order_.end(), uint32_t{0});
      std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
        return CompareIndexEntries(View(a), View(b)) < 0;
      });
    }
    return Status::Ok();
  }

  Result<bool> Next(IndexEntryView* entry) override {
    if (spilled_left_ > 0) {
      --spilled_left_;
      ASSIGN_OR_RETURN(const bool more, reader_.Next(entry));
      if (!more) return SpillReadError(c_.spill_.get(), 0);
      return true;
    }
    if (at_ == c_.entries_.size()) return false;
    const size_t i = at_++;
    *entry = View(c_.sorted_ ? static_cast<uint32_t>(i) : order_[i]);
    return true;
  }

 private:
  IndexEntryView View(uint32_t i) const {
    const Slot& slot = c_.entries_[i];
    return {c_.KeyOf(slot), slot.page, slot.row};
  }

  const IndexCollector& c_;
  SpillReader reader_;
  size_t spilled_left_ = 0;
  size_t at_ = 0;
  std::vector<uint32_t> order_;
};

// The entries in index order once they are in sorted runs: a heap of cursors, one per run on
// file and one over the entries in memory, each holding its current entry. An entry handed out
// stays valid until the next Next because its cursor moves on only then. A reading that reaches
// the end records the distinct count and the first duplicate of a unique index.
class IndexCollector::MergeSource final : public IndexEntrySource {
 public:
  explicit MergeSource(const IndexCollector& collector) : c_(collector) {}

  Status Rewind() override {
    RETURN_IF_ERROR(c_.failure_);
    // The collector does not change while the source is in use: one sort serves both readings.
    if (!memory_sorted_) c_.SortMemory();
    memory_sorted_ = true;
    const size_t runs = c_.segments_.size();
    readers_.resize(runs);
    cursors_.assign(runs + 1, {});
    heap_.clear();
    const size_t chunk =
        std::clamp(kMergeReadBytes / std::max<size_t>(runs, 1), kMinMergeChunk, kSpillChunkSize);
    for (size_t i = 0; i < runs; ++i) {
      RETURN_IF_ERROR(
          readers_[i].Start(c_.spill_.get(), c_.segments_[i].count, c_.segments_[i].offset, chunk));
    }
    memory_at_ = 0;
    for (size_t i = 0; i <= runs; ++i) RETURN_IF_ERROR(Fill(i).status());
    std::make_heap(heap_.begin(), heap_.end(), Later{this});
    advance_ = -1;
    distinct_ = 0;
    have_last_ = false;
    duplicate_.reset();
    return Status::Ok();
  }

  Result<bool> Next(IndexEntryView* entry) override {
    if (advance_ >= 0) {
      ASSIGN_OR_RETURN(const bool more, Fill(static_cast<size_t>(advance_)));
      if (more) std::push_heap(heap_.begin(), heap_.end(), Later{this});
      advance_ = -1;
    }
    if (heap_.empty()) {
      c_.distinct_keys_ = distinct_;
      c_.duplicate_keys_ = duplicate_;
      return false;
    }
    std::pop_heap(heap_.begin(), heap_.end(), Later{this});
    const size_t i = heap_.back();
    heap_.pop_back();
    *entry = cursors_[i].entry;
    advance_ = static_cast<int64_t>(i);
    Note(*entry);
    return true;
  }

 private:
  struct Cursor {
    IndexEntryView entry;
  };
  // Heap order: the cursor with the greater entry sinks.
  struct Later {
    const MergeSource* self = nullptr;
    bool operator()(size_t a, size_t b) const {
      return CompareIndexEntries(self->cursors_[a].entry, self->cursors_[b].entry) > 0;
    }
  };

  // Moves cursor i to its next entry and appends it to heap_ (the caller restores the heap
  // order); returns false, leaving it off the heap, when it has no more entries.
  Result<bool> Fill(size_t i) {
    bool more = false;
    if (i < readers_.size()) {
      ASSIGN_OR_RETURN(more, readers_[i].Next(&cursors_[i].entry));
    } else if (memory_at_ < c_.sorted_order_.size()) {
      const Slot& slot = c_.entries_[c_.sorted_order_[memory_at_++]];
      cursors_[i].entry = {c_.KeyOf(slot), slot.page, slot.row};
      more = true;
    }
    if (more) heap_.push_back(i);
    return more;
  }

  void Note(const IndexEntryView& entry) {
    if (have_last_ && entry.key == last_key_) {
      if (c_.unique() && !duplicate_ && !IsAllNullKey(c_.columns_, entry.key)) {
        duplicate_ = DuplicateKeys{last_page_, last_row_, entry.page, entry.row};
      }
    } else {
      ++distinct_;
      last_key_.assign(entry.key);
      have_last_ = true;
    }
    last_page_ = entry.page;
    last_row_ = entry.row;
  }

  const IndexCollector& c_;
  std::vector<SpillReader> readers_;
  std::vector<Cursor> cursors_;
  std::vector<size_t> heap_;
  bool memory_sorted_ = false;
  size_t memory_at_ = 0;
  int64_t advance_ = -1;
  size_t distinct_ = 0;
  bool have_last_ = false;
  std::string last_key_;
  uint32_t last_page_ = 0;
  uint8_t last_row_ = 0;
  std::optional<DuplicateKeys> duplicate_;
};

IndexCollector::IndexCollector(std::vector<IndexColumn> columns, uint8_t flags, SpillOptions spill)
    : columns_(std::move(columns)), flags_(flags), spill_options_(std::move(spill)) {}

IndexCollector::~IndexCollector() = default;

std::string_view IndexCollector::KeyOf(const Slot& slot) const {
  return std::string_view(keys_).substr(slot.offset, slot.length);
}

bool IndexCollector::CanUseRuns() const {
  return spill_options_.threshold != 0 && spill_options_.external_sort;
}

Result<IndexCollector::Lookup> IndexCollector::LookUp(std::string_view key) const {
  if (ordered_) {
    // The last entry always stays in memory, so an empty memory means no entries at all.
    if (entries_.empty()) return Lookup{false, 0};
    const int order = key.compare(KeyOf(entries_.back()));
    if (order >= 0) return Lookup{order == 0, 0};
    if (CanUseRuns()) {
      StartRuns();
    } else {
      // Out of order: from now on the hash table answers, and it needs every key.
      RETURN_IF_ERROR(LoadSpilled());
      BuildHash();
    }
  }
  // In runs mode a plain index looks nothing up: the merge counts its distinct keys.
  if (runs_mode_ && !unique()) return Lookup{false, 0};
  const uint64_t hash = HashKey(key);
  return Lookup{FindKey(key, hash) >= 0, hash};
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
  // The larger table first: should it not be had, the old one stays as it was.
  std::vector<uint32_t> grown(hash_slots_.empty() ? 1024 : hash_slots_.size() * 2, 0);
  std::vector<uint32_t> old = std::exchange(hash_slots_, std::move(grown));
  for (uint32_t slot : old) {
    if (slot != 0) InsertHash(slot - 1, HashKey(KeyOf(entries_[slot - 1])));
  }
}

void IndexCollector::BuildHash() const {
  size_t slots = 1024;
  while (slots < distinct_keys_ * 2) slots *= 2;
  std::vector<uint32_t> table(slots, 0);
  ordered_ = false;
  sorted_ = false;
  hash_slots_ = std::move(table);
  // Ordered entries hold equal keys next to each other: the first of each run goes in.
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0 && KeyOf(entries_[i]) == KeyOf(entries_[i - 1])) continue;
    InsertHash(static_cast<uint32_t>(i), HashKey(KeyOf(entries_[i])));
  }
}

void IndexCollector::StartRuns() const {
  // The entries spilled while they arrived in order are one segment already: the first run.
  std::vector<uint32_t> table;
  if (unique()) {
    size_t slots = 1024;
    while (slots < entries_.size() * 2) slots *= 2;
    table.assign(slots, 0);
  }
  runs_mode_ = true;
  ordered_ = false;
  sorted_ = false;
  memory_sorted_ = false;
  distinct_keys_ = 0;
  hash_slots_ = std::move(table);
  if (!unique()) return;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const uint64_t hash = HashKey(KeyOf(entries_[i]));
    if (FindKey(KeyOf(entries_[i]), hash) >= 0) continue;
    InsertHash(static_cast<uint32_t>(i), hash);
    ++distinct_keys_;
  }
}

void IndexCollector::SortMemory() const {
  if (memory_sorted_ && sorted_order_.size() == entries_.size()) return;
  memory_sorted_ = false;
  sorted_order_.resize(entries_.size());
  std::iota(sorted_order_.begin(), sorted_order_.end(), uint32_t{0});
  std::sort(sorted_order_.begin(), sorted_order_.end(), [this](uint32_t a, uint32_t b) {
    const Slot& x = entries_[a];
    const Slot& y = entries_[b];
    return CompareIndexEntries({KeyOf(x), x.page, x.row}, {KeyOf(y), y.page, y.row}) < 0;
  });
  memory_sorted_ = true;
}

size_t IndexCollector::MemoryBytes() const {
  // Per entry: its slot, its place in sorted_order_ and, for a unique index, the two hash
  // slots it keeps filled at most (the table is reused from run to run, never shrunk).
  const size_t per_entry = sizeof(Slot) + sizeof(uint32_t) + (unique() ? 2 * sizeof(uint32_t) : 0);
  return keys_.size() + entries_.size() * per_entry;
}

bool IndexCollector::OpenSpillFile() {
  if (spill_) return true;
  std::FILE* file = spill_options_.open_file ? spill_options_.open_file() : std::tmpfile();
  if (file == nullptr) {
    can_spill_ = false;  // the entries stay in memory from now on
    return false;
  }
  spill_.reset(file);
  return true;
}

void IndexCollector::MaybeWriteRun() {
  if (!can_spill_ || entries_.empty() || MemoryBytes() <= spill_options_.threshold) return;
  try {
    if (!OpenSpillFile()) return;
    SortMemory();
    Segment run;
    if (!WriteSpill(entries_.size(), sorted_order_.data(), &run)) {
      // As for entries in order: the runs written so far stay valid, the rest stays in memory.
      can_spill_ = false;
      return;
    }
    segments_.push_back(std::move(run));
  } catch (const std::bad_alloc&) {
    // Not written this time: the entries stay in memory (records written past the runs are
    // never read) and the next entry tries again.
    return;
  }
  spilled_count_ += entries_.size();
  spilled_key_bytes_ += keys_.size();
  keys_.clear();
  entries_.clear();
  memory_sorted_ = false;
  std::fill(hash_slots_.begin(), hash_slots_.end(), 0);
  distinct_keys_ = 0;
}

void IndexCollector::Append(std::string_view key, uint32_t page, uint8_t row,
                            const Lookup& lookup) {
  memory_sorted_ = false;
  if (runs_mode_) {
    entries_.push_back(
        {static_cast<uint32_t>(keys_.size()), static_cast<uint32_t>(key.size()), page, row});
    keys_.append(key);
    if (unique() && !lookup.found) {
      if ((distinct_keys_ + 1) * 2 > hash_slots_.size()) GrowHash();
      InsertHash(static_cast<uint32_t>(entries_.size() - 1), lookup.hash);
      ++distinct_keys_;
    }
    MaybeWriteRun();
    return;
  }
  if (sorted_ && !entries_.empty()) {
    const Slot& last = entries_.back();
    if (CompareIndexEntries({key, page, row}, {KeyOf(last), last.page, last.row}) < 0 &&
        CanUseRuns()) {
      // A repeated key of an earlier row: the entries on file become the first sorted run.
      StartRuns();
      Append(key, page, row, Lookup{true, 0});  // a repeat of the last key, already hashed
      return;
    }
    if (CompareIndexEntries({key, page, row}, {KeyOf(last), last.page, last.row}) < 0) {
      // The key is in order but its row pointer is not (a repeated key of an earlier row):
      // the entries must now be sorted in memory, so the spilled ones come back.
      Status loaded = LoadSpilled();
      if (!loaded.ok()) {
        failure_ = std::move(loaded);
        return;
      }
      sorted_ = false;
    }
  }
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
  MaybeSpill();
}

void IndexCollector::MaybeSpill() {
  if (!can_spill_ || !sorted_ || spill_options_.threshold == 0 || entries_.size() < 2) return;
  if (keys_.size() + entries_.size() * sizeof(Slot) <= spill_options_.threshold) return;
  // The last entry stays: it answers the lookups of the keys that follow.
  const size_t count = entries_.size() - 1;
  try {
    if (!OpenSpillFile()) return;
    if (segments_.empty()) segments_.emplace_back();
    if (!WriteSpill(count, nullptr, &segments_.front())) {
      // A full disk or similar: keep everything in memory from now on. Records written before
      // the failure are ignored, since only spilled_count_ records are ever read.
      can_spill_ = false;
      return;
    }
  } catch (const std::bad_alloc&) {
    return;  // not spilled this time; the entries stay in memory
  }
  spilled_count_ += count;
  const Slot last = entries_.back();
  spilled_key_bytes_ += last.offset;  // keys are stored in arrival order: all before the last
  keys_.erase(0, last.offset);
  entries_.clear();
  entries_.push_back({0, last.length, last.page, last.row});
  memory_sorted_ = false;
}

bool IndexCollector::WriteSpill(size_t count, const uint32_t* order, Segment* segment) {
  std::FILE* file = spill_.get();
  std::clearerr(file);
  // After the records in use: what a failed write left behind them is written over.
  const uint64_t end = segments_.empty() ? 0 : segments_.back().end;
  if (std::fseek(file, static_cast<long>(end), SEEK_SET) != 0) return false;
  // The fences go to the segment only once every record is written.
  std::string fence_keys;
  std::vector<Fence> fences;
  uint64_t at = static_cast<uint64_t>(end);
  uint64_t last_fence = segment->fences.empty() ? 0 : segment->fences.back().offset;
  const size_t key_base = segment->fence_keys.size();
  std::string chunk;
  chunk.reserve(kSpillChunkSize);
  auto flush = [&] {
    const bool written = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
    chunk.clear();
    return written;
  };
  for (size_t i = 0; i < count; ++i) {
    const Slot& slot = entries_[order != nullptr ? order[i] : i];
    if ((segment->fences.empty() && fences.empty()) || at - last_fence >= kFenceSpacing) {
      fences.push_back({at, static_cast<uint32_t>(key_base + fence_keys.size()), slot.length,
                        slot.page, slot.row});
      fence_keys.append(KeyOf(slot));
      last_fence = at;
    }
    PutLe32(&chunk, slot.length);
    PutLe32(&chunk, slot.page);
    chunk.push_back(static_cast<char>(slot.row));
    chunk.append(KeyOf(slot));
    at += kSpillHeaderSize + slot.length;
    if (chunk.size() >= kSpillChunkSize && !flush()) return false;
  }
  if (!chunk.empty() && !flush()) return false;
  if (std::fflush(file) != 0) return false;
  // Room first, so the segment takes the records whole or not at all.
  segment->fence_keys.reserve(segment->fence_keys.size() + fence_keys.size());
  segment->fences.reserve(segment->fences.size() + fences.size());
  if (segment->count == 0) segment->offset = static_cast<uint64_t>(end);
  segment->end = at;
  segment->count += count;
  segment->fence_keys.append(fence_keys);
  segment->fences.insert(segment->fences.end(), fences.begin(), fences.end());
  return true;
}

Status IndexCollector::LoadSpilled() const {
  if (spilled_count_ == 0) return Status::Ok();
  std::string keys;
  std::vector<Slot> entries;
  keys.reserve(spilled_key_bytes_ + keys_.size());
  entries.reserve(spilled_count_ + entries_.size());
  SpillReader reader;
  RETURN_IF_ERROR(reader.Start(spill_.get(), spilled_count_));
  IndexEntryView entry;
  while (true) {
    ASSIGN_OR_RETURN(const bool more, reader.Next(&entry));
    if (!more) break;
    entries.push_back({static_cast<uint32_t>(keys.size()), static_cast<uint32_t>(entry.key.size()),
                       entry.page, entry.row});
    keys.append(entry.key);
  }
  const auto base = static_cast<uint32_t>(keys.size());
  for (const Slot& slot : entries_) {
    entries.push_back({base + slot.offset, slot.length, slot.page, slot.row});
  }
  keys.append(keys_);
  keys_ = std::move(keys);
  entries_ = std::move(entries);
  spill_.reset();
  spilled_count_ = 0;
  spilled_key_bytes_ = 0;
  segments_.clear();
  stretch_ = CachedStretch{};
  memory_sorted_ = false;
  // The runs were stored back to back from the file's start, so they came back whole; the
  // entries now all wait in memory and the hash table must point at their new places.
  if (runs_mode_) StartRuns();
  return Status::Ok();
}

Result<PendingKey> IndexCollector::Check(std::span<const Value* const> values) const {
  PendingKey pending;
  if (declined_) {
    pending.skip = true;
    return pending;
  }
  RETURN_IF_ERROR(failure_);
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
  ASSIGN_OR_RETURN(const Lookup lookup, LookUp(pending.key));
  if (unique() && !all_null && lookup.found) {
    return Status(StatusCode::kConstraint,
                  "the key already exists in a unique index");
  }
  pending.looked_up = true;
  pending.found = lookup.found;
  pending.hashed = !ordered_;
  pending.hash = lookup.hash;
  return pending;
}

int64_t IndexCollector::FindInMemory(std::string_view key) const {
  if (entries_.empty()) return -1;
  const auto key_less = [this](const Slot& slot, std::string_view wanted) {
    return KeyOf(slot) < wanted;
  };
  if (!runs_mode_ && ordered_) {
    // Keys arrived in order: memory is sorted by key.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_less);
    return it != entries_.end() && KeyOf(*it) == key ? it - entries_.begin() : -1;
  }
  if (!runs_mode_ || unique()) return FindKey(key, HashKey(key));  // the table holds every key
  // A plain index gathering its next run keeps no hash table: search its entries sorted.
  SortMemory();
  auto it = std::lower_bound(sorted_order_.begin(), sorted_order_.end(), key,
                             [&](uint32_t i, std::string_view wanted) {
                               return key_less(entries_[i], wanted);
                             });
  if (it == sorted_order_.end() || KeyOf(entries_[*it]) != key) return -1;
  return static_cast<int64_t>(*it);
}

Status IndexCollector::ReadStretch(size_t segment, uint64_t from, uint64_t to) const {
  if (stretch_.valid && stretch_.segment == segment && stretch_.from == from &&
      stretch_.to == to) {
    return Status::Ok();
  }
  stretch_.valid = false;
  std::FILE* file = spill_.get();
  std::clearerr(file);
  stretch_.bytes.resize(static_cast<size_t>(to - from));
  if (std::fseek(file, static_cast<long>(from), SEEK_SET) != 0 ||
      std::fread(stretch_.bytes.data(), 1, stretch_.bytes.size(), file) != stretch_.bytes.size()) {
    return SpillReadError(file, errno);
  }
  stretch_.valid = true;
  stretch_.segment = segment;
  stretch_.from = from;
  stretch_.to = to;
  return Status::Ok();
}

Result<std::optional<IndexCollector::RowLocation>> IndexCollector::FindOnFile(
    std::string_view key) const {
  for (size_t s = 0; s < segments_.size(); ++s) {
    const Segment& segment = segments_[s];
    if (segment.fences.empty()) continue;
    const auto fence_key = [&segment](const Fence& fence) {
      return std::string_view(segment.fence_keys).substr(fence.key_offset, fence.key_length);
    };
    // The last fence whose key is not above the wanted one starts the only stretch that can
    // hold it: every record before the next fence lies below that fence's greater key.
    auto next = std::upper_bound(
        segment.fences.begin(), segment.fences.end(), key,
        [&](std::string_view wanted, const Fence& fence) { return wanted < fence_key(fence); });
    if (next == segment.fences.begin()) continue;  // below the segment's first key
    const Fence& fence = *(next - 1);
    if (fence_key(fence) == key) return std::optional<RowLocation>(RowLocation{fence.page, fence.row});
    const uint64_t to = next == segment.fences.end() ? segment.end : next->offset;
    RETURN_IF_ERROR(ReadStretch(s, fence.offset, to));
    std::string_view bytes = stretch_.bytes;
    while (bytes.size() >= kSpillHeaderSize) {
      const uint32_t length = GetLe32(bytes.data());
      if (bytes.size() < kSpillHeaderSize + length) break;
      const std::string_view record_key = bytes.substr(kSpillHeaderSize, length);
      const int order = record_key.compare(key);
      if (order == 0) {
        return std::optional<RowLocation>(RowLocation{
            GetLe32(bytes.data() + 4), static_cast<uint8_t>(bytes[8])});
      }
      if (order > 0) break;
      bytes.remove_prefix(kSpillHeaderSize + length);
    }
  }
  return std::optional<RowLocation>();
}

Result<std::optional<IndexCollector::RowLocation>> IndexCollector::Find(
    std::string_view key) const {
  RETURN_IF_ERROR(failure_);
  const int64_t entry = FindInMemory(key);
  if (entry >= 0) {
    const Slot& slot = entries_[static_cast<size_t>(entry)];
    return std::optional<RowLocation>(RowLocation{slot.page, slot.row});
  }
  return FindOnFile(key);
}

Result<std::optional<IndexCollector::RowLocation>> IndexCollector::FindDuplicate(
    std::span<const Value* const> values) const {
  RETURN_IF_ERROR(failure_);
  std::string key;
  RETURN_IF_ERROR(AppendIndexKey(columns_, values, &key));
  return Find(key);
}

Result<bool> IndexCollector::Contains(std::span<const Value* const> values) const {
  if (declined_) {
    return Status(StatusCode::kUnsupported,
                  "the index holds text this engine cannot order: " + decline_reason_);
  }
  ASSIGN_OR_RETURN(const std::optional<RowLocation> found, FindDuplicate(values));
  return found.has_value();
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

void IndexCollector::PrepareCommit(PendingKey& pending, uint32_t page, uint8_t row) {
  if (declined_ || pending.skip || pending.declined || !failure_.ok()) return;
  if (!pending.looked_up || pending.hashed != !ordered_) {
    Result<Lookup> lookup = LookUp(pending.key);
    if (!lookup.ok()) {
      failure_ = lookup.status();
      return;
    }
    pending.looked_up = true;
    pending.found = lookup->found;
    pending.hashed = !ordered_;
    pending.hash = lookup->hash;
  }
  if (!runs_mode_ && sorted_ && !entries_.empty()) {
    // An entry out of index order changes how the entries are kept: done here, where failing
    // changes nothing, so Commit only appends.
    const Slot& last = entries_.back();
    if (CompareIndexEntries({pending.key, page, row}, {KeyOf(last), last.page, last.row}) < 0) {
      if (CanUseRuns()) {
        StartRuns();
        pending.found = true;  // a repeat of the last key, which the table holds
        pending.hashed = true;
        pending.hash = HashKey(pending.key);
      } else {
        Status loaded = LoadSpilled();
        if (!loaded.ok()) {
          failure_ = std::move(loaded);
          return;
        }
      }
    }
  }
  EnsureRoom(entries_, 1);
  EnsureRoom(keys_, pending.key.size());
  const bool hashed = runs_mode_ ? unique() : !ordered_;
  if (!pending.found && hashed && (distinct_keys_ + 1) * 2 > hash_slots_.size()) GrowHash();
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
  if (!failure_.ok()) return;
  // A lookup made while the entries were ordered holds no hash; repeat it if they no longer are.
  if (pending.looked_up && pending.hashed == !ordered_) {
    Append(pending.key, page, row, Lookup{pending.found, pending.hash});
    return;
  }
  Result<Lookup> lookup = LookUp(pending.key);
  if (!lookup.ok()) {
    failure_ = lookup.status();
    return;
  }
  Append(pending.key, page, row, *lookup);
}

Status IndexCollector::Add(std::span<const Value* const> values, uint32_t page, uint8_t row) {
  ASSIGN_OR_RETURN(PendingKey pending, Check(values));
  Commit(std::move(pending), page, row);
  return Status::Ok();
}

Status IndexCollector::AddEncoded(std::string_view key, uint32_t page, uint8_t row) {
  if (declined_) return Status::Ok();
  RETURN_IF_ERROR(failure_);
  ASSIGN_OR_RETURN(const Lookup lookup, LookUp(key));
  if (unique() && !IsAllNullKey(columns_, key) && lookup.found) {
    return Status(StatusCode::kConstraint, "the existing index holds the same key twice");
  }
  Append(key, page, row, lookup);
  return failure_;
}

std::unique_ptr<IndexEntrySource> IndexCollector::Entries() const {
  if (runs_mode_) return std::make_unique<MergeSource>(*this);
  return std::make_unique<Source>(*this);
}

std::vector<IndexEntryView> IndexCollector::SortedEntries() const {
  if (Status loaded = LoadSpilled(); !loaded.ok()) failure_ = std::move(loaded);
  std::vector<IndexEntryView> out;
  out.reserve(entries_.size());
  for (const Slot& slot : entries_) out.push_back({KeyOf(slot), slot.page, slot.row});
  auto less = [](const IndexEntryView& a, const IndexEntryView& b) {
    return CompareIndexEntries(a, b) < 0;
  };
  // Rows often arrive in key order (an increasing primary key); then no sort is needed.
  if (!std::is_sorted(out.begin(), out.end(), less)) std::sort(out.begin(), out.end(), less);
  if (runs_mode_ && failure_.ok()) {
    // Settle what a merge would have: the distinct count and the first duplicate.
    distinct_keys_ = 0;
    duplicate_keys_.reset();
    for (size_t i = 0; i < out.size(); ++i) {
      if (i == 0 || out[i].key != out[i - 1].key) {
        ++distinct_keys_;
      } else if (unique() && !duplicate_keys_ && !IsAllNullKey(columns_, out[i].key)) {
        duplicate_keys_ = DuplicateKeys{out[i - 1].page, out[i - 1].row, out[i].page, out[i].row};
      }
    }
  }
  return out;
}

void IndexCollector::Clear() {
  keys_.clear();
  entries_.clear();
  hash_slots_.clear();
  spill_.reset();
  spilled_count_ = 0;
  spilled_key_bytes_ = 0;
  can_spill_ = true;
  ordered_ = true;
  sorted_ = true;
  runs_mode_ = false;
  segments_.clear();
  stretch_ = CachedStretch{};
  sorted_order_.clear();
  memory_sorted_ = false;
  duplicate_keys_.reset();
  distinct_keys_ = 0;
  failure_ = Status::Ok();
}

}  // namespace rowvane::target::index
