// What the engine tells a loader about the keys of its tables: indexes it left out or made
// plain, and the stored key a refused row's key was taken as equal to. Public: reached through
// target_database.h.
#ifndef ROWVANE_TARGET_KEY_REPORTS_H_
#define ROWVANE_TARGET_KEY_REPORTS_H_

#include <string>

namespace rowvane::target {

// An index the engine did not keep as it was declared: left out of the file because it could
// not order its keys (a text without sort codes), or made a plain index, every row kept,
// because two rows turned out to hold keys the file takes as equal (found under deferred
// unique checks when the index was written).
struct DeclinedIndex {
  enum class Outcome { kLeftOut, kMadePlain };

  std::string table;   // the table's name as created
  std::string index;   // the index's exact name in the file (the primary key's included)
  std::string reason;  // in words, naming no page or row: "two rows have keys ..."
  Outcome outcome = Outcome::kLeftOut;
  bool primary = false;  // the index was the table's primary key
  // kMadePlain: the two keys taken as equal, as text the way DuplicateKey renders them
  // ('Strasse', ('a', 1)), the first in index order first. Empty otherwise.
  std::string first_key;
  std::string second_key;
};

// A key a unique index refused because a stored row already has one equal to it (texts compare as
// Access compares them, so the two may differ in the source).
struct DuplicateKey {
  std::string table;
  std::string index;
  bool primary = false;       // the primary key refused it
  std::string refused_key;    // the refused row's key, as text: 'Strasse' or ('a', 1)
  std::string stored_key;     // the stored row's key it was taken as equal to
};

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_KEY_REPORTS_H_
