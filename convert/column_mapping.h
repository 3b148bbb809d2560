// How a source table's columns and keys are named and typed in the destination, and the text of
// the CREATE TABLE statement built from them. Pure text work on field descriptions: no server,
// no engine.
#ifndef ROWVANE_CONVERT_COLUMN_MAPPING_H_
#define ROWVANE_CONVERT_COLUMN_MAPPING_H_

#include <mysql.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// True for the type words whose values the engine keeps as long values and cannot index.
bool IsLongTypeWord(std::string_view type_word);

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

// The name under which the CREATE TABLE statement creates a column: AccessColumnName, upper
// cased, with "!", "[", "]" and "." as "_". Plain indexes name the columns this way.
std::string CreatedColumnName(std::string_view org_name);

// The column list "`NAME` TYPE, ..." in field order. Every name is upper cased, and so is every
// type word but the last column's, which keeps its own letter case. No fields: empty text.
std::string BuildColumnList(std::span<const MYSQL_FIELD> fields, unsigned int max_char_bytes);

// "CREATE TABLE `<table>`(<columns><key clause>);" where a backtick in the table name becomes
// "_", and then every "!", "[", "]" and "." of the whole statement becomes "_".
std::string BuildCreateTableStatement(std::string_view table_name, std::string_view column_list,
                                      std::string_view key_clause_text);

// The destination's columns of one table, decided once and used by every statement that names
// or types them (column list, key clauses, plain indexes).
struct ClassicColumns {
  // Per field, in field order: the column's name by AccessColumnName (not yet upper cased), made
  // unique within the table by NumberedName where the rules give two columns one name.
  std::vector<std::string> names;
  // Per field: MapColumnType's word, or "Memo" / "OLEObject" for the widest Text / Binary columns
  // when the largest row the columns can make would not fit the row size limit.
  std::vector<std::string> types;
  // What differs from the plain rules, one line per column, for the table's report.
  std::vector<std::string> columns_renamed;    // "`src` as `NAME_2`: `NAME` is taken by `other`"
  std::vector<std::string> columns_made_long;  // "`src` as Memo: <why>"
};

// Plans the columns of `fields` (max_char_bytes as for MapColumnType). Names are compared as the
// destination compares them (CREATE TABLE upper cases them; see AccessNameSet); the first column
// keeps its name, a later one that collides gets the first free "_2", "_3", ... that no other
// column of the table holds. Types: while LargestRowBytes exceeds the row size limit, the widest
// Text or Binary column (the last of equals; key columns only when no other is left) becomes
// Memo or OLEObject.
ClassicColumns PlanColumns(std::span<const MYSQL_FIELD> fields, unsigned int max_char_bytes);

// The largest row, in bytes as the engine lays rows out (column count, fixed area, variable area
// with its offsets, null mask), that columns of these type words can make: Text stores at most 2
// bytes per character of the source column's capacity (Text holds 255), Binary its width, Memo
// and OLEObject only the 12-byte reference the engine keeps in the row once the row is full.
size_t LargestRowBytes(std::span<const MYSQL_FIELD> fields, const std::vector<std::string>& types,
                       unsigned int max_char_bytes);

// The column list of a plan, in the form of BuildColumnList.
std::string BuildColumnList(const ClassicColumns& plan);

// One key the CREATE TABLE statement carries: the primary key or a unique key, its columns
// (source names) in key order.
struct ClauseKey {
  bool primary = false;
  std::vector<std::string> columns;
};

// The key clause text: empty for no keys, else ", PRIMARY KEY(\"A\",\"B\"),  UNIQUE (\"C\")":
// a comma, then one clause per key in the given order, separated by ", ", each column named by
// AccessColumnName in double quotes. The whole statement's replacements then apply to it.
// `access_name` names a column of a key from its source name (AccessColumnName when empty).
std::string BuildKeyClauseText(
    const std::vector<ClauseKey>& keys,
    const std::function<std::string(std::string_view)>& access_name = nullptr);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_COLUMN_MAPPING_H_
