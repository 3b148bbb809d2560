// Which schema a conversion gives the destination: the classic one (every number a Double, every
// text a Text(255) or Memo, upper-case names, keys only), or the faithful one (exact types,
// AutoNumber, required fields, defaults, descriptions and relationships).
#ifndef ROWVANE_CONVERT_SCHEMA_MODE_H_
#define ROWVANE_CONVERT_SCHEMA_MODE_H_

#include <optional>
#include <string_view>

namespace rowvane::convert {

enum class SchemaMode { kClassic, kFaithful };

// "classic" or "faithful": the word the command line takes and the summaries print.
inline constexpr std::string_view SchemaModeName(SchemaMode mode) {
  return mode == SchemaMode::kFaithful ? "faithful" : "classic";
}

// The mode a word names, exactly as SchemaModeName writes it; nullopt for any other word.
inline std::optional<SchemaMode> ParseSchemaMode(std::string_view word) {
  if (word == "classic") return SchemaMode::kClassic;
  if (word == "faithful") return SchemaMode::kFaithful;
  return std::nullopt;
}

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_SCHEMA_MODE_H_
