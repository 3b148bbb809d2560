// Object property blobs: serialization and parsing of the property maps of a table and its
// columns, and the typed values of the properties the engine uses.
#include "target/properties.h"

#include "target/encoding.h"
#include "target/jet4_format.h"

namespace rowvane::target {
namespace {

// Turns a table's property maps into one byte string and back, and offers helpers that build and
// read single values. The byte string is a 4-byte mark followed by length-prefixed chunks: first a
// pool of property names, then one chunk per map whose entries refer to names by pool index.
// Lookups and edits work on the parsed maps in memory; nothing reaches the bytes until the maps
// are serialized again. Parsing trusts no length it reads and gives up on the whole blob at the
// first bad one.
constexpr const char* kMagic = format::kPropertyBlobMagic;
constexpr uint16_t kNamePool = format::kPropertyChunkNames;

// Folds only the ASCII letters A to Z; other characters must match exactly, so names differing in
// the case of an accented letter are different names.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 0x20);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 0x20);
    if (x != y) return false;
  }
  return true;
}

// The stored length counts its own 4 bytes and the 2 of the kind: a 10-byte payload is written
// with length 16.
void AppendChunk(std::string* out, uint16_t kind, const std::string& payload) {
  AppendU32(out, static_cast<uint32_t>(6 + payload.size()));
  AppendU16(out, kind);
  out->append(payload);
}

void AppendName(std::string* out, std::u16string_view name) {
  std::string bytes = Utf16Bytes(name);
  AppendU16(out, static_cast<uint16_t>(bytes.size()));
  out->append(bytes);
}

Status Damaged() { return Status(StatusCode::kCorruption, "A property blob is damaged."); }

}  // namespace

const Property* PropertyMap::Find(std::u16string_view property) const {
  for (const Property& p : entries) {
    if (SameName(p.name, property)) return &p;
  }
  return nullptr;
}

// A replaced entry keeps its place in the list but takes the new spelling, flags and type as well
// as the value.
void PropertyMap::Set(Property property) {
  for (Property& p : entries) {
    if (SameName(p.name, property.name)) {
      p = std::move(property);
      return;
    }
  }
  entries.push_back(std::move(property));
}

// Erases every match, not just the first: ParseProperties keeps repeated names as they come.
void PropertyMap::Remove(std::u16string_view property) {
  std::erase_if(entries, [&](const Property& p) { return SameName(p.name, property); });
}

const PropertyMap* PropertyMaps::Find(std::u16string_view name, uint16_t kind) const {
  for (const PropertyMap& m : maps) {
    if (m.kind == kind && (kind == PropertyMap::kTableMap || SameName(m.name, name))) return &m;
  }
  return nullptr;
}

// The reference points into the `maps` vector, so it holds only until another map is added.
PropertyMap& PropertyMaps::Ensure(std::u16string_view name, uint16_t kind) {
  for (PropertyMap& m : maps) {
    if (m.kind == kind && (kind == PropertyMap::kTableMap || SameName(m.name, name))) return m;
  }
  PropertyMap added;
  if (kind != PropertyMap::kTableMap) added.name = std::u16string(name);
  added.kind = kind;
  if (kind == PropertyMap::kTableMap) return *maps.insert(maps.begin(), std::move(added));
  maps.push_back(std::move(added));
  return maps.back();
}

bool PropertyMaps::HasEntries() const {
  for (const PropertyMap& m : maps) {
    if (!m.entries.empty()) return true;
  }
  return false;
}

std::string SerializeProperties(const PropertyMaps& maps) {
  std::vector<std::u16string> names;
  // Names that differ only in ASCII case share one pool entry, spelled as first met.
  auto name_index = [&names](const std::u16string& name) -> uint16_t {
    for (size_t i = 0; i < names.size(); ++i) {
      if (SameName(names[i], name)) return static_cast<uint16_t>(i);
    }
    names.push_back(name);
    return static_cast<uint16_t>(names.size() - 1);
  };
  // Map payloads are built before anything is output, because filling them is what collects the
  // names, and the pool must precede the maps that index it.
  std::vector<std::string> blocks;
  for (const PropertyMap& m : maps.maps) {
    std::string payload;
    // The table's own map is the unnamed one: that is how readers tell it from the columns'.
    std::string name = m.kind == PropertyMap::kTableMap ? std::string() : Utf16Bytes(m.name);
    AppendU32(&payload, static_cast<uint32_t>(6 + name.size()));
    AppendU16(&payload, static_cast<uint16_t>(name.size()));
    payload += name;
    for (const Property& p : m.entries) {
      // An entry is 8 bytes of header (size, flags, type, name index, value size) plus the value,
      // so a Boolean takes 9.
      AppendU16(&payload, static_cast<uint16_t>(8 + p.value.size()));
      payload.push_back(static_cast<char>(p.flags));
      payload.push_back(static_cast<char>(p.type));
      AppendU16(&payload, name_index(p.name));
      AppendU16(&payload, static_cast<uint16_t>(p.value.size()));
      payload += p.value;
    }
    blocks.push_back(std::move(payload));
  }
  std::string out(kMagic, 4);
  std::string pool;
  for (const auto& n : names) AppendName(&pool, n);
  AppendChunk(&out, kNamePool, pool);
  for (size_t i = 0; i < blocks.size(); ++i) AppendChunk(&out, maps.maps[i].kind, blocks[i]);
  return out;
}

Result<PropertyMaps> ParseProperties(std::string_view blob) {
  const auto* p = reinterpret_cast<const uint8_t*>(blob.data());
  const size_t n = blob.size();
  if (n < 4 || blob.substr(0, 4) != std::string_view(kMagic, 4)) return Damaged();
  PropertyMaps out;
  std::vector<std::u16string> names;
  size_t pos = 4;
  while (pos < n) {
    if (pos + 6 > n) return Damaged();
    uint32_t chunk = GetU32(p + pos);
    uint16_t kind = GetU16(p + pos + 4);
    // The minimum of 6 keeps the loop moving forward; the maximum keeps the chunk inside the blob.
    if (chunk < 6 || chunk > n - pos) return Damaged();
    const size_t end = pos + chunk;
    size_t at = pos + 6;
    if (kind == kNamePool) {
      // A later pool replaces the earlier one; maps resolve their indexes against the latest pool
      // before them.
      names.clear();
      while (at < end) {
        if (at + 2 > end) return Damaged();
        uint16_t len = GetU16(p + at);
        if (at + 2 + len > end) return Damaged();
        names.push_back(DecodeText(blob.substr(at + 2, len)));
        at += 2 + len;
      }
    } else {
      PropertyMap map;
      map.kind = kind;
      if (at < end) {
        if (at + 4 > end) return Damaged();
        uint32_t header = GetU32(p + at);
        if (header < 4 || header > end - at) return Damaged();
        // A header of 4 or 5 bytes has no room for a name length, so the map stays unnamed.
        if (header >= 6) {
          uint16_t len = GetU16(p + at + 4);
          if (6u + len > header) return Damaged();
          map.name = DecodeText(blob.substr(at + 6, len));
        }
        at += header;
      }
      while (at < end) {
        if (at + 8 > end) return Damaged();
        uint16_t entry = GetU16(p + at);
        uint16_t index = GetU16(p + at + 4);
        uint16_t size = GetU16(p + at + 6);
        // An entry may be longer than its value needs; the surplus is skipped by advancing by
        // `entry`.
        if (entry < 8 || at + entry > end || 8u + size > entry || index >= names.size()) return Damaged();
        Property prop;
        prop.flags = p[at + 2];
        prop.type = static_cast<ColumnType>(p[at + 3]);
        prop.name = names[index];
        prop.value = std::string(blob.substr(at + 8, size));
        map.entries.push_back(std::move(prop));
        at += entry;
      }
      out.maps.push_back(std::move(map));
    }
    pos = end;
  }
  return out;
}

Property BooleanProperty(std::u16string_view name, bool value) {
  // False is stored as one zero byte, not as an empty value, which BooleanOf would report as
  // absent.
  return Property{std::u16string(name), 0, ColumnType::kBoolean, std::string(1, value ? '\x01' : '\0')};
}

Property MemoProperty(std::u16string_view name, std::u16string_view value) {
  return Property{std::u16string(name), 0, ColumnType::kMemo, Utf16Bytes(value)};
}

std::optional<bool> BooleanOf(const Property* property) {
  if (property == nullptr || property->type != ColumnType::kBoolean || property->value.empty()) return std::nullopt;
  return property->value[0] != 0;
}

std::optional<std::u16string> TextOf(const Property* property) {
  if (property == nullptr) return std::nullopt;
  if (property->type != ColumnType::kText && property->type != ColumnType::kMemo) return std::nullopt;
  return DecodeText(property->value);
}

// The table's map is written even with no required columns: the blob is then 22 bytes, 4 of mark,
// 6 of empty pool and 12 of table map.
std::string BuildRequiredProperties(std::u16string_view table, const std::vector<std::u16string>& required) {
  PropertyMaps maps;
  maps.Ensure(table, PropertyMap::kTableMap);
  for (const auto& column : required) {
    maps.Ensure(column, PropertyMap::kColumnMap).Set(BooleanProperty(kPropRequired, true));
  }
  return SerializeProperties(maps);
}

std::vector<std::u16string> RequiredColumns(std::string_view blob) {
  auto maps = ParseProperties(blob);
  if (!maps.ok()) return {};
  std::vector<std::u16string> out;
  for (const PropertyMap& m : maps->maps) {
    // A column without the property, or with one that is not Boolean, counts as not required.
    if (m.kind == PropertyMap::kColumnMap && BooleanOf(m.Find(kPropRequired)).value_or(false)) out.push_back(m.name);
  }
  return out;
}

}  // namespace rowvane::target
