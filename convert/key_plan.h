// Decides which of a source table's keys the destination gets, and how: the primary key and
// unique keys as clauses of the CREATE TABLE statement, every other usable key as a plain index
// created after the rows. Pure: works on the server's key definitions already read.
#ifndef ROWVANE_CONVERT_KEY_PLAN_H_
#define ROWVANE_CONVERT_KEY_PLAN_H_

#include <mysql.h>

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/column_mapping.h"

namespace rowvane::convert {

// Most columns one Access index can hold.
inline constexpr size_t kMaxIndexColumns = 10;

// One column of one key as the server lists its key definitions (SHOW INDEX), in the server's
// order: key by key, each key's columns in key order.
struct SourceKeyPart {
  std::string key_name;  // "PRIMARY" for the primary key
  bool unique = false;
  std::string column;   // empty when this part of the key is an expression
  bool prefix = false;  // only a leading part of the column is indexed
};

struct KeyPlan {
  std::string clause_text;  // for the CREATE TABLE statement (see BuildKeyClauseText)
  std::vector<std::string> plain_index_statements;  // CREATE INDEX, to run after the rows
  std::vector<std::string> keys_left_out;           // "key name: reason"
  std::vector<std::string> keys_made_plain;         // "key name: reason"
  // The source names of the keys the UNIQUE clauses carry, in clause order.
  std::vector<std::string> unique_key_names;
};

// Plans the keys of table `table_name` (its destination name, or its source name, which gives
// the same statements) with columns `fields` (its field
// descriptions in column order). `collations` maps a source column name to its collation name
// (columns without one, binary and non-text columns, may be absent). `max_char_bytes` as for
// MapColumnType.
//
// A key is left out when a column of it is indexed by a prefix, is an expression, is TEXT or a
// BLOB, or maps to a type the engine cannot index (Memo, OLEObject), or when it has more than
// kMaxIndexColumns columns. A primary or unique key becomes a plain index when uniqueness could
// not hold in the destination: a column compares case-sensitively or by bytes in the source
// (collation not ending in "_ci"), or it is a BIGINT or a DECIMAL of more than 15 digits, values
// a Number may round together. Plain indexes are named after their key, made unique within the
// table, and name the table and columns as the CREATE TABLE statement created them, in brackets.
// A table holds at most kMaxIndexes indexes: the primary key is kept, then the unique keys in
// the server's order, then the plain indexes; the keys past the limit are left out.
// Columns are named and typed as PlanColumns(fields, max_char_bytes) plans them.
KeyPlan PlanKeys(std::string_view table_name, std::span<const MYSQL_FIELD> fields,
                 const std::vector<SourceKeyPart>& parts,
                 const std::map<std::string, std::string>& collations, unsigned int max_char_bytes);

// The name the engine gives the index of the unique key at `position` (0-based) among the UNIQUE
// clauses of a CREATE TABLE statement: "UniqueKey1", "UniqueKey2", ...
std::string ClauseUniqueIndexName(size_t position);
// The same with the table's column plan given (`columns` planned from `fields`).
KeyPlan PlanKeys(std::string_view table_name, std::span<const MYSQL_FIELD> fields,
                 const ClassicColumns& columns, const std::vector<SourceKeyPart>& parts,
                 const std::map<std::string, std::string>& collations);

// The index name a plain index statement gives (the first bracketed name), or the statement.
std::string PlainIndexName(std::string_view statement);

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_KEY_PLAN_H_
