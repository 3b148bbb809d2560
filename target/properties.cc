// Object property blobs: writing and reading the "Required" column property.
#include "target/properties.h"

#include "target/column_type.h"
#include "target/encoding.h"

namespace rowvane::target {
namespace {

constexpr char kMagic[4] = {'M', 'R', '2', '\0'};
constexpr uint16_t kNamePool = 0x80;
constexpr uint16_t kTableBlock = 0x00;
constexpr uint16_t kColumnBlock = 0x01;
const std::u16string kRequired = u"Required";

void AppendChunk(std::string* out, uint16_t type, const std::string& payload) {
  AppendU32(out, static_cast<uint32_t>(6 + payload.size()));
  AppendU16(out, type);
  out->append(payload);
}

std::string Block(std::u16string_view target, bool required) {
  std::string name = Utf16Bytes(target);
  std::string payload;
  AppendU32(&payload, static_cast<uint32_t>(6 + name.size()));
  AppendU16(&payload, static_cast<uint16_t>(name.size()));
  payload += name;
  if (required) {
    AppendU16(&payload, 9);  // entry length: 8 + one value byte
    payload.push_back('\0');  // flags
    payload.push_back(static_cast<char>(ColumnType::kBoolean));
    AppendU16(&payload, 0);  // "Required" is name 0
    AppendU16(&payload, 1);
    payload.push_back('\x01');
  }
  return payload;
}

}  // namespace

std::string BuildRequiredProperties(std::u16string_view table, const std::vector<std::u16string>& required) {
  std::string out(kMagic, sizeof kMagic);
  std::string pool;
  std::string name = Utf16Bytes(kRequired);
  AppendU16(&pool, static_cast<uint16_t>(name.size()));
  pool += name;
  AppendChunk(&out, kNamePool, pool);
  AppendChunk(&out, kTableBlock, Block(table, false));
  for (const auto& column : required) AppendChunk(&out, kColumnBlock, Block(column, true));
  return out;
}

std::vector<std::u16string> RequiredColumns(std::string_view blob) {
  std::vector<std::u16string> out;
  const auto* p = reinterpret_cast<const uint8_t*>(blob.data());
  size_t n = blob.size();
  if (n < 4 || blob.substr(0, 4) != std::string_view(kMagic, 4)) return {};
  std::vector<std::u16string> names;
  size_t pos = 4;
  while (pos + 6 <= n) {
    uint32_t chunk = GetU32(p + pos);
    uint16_t type = GetU16(p + pos + 4);
    if (chunk < 6 || chunk > n - pos) return {};
    size_t end = pos + chunk;
    size_t at = pos + 6;
    if (type == kNamePool) {
      names.clear();
      while (at + 2 <= end) {
        uint16_t len = GetU16(p + at);
        if (at + 2 + len > end) return {};
        names.push_back(DecodeText(blob.substr(at + 2, len)));
        at += 2 + len;
      }
    } else if (type == kColumnBlock && at + 6 <= end) {
      uint16_t name_len = GetU16(p + at + 4);
      if (at + 6 + name_len > end) return {};
      std::u16string target = DecodeText(blob.substr(at + 6, name_len));
      at += 6 + name_len;
      while (at + 8 <= end) {
        uint16_t entry = GetU16(p + at);
        uint8_t value_type = p[at + 3];
        uint16_t index = GetU16(p + at + 4);
        uint16_t size = GetU16(p + at + 6);
        if (entry < 8 || at + entry > end || 8u + size > entry) return {};
        if (index < names.size() && names[index] == kRequired &&
            value_type == static_cast<uint8_t>(ColumnType::kBoolean) && size >= 1 && p[at + 8] != 0) {
          out.push_back(target);
        }
        at += entry;
      }
    }
    pos = end;
  }
  return out;
}

}  // namespace rowvane::target
