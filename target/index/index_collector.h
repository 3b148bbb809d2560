// IndexCollector: gathers the entries of one real index while rows are inserted, enforces its
// unique / required rules as they come, and hands the entries out in key order for writing.
// Entries move to a temporary file once they fill a set amount of memory: as they are while they
// arrive in key order, else as sorted runs merged when the index is written.
// One collector per real index of a table; not thread-safe (one writer at a time).
#ifndef ROWVANE_TARGET_INDEX_INDEX_COLLECTOR_H_
#define ROWVANE_TARGET_INDEX_INDEX_COLLECTOR_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "target/index/index_key.h"
#include "target/index/index_pages.h"
#include "target/value.h"

namespace rowvane::target::index {

// The checked key of one row, between Check and Commit.
struct PendingKey {
  std::string key;
  bool skip = false;      // all-NULL key of an ignore-nulls index: no entry at all
  bool declined = false;  // a text value has no key code: committing declines the index
  std::string decline_reason;
  // Set by Check when it looked the key up, so Commit need not look again: whether the key is
  // already collected, and its hash when the collector kept a hash table (`hashed`).
  bool looked_up = false;
  bool found = false;
  bool hashed = false;
  uint64_t hash = 0;
};

// Memory an ordered collector fills before it moves its entries to a temporary file.
inline constexpr size_t kDefaultSpillThreshold = size_t{8} << 20;

struct SpillOptions {
  // Bytes of keys plus per-entry bookkeeping kept in memory while the entries arrive in index
  // order; beyond it they go to the spill file. 0 keeps every entry in memory.
  size_t threshold = kDefaultSpillThreshold;
  // Opens the spill file: readable and writable, removed by the system once closed; the
  // collector closes it. Empty means std::tmpfile. A null result keeps the entries in memory.
  // Tests pass files that fail.
  std::function<std::FILE*()> open_file;
  // Keys out of order wait on file as sorted runs, so memory stays bounded whatever the number
  // of rows. For a unique index the caller vouches that its keys are unique (they come from a
  // source that enforced the same key): a repeat is refused only while the first key is among
  // the entries in memory; the merge for writing finds any other (duplicate_keys()).
  bool external_sort = false;
};

// Two entries with equal keys, in index order, found while merging the runs of a unique index.
struct DuplicateKeys {
  uint32_t first_page = 0;
  uint8_t first_row = 0;
  uint32_t second_page = 0;
  uint8_t second_row = 0;
};

class IndexCollector {
 public:
  // `flags` is the real-index flag byte (index_format.h: kPrimaryKeyIndexFlags, ...).
  // The columns must have passed CheckIndexColumns.
  //
  // While every entry has arrived in index order (the usual case: a primary key read in key
  // order, or an index read back from a file) and the entries in memory exceed
  // `spill.threshold`, they are appended to a private spill file and only the last one stays
  // in memory. A first key out of order:
  //   - without `spill.external_sort` reads them back, since the exact unique check needs
  //     every key; from then on the collector works in memory as if it had never spilled;
  //   - with it switches to sorted runs: the entries already on file are the first run, and
  //     whenever the entries in memory exceed the threshold again they are sorted and appended
  //     as another run. Entries merges the runs with the entries in memory. A unique index
  //     refuses a repeat of a key still in memory; a repeat of a key already on file is found
  //     by the merge (duplicate_keys()).
  // A spill file that cannot be written is not an error: the entries simply stay in memory.
  // A threshold of 0 keeps everything in memory and every unique check exact.
  IndexCollector(std::vector<IndexColumn> columns, uint8_t flags, SpillOptions spill = {});
  ~IndexCollector();
  IndexCollector(const IndexCollector&) = delete;
  IndexCollector& operator=(const IndexCollector&) = delete;

  // Inserting a row is two steps so a statement touching several indexes changes nothing when
  // one of them rejects it: Check every index first, write the row, then Commit every index.
  //
  // Check computes the key of `values` (values[i] for column i) and tests it, changing
  // nothing. Errors:
  //   kConstraint    NULL in a column of a required (primary key) index;
  //                  the key already exists in a unique index (all-NULL keys never collide,
  //                  as in Access; text compares as Access compares it, so 'abc' and 'ABC '
  //                  collide)
  //   kTypeMismatch  a value that does not fit its column type
  //   kIoError       the spilled entries could not be read back for a key out of order
  //                  (the collector is unchanged), or an earlier failure lost entries
  // A text value without key codes is not an error: the result is marked `declined`.
  // A collector that is already declined accepts everything (skip).
  Result<PendingKey> Check(std::span<const Value* const> values) const;
  // Same, taking the whole row by column number (IndexColumn::column_number).
  Result<PendingKey> CheckRow(std::span<const Value> row) const;

  // Records the checked key for the row at (page, row). The collector must not have changed
  // since Check. A declined key declines the whole index: its entries are dropped and later
  // rows are not collected. Should the spilled entries have to be read back here and fail
  // to, the entry is lost and every later Check, AddEncoded and Entries reports kIoError.
  void Commit(PendingKey pending, uint32_t page, uint8_t row);

  // Makes ready for Commit(pending, page, row), which then allocates nothing and cannot throw
  // (a spill it would make that finds no memory is simply not made): room for the entry and
  // its hash slot, and any change of how entries are kept that the entry brings (reading
  // spilled entries back, starting sorted runs). May throw std::bad_alloc, leaving the
  // collector as it was as far as its entries go. For callers that must store a row whole or
  // not at all: prepare every index, then store the row, then Commit every index.
  void PrepareCommit(PendingKey& pending, uint32_t page, uint8_t row);

  // Check followed by Commit, for callers with one index.
  Status Add(std::span<const Value* const> values, uint32_t page, uint8_t row);

  // Adds an already encoded entry, as read from an existing index. Rejects a key that
  // violates uniqueness (kConstraint); NULL rules are the caller's (they held when written).
  // kIoError as for Check.
  Status AddEncoded(std::string_view key, uint32_t page, uint8_t row);

  // Where the row lies whose entry has the key of `values`: its data page and row number;
  // nullopt when no entry has that key. Every entry counts, in memory or in the spill file.
  // For saying which stored row a refused key duplicates.
  struct RowLocation {
    uint32_t page;
    uint8_t row;
  };
  Result<std::optional<RowLocation>> FindDuplicate(std::span<const Value* const> values) const;

  // Makes a unique index plain: from now on keys may repeat. The entries stay as they are.
  void MakePlain(bool nulls_allowed) {
    flags_ &= static_cast<uint8_t>(~(kIndexFlagUnique | (nulls_allowed ? kIndexFlagRequired : 0)));
  }
  // Whether an entry with the key of `values` exists (text compares as Access compares it),
  // whether it waits in memory, in the spill file as it arrived, or in a sorted run: a key on
  // file costs the read of one stretch of about 4 KiB per run (the last stretch read is kept,
  // so keys looked up in order mostly read nothing). Leaves the way entries are kept as it is.
  // kUnsupported when a text value has no key code or the index is declined (its entries are
  // gone); kIoError when the spill file cannot be read or an earlier failure lost entries.
  Result<bool> Contains(std::span<const Value* const> values) const;

  bool declined() const { return declined_; }
  const std::string& decline_reason() const { return decline_reason_; }
  uint8_t flags() const { return flags_; }
  const std::vector<IndexColumn>& columns() const { return columns_; }

  // Every entry, spilled or in memory.
  size_t entry_count() const { return entries_.size() + spilled_count_; }
  // Number of different keys among the entries (the TDEF's per-index count). Once the entries
  // are in sorted runs it is counted by the merge: exact after Entries was read to its end.
  size_t distinct_keys() const { return distinct_keys_; }
  // The first two entries with the same key the merge found in a unique index sorted in runs
  // (all-NULL keys never count), after Entries was read to its end; empty otherwise.
  // The pages written from such entries are sound for a plain index only: the caller must clear
  // the unique (and primary key) marks of the index it writes.
  const std::optional<DuplicateKeys>& duplicate_keys() const { return duplicate_keys_; }
  // Entries now in the spill file rather than in memory.
  size_t spilled_entries() const { return spilled_count_; }

  // The entries in index order, for WriteIndexPages: read from the spill file and memory as
  // they arrived when they arrived in order; merged from the sorted runs and the entries in
  // memory (sorted, 4 bytes per entry) once there are runs; else sorted in memory. Each full
  // reading of a merge also counts the distinct keys and looks for duplicate_keys(). The
  // source borrows the collector and stays valid until the next Check, Commit, AddEncoded,
  // SortedEntries or Clear. Its Rewind fails with kIoError after a failure that lost entries.
  std::unique_ptr<IndexEntrySource> Entries() const;

  // The entries in index order as views of the collector's memory, valid until the next
  // Check, Commit, AddEncoded or Clear. Reads spilled entries back into memory first; if that
  // fails only the entries in memory are returned and the failure is reported as for Commit.
  // Prefer Entries, which does not need every entry in memory.
  std::vector<IndexEntryView> SortedEntries() const;

  // Forgets every entry and any spill file or failure (keeps the definition and the declined
  // state). Spilling starts afresh.
  void Clear();

 private:
  class Source;
  class MergeSource;
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  struct Slot {
    uint32_t offset;  // of the key in keys_
    uint32_t length;
    uint32_t page;
    uint8_t row;
  };

  // The record that starts a stretch of a segment: its key (in Segment::fence_keys), row
  // pointer and byte offset in the spill file.
  struct Fence {
    uint64_t offset;
    uint32_t key_offset;
    uint32_t key_length;
    uint32_t page;
    uint8_t row;
  };
  // Records of the spill file that lie in index order one after another: the entries spilled
  // while they arrived in order (one segment that grows), or one sorted run. A fence about
  // every kFenceSpacing bytes lets one key be found by reading the stretch between two fences.
  struct Segment {
    uint64_t offset = 0;  // byte offset of the first record
    uint64_t end = 0;     // one past the last record
    size_t count = 0;
    std::string fence_keys;
    std::vector<Fence> fences;
  };
  // The last stretch Contains read, kept for the next lookup.
  struct CachedStretch {
    bool valid = false;
    size_t segment = 0;
    uint64_t from = 0;
    uint64_t to = 0;
    std::string bytes;
  };

  // Whether a key is among the entries, with its hash (0 while the entries are ordered).
  struct Lookup {
    bool found;
    uint64_t hash;
  };

  bool unique() const { return (flags_ & kIndexFlagUnique) != 0; }
  std::string_view KeyOf(const Slot& slot) const;
  // While the keys have arrived in order (the usual case for a primary key read in key order)
  // the last key answers every lookup; the first key out of order reads back any spilled
  // entries and builds the hash table. kIoError when the read-back fails.
  Result<Lookup> LookUp(std::string_view key) const;
  // Index into entries_ of an entry with this key, or -1. Uses the hash table.
  int64_t FindKey(std::string_view key, uint64_t hash) const;
  // Index into entries_ of an entry with this key, or -1, whatever the way entries are kept
  // (ordered, hashed, or gathered for the next run); never changes that way.
  int64_t FindInMemory(std::string_view key) const;
  // An entry with this key in the spill file, or nullopt. kIoError when it cannot be read.
  Result<std::optional<RowLocation>> FindOnFile(std::string_view key) const;
  // Reads bytes [from, to) of the spill file into the cached stretch.
  Status ReadStretch(size_t segment, uint64_t from, uint64_t to) const;
  Result<std::optional<RowLocation>> Find(std::string_view key) const;
  void InsertHash(uint32_t entry, uint64_t hash) const;
  void GrowHash() const;
  void BuildHash() const;
  void Append(std::string_view key, uint32_t page, uint8_t row, const Lookup& lookup);
  // Moves all entries in memory but the last to the spill file when they exceed the threshold.
  void MaybeSpill();
  // Opens the spill file unless it is open; false (and no more spilling) when it cannot be had.
  bool OpenSpillFile();
  // Writes entries_[0, count), in the order `order` gives when not null, in the spill file after
  // the last segment's records, and adds them (with their fences) to `segment`, which they must
  // follow in index order (segments_.back(), or a run to be appended). False when any write
  // failed; `segment` is then unchanged.
  bool WriteSpill(size_t count, const uint32_t* order, Segment* segment);
  // Whether keys out of order go to sorted runs rather than back into memory.
  bool CanUseRuns() const;
  // Makes the entries on file the first run and the entries in memory the run being gathered.
  void StartRuns() const;
  // Sorts the entries in memory by index order into sorted_order_, unless it is up to date.
  void SortMemory() const;
  // Appends the entries in memory to the spill file as a sorted run when they exceed the
  // threshold, and empties memory.
  void MaybeWriteRun();
  size_t MemoryBytes() const;
  // Brings the spilled entries back in front of the ones in memory and drops the spill file.
  // On failure nothing changes.
  Status LoadSpilled() const;

  std::vector<IndexColumn> columns_;
  uint8_t flags_;
  SpillOptions spill_options_;
  bool declined_ = false;
  std::string decline_reason_;

  // The storage is mutable because a lookup may have to read spilled entries back: that moves
  // entries between the file and memory, never changes which entries there are.
  mutable std::string keys_;           // every key in memory, back to back
  mutable std::vector<Slot> entries_;  // in arrival order, after the spilled ones
  // The spill file: entries that arrived before those in memory, each as key length (4
  // bytes), data page (4), row (1), key; in arrival order (which is index order) until keys
  // arrive out of order, then in sorted runs. segments_ describes them.
  mutable std::unique_ptr<std::FILE, CloseFile> spill_;
  mutable size_t spilled_count_ = 0;
  mutable size_t spilled_key_bytes_ = 0;
  bool can_spill_ = true;  // false once the spill file could not be opened or written
  // True while every key arrived at or after the one before it (byte order, which is key
  // order); then no hash table exists. Changed by a lookup, which leaves the entries as they are.
  mutable bool ordered_ = true;
  // True while every entry arrived at or after the one before it in index order (key, then
  // row pointer): only then may entries be spilled as they are, since the file is read back
  // as it is (sorted runs aside).
  mutable bool sorted_ = true;
  // True once keys out of order turned the spill file into sorted runs (see the constructor).
  mutable bool runs_mode_ = false;
  // The spill file's records: at most one segment while entries arrive in order, one per run
  // in runs mode. They lie back to back from the file's start.
  mutable std::vector<Segment> segments_;
  mutable CachedStretch stretch_;
  // Index order of entries_ in runs mode (for writing a run, for the merge and for lookups in
  // a plain index), kept between runs so its memory is reused; current while memory_sorted_.
  mutable std::vector<uint32_t> sorted_order_;
  mutable bool memory_sorted_ = false;
  mutable std::optional<DuplicateKeys> duplicate_keys_;
  // Open-addressing table of first entries per distinct key: entry index + 1, 0 = empty.
  mutable std::vector<uint32_t> hash_slots_;
  mutable size_t distinct_keys_ = 0;
  // Set when spilled entries could not be read back where no status could be returned: an
  // entry was lost, so the index can no longer be written.
  mutable Status failure_;
};

}  // namespace rowvane::target::index

#endif  // ROWVANE_TARGET_INDEX_INDEX_COLLECTOR_H_
