// Object properties (the blob in MSysObjects.LvProp): the engine stores and reads back one
// column property, "Required", which records a column's NOT NULL.
#ifndef ROWVANE_TARGET_PROPERTIES_H_
#define ROWVANE_TARGET_PROPERTIES_H_

#include <string>
#include <string_view>
#include <vector>

namespace rowvane::target {

// The property blob of table `table` whose `required` columns hold Required = yes.
//
// Layout (integers little-endian; names UTF-16LE):
//   "MR2\0"
//   chunks, each: length (4, the whole chunk), type (2), payload
//     type 0x80  name pool: per name its byte length (2) and the name
//     type 0x00  the table's own properties; type 0x01 one column's properties. Payload:
//                6 + target name length (4), target name length (2), target name, then
//                entries: entry length (2, = 8 + value length), flags (1), value type (1,
//                a column type code), index into the name pool (2), value length (2), value
// Checked by reading our blobs back with mdbtools (mdb-schema --not-null, mdb-prop).
std::string BuildRequiredProperties(std::u16string_view table, const std::vector<std::u16string>& required);

// Names of the columns a property blob marks Required = yes. Anything it cannot parse gives an
// empty list (a blob written by Access carries many other properties; they are ignored).
std::vector<std::u16string> RequiredColumns(std::string_view blob);

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_PROPERTIES_H_
