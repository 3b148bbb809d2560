// The Jet 4 engine's public interface: create a database file, and a SQL session on one.
#ifndef ROWVANE_TARGET_TARGET_DATABASE_H_
#define ROWVANE_TARGET_TARGET_DATABASE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "target/bound_value.h"
#include "target/key_reports.h"
#include "target/prepared_insert.h"
#include "target/sql/statement.h"

namespace rowvane::target {

// Creates a new, empty Jet 4 database at `path` (the same format for .mdb and .accdb).
// Fails, writing nothing, when the path is unusable. The status message is the description
// text callers tell apart: "Not a valid file name." for a name the file system cannot take,
// a text containing "Could not find file" for a missing folder, our own words otherwise.
Status CreateDatabaseFile(const std::string& path);

// One statement parsed ahead of running it. Parsing needs no session and touches nothing
// shared, so a bulk load can parse on one thread while the session runs earlier statements on
// another. A text that does not parse keeps its error for the session to return.
class ParsedStatement {
 public:
  explicit ParsedStatement(std::string_view sql);
  // Becomes the parse of `sql`, as ParsedStatement(sql) would be, reusing the room of the
  // statement it held (a loader parsing one INSERT per row allocates nothing per row).
  void Reparse(std::string_view sql);

 private:
  friend class TargetDatabase;
  Result<sql::Statement> parsed_;
};

// A SQL session on one Jet 4 file. One thread at a time. While open it holds an exclusive
// advisory lock on the file. Execute runs one statement (CREATE TABLE, CREATE INDEX, INSERT);
// a statement refused for its content (a name taken, a key repeated, a value that does not fit)
// changes nothing and the session stays usable. After an I/O failure every later write fails
// until Close. No exception leaves the session: a statement that runs out of memory fails with
// kLimitExceeded, and an INSERT then stores nothing (the row goes in whole or not at all);
// running out of memory while a statement changes the file's structures (a flush, a table or
// relationship half made) is a write failure like an I/O failure.
class TargetDatabase {
 public:
  TargetDatabase();
  ~TargetDatabase();  // closes the session if still open
  TargetDatabase(const TargetDatabase&) = delete;
  TargetDatabase& operator=(const TargetDatabase&) = delete;

  // Opens `path`. A file that is not Jet 4 fails with a text beginning
  // "Unrecognized database format"; a file the engine cannot extend safely is refused unchanged.
  // `room_for_properties`: keep room on catalog pages for properties set after CREATE TABLE
  // (see SetDescription); off, the catalog is packed as Jet packs it.
  Status Open(const std::string& path, bool room_for_properties = false);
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

  // Prepares `sql`, an INSERT INTO whose every value is the parameter `?`, for running it row
  // after row: `INSERT INTO [t] ([a], [b]) VALUES (?, ?)`, or without the column list for every
  // column in table order. Parsed, its table and columns resolved and each parameter's column
  // type known, once. Fails as Execute fails for the same text with values in place (syntax, an
  // unknown table or column, a column named twice, values and columns not matching), with
  // kUnsupported for another statement or a value that is not `?`, and when not open. The
  // statement runs in this session until it closes.
  Result<PreparedInsert> Prepare(std::string_view sql);
  // Runs `insert` with `values`, one per parameter in order. Everything is as if
  // Execute(insert.Render(values)) ran: the row stored, the refusals and their messages, the
  // defaults, AutoNumber, keys and relationships, the file's bytes, last_duplicate(). Fails with
  // kInvalidArgument for a statement of another session (or of this one before it was closed)
  // and for a number of values other than insert.parameter_count().
  Status Execute(PreparedInsert& insert, std::span<const BoundValue> values);
  // As Execute, with the pages left in memory as ExecuteDeferred(insert.Render(values)) leaves
  // them.
  Status ExecuteDeferred(PreparedInsert& insert, std::span<const BoundValue> values);

  // Writes the index pages of `table` (its name as created) and everything deferred INSERTs
  // left in memory, so a process that dies later leaves this table complete, rows and indexes.
  // Loaders call it once a table is done, before the next one. Fails when not open, for an
  // unknown table, or after an I/O failure.
  Status FinishTable(std::string_view table);

  // Schema Access keeps outside its DDL, set on an existing table; each call is one statement
  // (written at once, refused whole). Names are matched as in SQL, case-insensitively.
  //   SetDescription: the table's (column empty) or a column's Description; an empty text
  //     removes it. At most 255 characters.
  //   SetAllowZeroLength: a Text or Memo column's Allow Zero Length. Without the property a
  //     column takes zero-length texts; set to false, '' is refused (kConstraint), and setting
  //     it fails while a row holds one. Zero-length texts are always stored as such, not as NULL.
  //   SetRequired: a column's Required (NOT NULL). Set to false, the column takes NULL (a
  //     primary key's columns still refuse it while the key is primary); set to true, it fails
  //     while a row holds NULL there.
  //   SetTextSize: a Text column's size in characters (UTF-16 code units), grown to at most
  //     255; never below its current size (kInvalidArgument, as for another type). Prepared
  //     INSERTs of the table are prepared again to see it.
  //   ChangeTextToMemo: a Text column becomes a Memo under the rows it holds, which are all
  //     written again (the longest statement of the session: it reads and writes the whole
  //     table). kInvalidArgument when the column is not Text or is in an index (a Memo cannot
  //     be, nor can a relationship use it). Prepared INSERTs of the table are prepared again
  //     to see it.
  //   SetNextAutoNumber: the number the table's AutoNumber gives the next row without one,
  //     1..2147483647; never at or below a number already stored (such a request changes
  //     nothing). kInvalidArgument for a table without an AutoNumber.
  // kNotFound for an unknown table or column; kLimitExceeded when the table's catalog page has
  // no room for the grown properties (never for tables created in a session opened with
  // room_for_properties).
  Status SetDescription(std::string_view table, std::string_view column, std::string_view text);
  Status SetAllowZeroLength(std::string_view table, std::string_view column, bool allow);
  Status SetRequired(std::string_view table, std::string_view column, bool required);
  Status SetTextSize(std::string_view table, std::string_view column, int characters);
  Status ChangeTextToMemo(std::string_view table, std::string_view column);
  Status SetNextAutoNumber(std::string_view table, int64_t next);

  // Writes everything still pending (index pages, counts) and releases the file.
  // Closing a session that is not open does nothing and returns OK.
  Status Close();

  // Indexes left out or made plain so far in this session, with the reason (see DeclinedIndex).
  const std::vector<DeclinedIndex>& declined_indexes() const;

  // The duplicate key that refused the last INSERT run, or nullopt when that INSERT was not
  // refused for a duplicate key.
  std::optional<DuplicateKey> last_duplicate() const;

  // Makes the unique index `index` of `table` a plain index, keeping its entries: for a load
  // whose source kept apart keys this file takes as equal. The primary key (or an index sharing
  // its keys) can be made plain only in a table created while unique checks were deferred; it
  // then becomes an ordinary index and the table has no primary key. Elsewhere that is
  // kInvalidArgument. A primary key made plain leaves its columns taking NULL unless they are
  // required of themselves (SetRequired). An index that is plain already stays as it is. Deferred rows are written
  // first.
  Status MakeIndexPlain(std::string_view table, std::string_view index);
  // Removes the index `index` of `table` (the primary key included: its columns then take NULL
  // unless they are required of themselves). kNotFound when the table has no such index,
  // kInvalidArgument for an index a relationship uses.
  Status DropIndex(std::string_view table, std::string_view index);
  // For copies of tables whose keys the source already enforced: unique keys and primary keys
  // of tables created from now on in this session refuse a repeated key only while it is among
  // the keys the engine holds in memory, so that keys arriving out of order need no memory per
  // key. A repeat is then never a reason to lose a row, whatever the table's size: one refused
  // at insert time (last_duplicate()) is let in by MakeIndexPlain, and one found when
  // FinishTable or Close writes the index leaves the index plain, all rows kept, listed in
  // declined_indexes() as kMadePlain with both keys. The primary key is treated as any unique
  // key. Does nothing when not open.
  void SetUniqueChecksDeferred(bool deferred);

 private:
  Status Run(std::string_view sql, bool defer);
  Status RunParsed(const Result<sql::Statement>& parsed, bool defer);
  Status RunPrepared(PreparedInsert& insert, std::span<const BoundValue> values, bool defer);

  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_TARGET_DATABASE_H_
