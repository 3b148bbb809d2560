// Parses one Access SQL statement (CREATE TABLE, CREATE INDEX, ALTER TABLE ... ADD CONSTRAINT,
// INSERT INTO) into a Statement value.
// Pure text work: no engine state, no I/O; safe to call from any thread.
#ifndef ROWVANE_TARGET_SQL_PARSER_H_
#define ROWVANE_TARGET_SQL_PARSER_H_

#include <string_view>

#include "common/status.h"
#include "target/sql/statement.h"

namespace rowvane::target::sql {

// Parses `sql`, which must be valid UTF-8 and hold exactly one statement, optionally followed by
// one semicolon. Keywords and type words are case-insensitive; identifiers may be bare or
// delimited by backticks, brackets or double quotes (doubled delimiters inside are undone).
//
// Errors:
//   kSyntaxError  - text that does not parse, and invalid UTF-8; the message names the 0-based
//                   byte offset and what was expected, e.g. "Syntax error in CREATE TABLE
//                   statement at position 17: expected a column type".
//   kUnsupported  - well-formed statements or clauses the engine does not offer (SELECT, DROP,
//                   WITH IGNORE NULL, CHECK, ALTER TABLE ... ADD COLUMN, ...).
//   kLimitExceeded - a size or precision beyond the format's limits (TEXT(300), DECIMAL(40)).
//
// Type words map to column types as Jet's DDL does:
//   BIT YESNO LOGICAL LOGICAL1 BOOLEAN                       -> Boolean
//   BYTE TINYINT INTEGER1                                    -> Byte
//   SHORT SMALLINT INTEGER2                                  -> Integer (16-bit)
//   LONG INT INTEGER INTEGER4                                -> Long (32-bit)
//   SINGLE REAL FLOAT4 IEEESINGLE                            -> Single
//   DOUBLE FLOAT FLOAT8 IEEEDOUBLE NUMBER                    -> Double
//   CURRENCY MONEY                                           -> Currency
//   DECIMAL DEC NUMERIC [(p[,s])]                            -> Numeric, default (18,0)
//   TEXT CHAR VARCHAR STRING ALPHANUMERIC CHARACTER NCHAR NVARCHAR, CHARACTER VARYING,
//   NATIONAL CHAR[ACTER] [VARYING] [(n)]                     -> Text, size n (0 when not given)
//   MEMO LONGTEXT LONGCHAR NOTE NTEXT                        -> Memo
//   BINARY VARBINARY, BINARY VARYING, BIT VARYING [(n)]      -> Binary, size n (0 when not given)
//   OLEOBJECT LONGBINARY GENERAL IMAGE                       -> OLE
//   DATETIME DATE TIME TIMESTAMP                             -> DateTime
//   GUID UNIQUEIDENTIFIER                                    -> GUID
//   COUNTER AUTOINCREMENT [(seed, increment)]                -> Long, with `autonumber` set
// TEXT without a size is Text of the engine's default size (255), as in Jet's ODBC dialect, not
// Memo. NUMERIC is Decimal, as Jet 4 documents it. CHAR and BINARY give variable-length columns.
//
// Other details:
//   - Column attributes after the type: NOT NULL, NULL, WITH COMP[RESSION] (ignored: the engine
//     compresses text anyway), DEFAULT value, and a one-column [CONSTRAINT name] PRIMARY KEY or
//     UNIQUE, which is recorded as a table-level key.
//   - DEFAULT takes a number, 'text' or "text", #date#, TRUE/FALSE/YES/NO (-1 and 0), Now(),
//     Date() or NULL (no default). Whether it fits the column is the engine's check.
//   - CREATE INDEX ... WITH PRIMARY sets both `primary` and `unique`.
//   - Foreign keys: [CONSTRAINT name] FOREIGN KEY (cols) REFERENCES t [(cols)] among the table's
//     elements, or [CONSTRAINT name] REFERENCES t [(col)] after a column's type; then at most one
//     ON UPDATE and one ON DELETE rule, each CASCADE, SET NULL or NO ACTION (no rule).
//   - ALTER TABLE t ADD CONSTRAINT name {PRIMARY KEY (cols) | UNIQUE (cols) | FOREIGN KEY ...}:
//     the name is required; other ALTER TABLE forms are kUnsupported.
//   - Among VALUES: 'text' and "text" are strings; a sign before a number is part of its text;
//     TRUE and FALSE are the numbers -1 and 0; 0x followed by hex digit pairs is a binary.
Result<Statement> ParseStatement(std::string_view sql);

// Parses the text of a prepared INSERT: an INSERT INTO as ParseStatement takes it, except that
// every value is the parameter `?`, bound to a value each time the statement runs. Each value of
// the result is a NULL literal at the position of its `?`. Errors are ParseStatement's, and
// kUnsupported for another statement or a value that is not a parameter. Outside this function
// `?` is a syntax error.
Result<Insert> ParsePreparedInsert(std::string_view sql);

// ParseStatement(sql) into `previous`, the parse of an earlier statement: an INSERT that follows
// an INSERT reuses its strings and vectors, so a bulk load parses without allocating per row.
void ReparseStatement(std::string_view sql, Result<Statement>& previous);

}  // namespace rowvane::target::sql

#endif  // ROWVANE_TARGET_SQL_PARSER_H_
