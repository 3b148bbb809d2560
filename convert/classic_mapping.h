// The classic mapping: every number a Number, every text a Text or a Memo, names upper-cased and
// cut to 30 characters, the primary key and unique keys inside CREATE TABLE, other keys as plain
// indexes after the rows. Pure: source descriptions in, table plans and statement texts out.
#ifndef ROWVANE_CONVERT_CLASSIC_MAPPING_H_
#define ROWVANE_CONVERT_CLASSIC_MAPPING_H_

#include <mysql.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/table_plan.h"
#include "source/table_description.h"

namespace rowvane::convert {

// The character-set number the server gives binary strings and BLOBs.
inline constexpr unsigned int kBinaryCharsetNumber = 63;

// The Access type word of one column: "Number", "Text", "Memo", "OLEObject", "DateTime",
// "Binary" or "NULL". `length` is the width the server reports, in bytes of the connection's
// character set for text columns; `max_char_bytes` is that set's longest character in bytes (4
// for utf8mb4), so length / max_char_bytes is the column's capacity in characters. Text up to
// 254 characters is "Text", longer text "Memo"; binary strings up to 255 bytes are "Binary",
// longer ones and all BLOBs "OLEObject". Unknown codes: 255 (geometry) is "OLEObject", any other
// "Memo".
std::string MapColumnType(enum_field_types type, unsigned long length, unsigned int charsetnr,
                          unsigned int max_char_bytes);

// The Access column name of a source column name (org_name), by these rules, which count
// characters (UTF-8), never bytes:
//  - a name longer than 20 characters once trimmed of white space becomes its first 30 trimmed
//    characters with every double quote removed;
//  - a shorter name is kept untrimmed; exactly two double quotes become "__", otherwise every
//    double quote is removed;
//  - a name that is then exactly "." becomes a single backslash;
//  - a backtick becomes "_".
std::string AccessColumnName(std::string_view org_name);

// Upper case as the column list writes names: ASCII a-z and the letters of the Western code page
// (Latin-1 à-þ, ÿ, š, œ, ž) become their capitals; everything else, including any byte sequence
// that is not UTF-8, is kept as it is. Never splits a UTF-8 sequence.
std::string UpperCaseName(std::string_view text);

// Replaces the characters Access names cannot hold ("!", "[", "]", ".") with "_".
std::string ReplaceNameBreakers(std::string_view text);

// The name of the destination table: the source name with a backtick, "!", "[", "]" and "."
// each written as "_".
std::string AccessTableName(std::string_view table_name);

// The column list "`NAME` TYPE, ..." of a plan, in column order. Every name is upper cased, and
// so is every type word but the last column's, which keeps its own letter case. No columns:
// empty text.
std::string BuildColumnList(const TablePlan& plan);

// The key clauses of a table, placed into its CREATE TABLE statement: empty for no keys, else
// ", PRIMARY KEY(\"A\",\"B\"),  UNIQUE (\"C\")": a comma, then one clause per primary or unique
// key of the plan in its order, separated by ", ", each column named as the plan names it, in
// double quotes.
struct KeyClause {
  std::string text;
};
KeyClause BuildKeyClause(const TablePlan& plan);

// "CREATE TABLE `<table>`(<columns><key clause>);" where a backtick in the table name becomes
// "_", and then every "!", "[", "]" and "." of the whole statement becomes "_".
std::string BuildCreateTableStatement(std::string_view table_name, std::string_view column_list,
                                      std::string_view key_clause_text);

// The table's columns as the classic schema types and names them, with their value rules: a
// plan of its columns only.
TablePlan CreateTableStructure(const source::SourceDescription& description);

// The table's keys as the classic schema keeps them, added to `plan` (made by
// CreateTableStructure from the same description): the primary key first, then the unique keys
// in the server's order (both inside CREATE TABLE, named by the engine), then every other usable
// key as a plain index, named after the key. A key is left out when a column of it is indexed by
// a prefix, is an expression, is not in the table, or is TEXT or a BLOB, or when it has more than
// 10 columns. A primary or unique key becomes a plain index when uniqueness could not hold in the
// destination: a column compares case-sensitively or by bytes in the source (collation not
// ending in "_ci"), or it is a BIGINT or a DECIMAL of more than 15 digits, values a Number may
// round together. Each is noted.
void CreateTableIndexes(const source::SourceDescription& description, TablePlan* plan);

// The classic plan of each table (CreateTableStructure and CreateTableIndexes), in order.
std::vector<TablePlan> MapClassicTables(const std::vector<source::SourceDescription>& descriptions);

// Writes a checked classic plan's statements: CREATE TABLE with its key clause, the same without
// keys, and a CREATE INDEX per plain key ("CREATE INDEX [name] ON [table] ([COL], ...);").
void WriteClassicStatements(TablePlan* plan);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_CLASSIC_MAPPING_H_
