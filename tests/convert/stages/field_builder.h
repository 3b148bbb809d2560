// Field descriptions filled by hand, as the client library would deliver them, and the source
// descriptions and classic plans made of them, for tests of the classic mapping.
#ifndef ROWVANE_TESTS_CONVERT_STAGES_FIELD_BUILDER_H_
#define ROWVANE_TESTS_CONVERT_STAGES_FIELD_BUILDER_H_

#include <mysql.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/schema_mapping.h"
#include "source/table_description.h"

namespace rowvane::convert::testing {

inline constexpr unsigned int kUtf8mb4 = 45;  // utf8mb4_general_ci
inline constexpr unsigned int kBinary = 63;

// `name` must outlive the field (string literals do).
inline MYSQL_FIELD Field(const char* name, enum_field_types type, unsigned long length = 0,
                         unsigned int charsetnr = kBinary, unsigned int flags = 0,
                         unsigned int decimals = 0) {
  MYSQL_FIELD field{};
  field.name = const_cast<char*>(name);
  field.org_name = const_cast<char*>(name);
  field.name_length = static_cast<unsigned int>(std::strlen(name));
  field.org_name_length = field.name_length;
  field.type = type;
  field.length = length;
  field.charsetnr = charsetnr;
  field.flags = flags;
  field.decimals = decimals;
  return field;
}

// A VARCHAR of `characters` in utf8mb4 (the server reports 4 bytes per character).
inline MYSQL_FIELD Varchar(const char* name, unsigned long characters) {
  return Field(name, MYSQL_TYPE_VAR_STRING, characters * 4, kUtf8mb4);
}

// The source column of a field description: its name and how a result describes it.
inline source::SourceColumn ColumnOf(const MYSQL_FIELD& field) {
  source::SourceColumn column;
  column.name.assign(field.org_name, field.org_name_length);
  column.nullable = (field.flags & NOT_NULL_FLAG) == 0;
  column.field = source::ResultField{field.type, field.length, field.charsetnr, field.flags,
                                     field.decimals};
  return column;
}

// A key over columns, as the server lists it ("PRIMARY" is the primary key).
inline source::SourceKey KeyOn(std::string name, bool unique, std::vector<std::string> columns) {
  source::SourceKey key;
  key.primary = name == "PRIMARY";
  key.unique = unique || key.primary;
  key.name = std::move(name);
  key.index_type = "BTREE";
  for (std::string& column : columns) key.columns.push_back({std::move(column), std::nullopt});
  return key;
}

// A table of these fields and keys on a utf8mb4 connection.
inline source::SourceDescription DescriptionOf(std::string table,
                                               const std::vector<MYSQL_FIELD>& fields,
                                               std::vector<source::SourceKey> keys = {}) {
  source::SourceDescription description;
  description.schema = "db";
  description.table = std::move(table);
  description.max_char_bytes = 4;
  for (const MYSQL_FIELD& field : fields) description.columns.push_back(ColumnOf(field));
  description.keys = std::move(keys);
  return description;
}

// The finished classic plan of one table.
inline TablePlan ClassicPlan(const source::SourceDescription& description) {
  return PlanTables(MappingFor(SchemaMode::kClassic), {description}).front();
}

}  // namespace rowvane::convert::testing

#endif  // ROWVANE_TESTS_CONVERT_STAGES_FIELD_BUILDER_H_
