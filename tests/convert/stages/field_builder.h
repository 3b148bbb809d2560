// Field descriptions filled by hand, as the client library would deliver them, for tests of the
// statement builders.
#ifndef ROWVANE_TESTS_CONVERT_STAGES_FIELD_BUILDER_H_
#define ROWVANE_TESTS_CONVERT_STAGES_FIELD_BUILDER_H_

#include <mysql.h>

#include <cstring>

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

}  // namespace rowvane::convert::testing

#endif  // ROWVANE_TESTS_CONVERT_STAGES_FIELD_BUILDER_H_
