// Chooses the destination's keys and plain indexes from the server's key definitions.
#include "convert/key_plan.h"

#include <set>

#include "convert/column_mapping.h"
#include "target/jet4_format.h"

namespace rowvane::convert {
namespace {

constexpr unsigned int kMaxExactDecimalDigits = 15;
constexpr size_t kMaxIndexNameBytes = 64;  // Access allows 64 characters; bytes is stricter
// Every key the destination keeps is an index of its own, and a table holds this many.
constexpr size_t kMaxTableIndexes = target::format::kMaxIndexes;

struct Key {
  std::string name;
  bool unique = false;
  std::vector<const SourceKeyPart*> parts;
};

std::vector<Key> GroupByKey(const std::vector<SourceKeyPart>& parts) {
  std::vector<Key> keys;
  for (const SourceKeyPart& part : parts) {
    if (keys.empty() || keys.back().name != part.key_name) {
      keys.push_back(Key{part.key_name, part.unique, {}});
    }
    keys.back().parts.push_back(&part);
  }
  return keys;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

bool SameColumnName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string_view OrgName(const MYSQL_FIELD& field) {
  if (field.org_name == nullptr) return {};
  return {field.org_name, field.org_name_length};
}

// The field description of a column, matched as the server matches column names (an exact
// match first, then ignoring ASCII case); null when the table has no such column.
const MYSQL_FIELD* FindField(std::span<const MYSQL_FIELD> fields, std::string_view column) {
  for (const MYSQL_FIELD& field : fields) {
    if (OrgName(field) == column) return &field;
  }
  for (const MYSQL_FIELD& field : fields) {
    if (SameColumnName(OrgName(field), column)) return &field;
  }
  return nullptr;
}

std::string Quoted(std::string_view column) { return "`" + std::string(column) + "`"; }

// Digits of a DECIMAL column: its reported width less the sign and the decimal point.
unsigned long DecimalPrecision(const MYSQL_FIELD& field) {
  unsigned long precision = field.length;
  if (field.decimals > 0 && precision > 0) --precision;
  if ((field.flags & UNSIGNED_FLAG) == 0 && precision > 0) --precision;
  return precision;
}

// Why the destination cannot have this key at all; empty when it can.
std::string LeftOutReason(const Key& key, std::span<const MYSQL_FIELD> fields,
                          const ClassicColumns& columns) {
  if (key.parts.size() > kMaxIndexColumns) {
    return "it has " + std::to_string(key.parts.size()) +
           " columns; an Access index holds at most " + std::to_string(kMaxIndexColumns);
  }
  for (const SourceKeyPart* part : key.parts) {
    if (part->column.empty()) return "it indexes an expression, not a column";
    const MYSQL_FIELD* field = FindField(fields, part->column);
    if (field == nullptr) return "its column " + Quoted(part->column) + " is not in the table";
    if (part->prefix) {
      return "it indexes only the first characters of column " + Quoted(part->column);
    }
    if (field->type == MYSQL_TYPE_BLOB) {
      return "its column " + Quoted(part->column) + " is TEXT or BLOB";
    }
    const std::string& type_word = columns.types[field - fields.data()];
    if (IsLongTypeWord(type_word)) {
      return "its column " + Quoted(part->column) + " becomes " + type_word +
             ", which cannot be indexed";
    }
  }
  return "";
}

// Why a primary or unique key could not stay unique in the destination; empty when it can.
std::string MadePlainReason(const Key& key, std::span<const MYSQL_FIELD> fields,
                            const std::map<std::string, std::string>& collations) {
  for (const SourceKeyPart* part : key.parts) {
    const MYSQL_FIELD* field = FindField(fields, part->column);
    const std::string column = Quoted(part->column);
    if (field->type == MYSQL_TYPE_LONGLONG) {
      return "its column " + column +
             " is BIGINT, which a Number cannot hold exactly, so distinct values could collide";
    }
    if ((field->type == MYSQL_TYPE_NEWDECIMAL || field->type == MYSQL_TYPE_DECIMAL) &&
        DecimalPrecision(*field) > kMaxExactDecimalDigits) {
      return "its column " + column + " is a DECIMAL of more than " +
             std::to_string(kMaxExactDecimalDigits) +
             " digits, which a Number cannot hold exactly, so distinct values could collide";
    }
    auto collation = collations.find(std::string(OrgName(*field)));
    if (collation != collations.end() && !collation->second.empty() &&
        !collation->second.ends_with("_ci")) {
      return "its column " + column + " compares case-sensitively (collation " + collation->second +
             "), the destination compares without case";
    }
  }
  return "";
}

// A plain index name from a key name: characters Access names cannot hold become "_", white
// space around it goes, and it is made unique (ignoring case) among `used`.
std::string UniqueIndexName(std::string_view key_name, std::set<std::string>* used) {
  std::string base = AccessTableName(key_name);  // same replacements as a table name
  while (!base.empty() && (base.front() == ' ' || base.front() == '\t')) base.erase(0, 1);
  while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.pop_back();
  if (base.empty()) base = "index";
  const auto cut = [](std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
  };
  std::string name = cut(base, kMaxIndexNameBytes);
  for (int n = 2; used->contains(UpperCaseName(name)); ++n) {
    const std::string suffix = "_" + std::to_string(n);
    name = cut(base, kMaxIndexNameBytes - suffix.size()) + suffix;
  }
  used->insert(UpperCaseName(name));
  return name;
}

std::string PlainIndexStatement(const std::string& index_name, std::string_view table_name,
                                const Key& key, std::span<const MYSQL_FIELD> fields,
                                const ClassicColumns& columns) {
  std::string statement =
      "CREATE INDEX [" + index_name + "] ON [" + AccessTableName(table_name) + "] (";
  for (size_t i = 0; i < key.parts.size(); ++i) {
    if (i > 0) statement += ", ";
    const MYSQL_FIELD* field = FindField(fields, key.parts[i]->column);
    statement +=
        "[" + ReplaceNameBreakers(UpperCaseName(columns.names[field - fields.data()])) + "]";
  }
  statement += ");";
  return statement;
}

}  // namespace

KeyPlan PlanKeys(std::string_view table_name, std::span<const MYSQL_FIELD> fields,
                 const std::vector<SourceKeyPart>& parts,
                 const std::map<std::string, std::string>& collations,
                 unsigned int max_char_bytes) {
  return PlanKeys(table_name, fields, PlanColumns(fields, max_char_bytes), parts, collations);
}

KeyPlan PlanKeys(std::string_view table_name, std::span<const MYSQL_FIELD> fields,
                 const ClassicColumns& columns, const std::vector<SourceKeyPart>& parts,
                 const std::map<std::string, std::string>& collations) {
  KeyPlan plan;
  std::vector<ClauseKey> clause_keys;
  std::vector<std::string> clause_key_names;  // beside clause_keys
  std::vector<const Key*> plain_keys;
  const std::vector<Key> keys = GroupByKey(parts);
  for (const Key& key : keys) {
    const std::string left_out = LeftOutReason(key, fields, columns);
    if (!left_out.empty()) {
      plan.keys_left_out.push_back(key.name + ": " + left_out);
      continue;
    }
    if (!key.unique) {
      plain_keys.push_back(&key);
      continue;
    }
    const std::string made_plain = MadePlainReason(key, fields, collations);
    if (!made_plain.empty()) {
      plan.keys_made_plain.push_back(key.name + ": " + made_plain);
      plain_keys.push_back(&key);
      continue;
    }
    ClauseKey clause_key;
    clause_key.primary = key.name == "PRIMARY";
    for (const SourceKeyPart* part : key.parts) {
      clause_key.columns.push_back(std::string(OrgName(*FindField(fields, part->column))));
    }
    // The primary key's clause comes first, whatever order the server listed the keys in.
    if (clause_key.primary) {
      clause_keys.insert(clause_keys.begin(), std::move(clause_key));
      clause_key_names.insert(clause_key_names.begin(), key.name);
    } else {
      clause_keys.push_back(std::move(clause_key));
      clause_key_names.push_back(key.name);
    }
  }

  // Past the table's index limit, keys are left out: the primary key first of all is kept.
  const std::string over_limit = "the table would have more than " +
                                 std::to_string(kMaxTableIndexes) +
                                 " indexes, the most an Access table holds";
  while (clause_keys.size() > kMaxTableIndexes) {
    plan.keys_left_out.push_back(clause_key_names[kMaxTableIndexes] + ": " + over_limit);
    clause_keys.erase(clause_keys.begin() + kMaxTableIndexes);
    clause_key_names.erase(clause_key_names.begin() + kMaxTableIndexes);
  }
  for (size_t i = 0; i < clause_keys.size(); ++i) {
    if (!clause_keys[i].primary) plan.unique_key_names.push_back(clause_key_names[i]);
  }
  const size_t plain_room = kMaxTableIndexes - clause_keys.size();
  for (size_t i = plain_room; i < plain_keys.size(); ++i) {
    const std::string prefix = plain_keys[i]->name + ": ";
    std::erase_if(plan.keys_made_plain,
                  [&](const std::string& note) { return note.starts_with(prefix); });
    plan.keys_left_out.push_back(prefix + over_limit);
  }
  if (plain_keys.size() > plain_room) plain_keys.resize(plain_room);

  plan.clause_text = BuildKeyClauseText(clause_keys, [&](std::string_view column) {
    return columns.names[FindField(fields, column) - fields.data()];
  });

  // The names the engine gives the keys of the CREATE TABLE statement ("PrimaryKey",
  // "UniqueKey1", ...) are kept free, so a plain index never collides with one of them.
  std::set<std::string> used_names = {"PRIMARYKEY"};
  for (size_t i = 0; i < clause_keys.size(); ++i) {
    used_names.insert(UpperCaseName(ClauseUniqueIndexName(i)));
  }
  for (const Key* key : plain_keys) {
    const std::string name = UniqueIndexName(key->name, &used_names);
    plan.plain_index_statements.push_back(
        PlainIndexStatement(name, table_name, *key, fields, columns));
  }
  return plan;
}

std::string ClauseUniqueIndexName(size_t position) {
  return "UniqueKey" + std::to_string(position + 1);
}

std::string PlainIndexName(std::string_view statement) {
  const size_t open = statement.find('[');
  const size_t close = open == std::string_view::npos ? open : statement.find(']', open);
  if (close == std::string_view::npos) return std::string(statement);
  return std::string(statement.substr(open + 1, close - open - 1));
}

}  // namespace rowvane::convert
