// The Jet 4 engine's public interface: create a database file, and a SQL session on one.
#ifndef ROWVANE_TARGET_TARGET_DATABASE_H_
#define ROWVANE_TARGET_TARGET_DATABASE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "target/sql/statement.h"

namespace rowvane::target {

// Creates a new, empty Jet 4 database at `path` (the same format for .mdb and .accdb).
// Fails, writing nothing, when the path is unusable. The status message is the description
// text callers tell apart: "Not a valid file name." for a name the file system cannot take,
// a text containing "Could not find file" for a missing folder, our own words otherwise.
Status CreateDatabaseFile(const std::string& path);

// An index the engine left out of the file because it could not order its keys correctly, or
// wrote as a plain index because a deferred unique check found a repeated key.
struct DeclinedIndex {
  std::string table;
  std::string index;
  std::string reason;
};

// One statement parsed ahead of running it. Parsing needs no session and touches nothing
// shared, so a bulk load can parse on one thread while the session runs earlier statements on
// another. A text that does not parse keeps its error for the session to return.
class ParsedStatement {
 public:
  explicit ParsedStatement(std::string_view sql);

 private:
  friend class TargetDatabase;
  Result<sql::Statement> parsed_;
};

// A SQL session on one Jet 4 file. One thread at a time. While open it holds an exclusive
// advisory lock on the file. Execute runs one statement (CREATE TABLE, CREATE INDEX, INSERT);
// a rejected statement changes nothing and the session stays usable. After an I/O failure
// every later write fails until Close.
class TargetDatabase {
 public:
  TargetDatabase();
  ~TargetDatabase();  // closes the session if still open
  TargetDatabase(const TargetDatabase&) = delete;
  TargetDatabase& operator=(const TargetDatabase&) = delete;

  // Opens `path`. A file that is not Jet 4 fails with a text beginning
  // "Unrecognized database format"; a file the engine cannot extend safely is refused unchanged.
  Status Open(const std::string& path);
  bool IsOpen() const;

  // Runs one statement. Fails with a description text when not open.
  Status Execute(std::string_view sql);
  // Runs one statement as Execute does, except that an INSERT leaves the pages it changed in
  // memory: the next Execute, Flush or Close writes them, together with those of every
  // deferred INSERT before. For bulk loads, which save a page write per row; a process killed
  // in between loses the rows not yet written (the file stays consistent without them).
  Status ExecuteDeferred(std::string_view sql);
  // ExecuteDeferred for a statement parsed ahead; the result is the one ExecuteDeferred gives
  // for the same text.
  Status ExecuteDeferred(const ParsedStatement& statement);
  // Writes what deferred INSERTs left in memory. Fails when not open or after an I/O failure.
  Status Flush();

  // Writes everything still pending (index pages, counts) and releases the file.
  // Closing a session that is not open does nothing and returns OK.
  Status Close();

  // Indexes left out or made plain so far in this session, with the reason.
  const std::vector<DeclinedIndex>& declined_indexes() const;

  // For copies of tables whose keys the source already enforced: unique keys and primary keys
  // of tables created from now on in this session refuse a repeated key only while it is among
  // the keys the engine holds in memory, so that keys arriving out of order need no memory per
  // key. A repeat found when Close writes the index leaves it a plain index (all rows kept) and
  // is listed in declined_indexes(). Does nothing when not open.
  void SetUniqueChecksDeferred(bool deferred);

 private:
  Status Run(std::string_view sql, bool defer);
  Status RunParsed(const Result<sql::Statement>& parsed, bool defer);

  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_TARGET_DATABASE_H_
