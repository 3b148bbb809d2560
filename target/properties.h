// Object properties (the blob in MSysObjects.LvProp): the property maps Access keeps for a table
// and its columns (Required, DefaultValue, AllowZeroLength, Description, and any others a file
// already holds), their byte format, and the few typed values the engine reads and writes.
#ifndef ROWVANE_TARGET_PROPERTIES_H_
#define ROWVANE_TARGET_PROPERTIES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "target/column_type.h"

namespace rowvane::target {

// Property names the engine writes, spelled as Access spells them.
inline constexpr std::u16string_view kPropRequired = u"Required";
inline constexpr std::u16string_view kPropDefaultValue = u"DefaultValue";
inline constexpr std::u16string_view kPropAllowZeroLength = u"AllowZeroLength";
inline constexpr std::u16string_view kPropDescription = u"Description";

// One property: its value kept as stored (Boolean one byte, Text and Memo UTF-16LE).
struct Property {
  std::u16string name;
  uint8_t flags = 0;
  ColumnType type = ColumnType::kText;
  std::string value;
};

// The properties of one object: the table itself (kind kTableMap) or one column.
struct PropertyMap {
  static constexpr uint16_t kTableMap = 0x00;   // format::kPropertyChunkTable
  static constexpr uint16_t kColumnMap = 0x01;  // format::kPropertyChunkColumn

  std::u16string name;  // the column's name; the table's map has none (it is the unnamed one)
  uint16_t kind = kColumnMap;
  std::vector<Property> entries;

  const Property* Find(std::u16string_view property) const;  // case-insensitive, or nullptr
  // Replaces the property of that name or appends it.
  void Set(Property property);
  void Remove(std::u16string_view property);
};

// All the maps of one blob, in stored order: the table's first, then columns.
struct PropertyMaps {
  std::vector<PropertyMap> maps;

  // A table map is found by its kind alone (`name` is not compared).
  const PropertyMap* Find(std::u16string_view name, uint16_t kind) const;
  // The map of that name and kind, appended (empty) when absent; a table map goes first and
  // keeps no name.
  PropertyMap& Ensure(std::u16string_view name, uint16_t kind);
  bool HasEntries() const;
};

// The blob of `maps`.
//
// The layout is described with its constants in jet4_format.h; names go into the pool in
// first-use order, maps in the order given, texts uncompressed.
std::string SerializeProperties(const PropertyMaps& maps);

// Parses a blob. kCorruption for anything out of range or without the "MR2" mark.
Result<PropertyMaps> ParseProperties(std::string_view blob);

// Typed values of the properties the engine writes (Boolean: Yes is 0xFF... any non-zero byte).
Property BooleanProperty(std::u16string_view name, bool value);
Property MemoProperty(std::u16string_view name, std::u16string_view value);
std::optional<bool> BooleanOf(const Property* property);
std::optional<std::u16string> TextOf(const Property* property);

// The blob of table `table` whose `required` columns hold Required = yes.
std::string BuildRequiredProperties(std::u16string_view table, const std::vector<std::u16string>& required);

// Names of the columns a property blob marks Required = yes. Anything it cannot parse gives an
// empty list.
std::vector<std::u16string> RequiredColumns(std::string_view blob);

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_PROPERTIES_H_
