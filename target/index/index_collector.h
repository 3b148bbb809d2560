// IndexCollector: gathers the entries of one real index while rows are inserted, enforces its
// unique / required rules as they come, and hands the entries out in key order for writing.
// One collector per real index of a table; not thread-safe (one writer at a time).
#ifndef ROWVANE_TARGET_INDEX_INDEX_COLLECTOR_H_
#define ROWVANE_TARGET_INDEX_INDEX_COLLECTOR_H_

#include <cstdint>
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

class IndexCollector {
 public:
  // `flags` is the real-index flag byte (index_format.h: kPrimaryKeyIndexFlags, ...).
  // The columns must have passed CheckIndexColumns.
  IndexCollector(std::vector<IndexColumn> columns, uint8_t flags);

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
  // A text value without key codes is not an error: the result is marked `declined`.
  // A collector that is already declined accepts everything (skip).
  Result<PendingKey> Check(std::span<const Value* const> values) const;
  // Same, taking the whole row by column number (IndexColumn::column_number).
  Result<PendingKey> CheckRow(std::span<const Value> row) const;

  // Records the checked key for the row at (page, row). The collector must not have changed
  // since Check. A declined key declines the whole index: its entries are dropped and later
  // rows are not collected.
  void Commit(PendingKey pending, uint32_t page, uint8_t row);

  // Check followed by Commit, for callers with one index.
  Status Add(std::span<const Value* const> values, uint32_t page, uint8_t row);

  // Adds an already encoded entry, as read from an existing index. Rejects a key that
  // violates uniqueness (kConstraint); NULL rules are the caller's (they held when written).
  Status AddEncoded(std::string_view key, uint32_t page, uint8_t row);

  bool declined() const { return declined_; }
  const std::string& decline_reason() const { return decline_reason_; }
  uint8_t flags() const { return flags_; }
  const std::vector<IndexColumn>& columns() const { return columns_; }

  size_t entry_count() const { return entries_.size(); }
  // Number of different keys among the entries (the TDEF's per-index count).
  size_t distinct_keys() const { return distinct_keys_; }

  // The entries in index order. The views borrow the collector's memory and stay valid until
  // the next Commit, AddEncoded or Clear.
  std::vector<IndexEntryView> SortedEntries() const;

  // Forgets every entry (keeps the definition and the declined state).
  void Clear();

 private:
  struct Slot {
    uint32_t offset;  // of the key in keys_
    uint32_t length;
    uint32_t page;
    uint8_t row;
  };

  // Whether a key is among the entries, with its hash (0 while the entries are ordered).
  struct Lookup {
    bool found;
    uint64_t hash;
  };

  bool unique() const { return (flags_ & kIndexFlagUnique) != 0; }
  std::string_view KeyOf(const Slot& slot) const;
  // While the keys have arrived in order (the usual case for a primary key read in key order)
  // the last key answers every lookup; the first key out of order builds the hash table.
  Lookup LookUp(std::string_view key) const;
  // Index into entries_ of an entry with this key, or -1. Uses the hash table.
  int64_t FindKey(std::string_view key, uint64_t hash) const;
  void InsertHash(uint32_t entry, uint64_t hash) const;
  void GrowHash() const;
  void BuildHash() const;
  void Append(std::string_view key, uint32_t page, uint8_t row, const Lookup* known);

  std::vector<IndexColumn> columns_;
  uint8_t flags_;
  bool declined_ = false;
  std::string decline_reason_;

  std::string keys_;           // every key, back to back
  std::vector<Slot> entries_;  // in arrival order
  // True while every key arrived at or after the one before it (byte order, which is key
  // order); then no hash table exists. Changed by a lookup, which leaves the entries as they are.
  mutable bool ordered_ = true;
  // Open-addressing table of first entries per distinct key: entry index + 1, 0 = empty.
  mutable std::vector<uint32_t> hash_slots_;
  size_t distinct_keys_ = 0;
};

}  // namespace rowvane::target::index

#endif  // ROWVANE_TARGET_INDEX_INDEX_COLLECTOR_H_
