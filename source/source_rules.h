// Pure rules of the source listing: the proposed destination path, the lists' scroll extent
// and the statement that makes a database current.
#ifndef ROWVANE_SOURCE_SOURCE_RULES_H_
#define ROWVANE_SOURCE_SOURCE_RULES_H_

#include <string>
#include <string_view>

namespace rowvane::source {

// The platform's path separator, placed between the folder and the file name.
inline constexpr char kPathSeparator = '/';

// The extension for a format text: ".mdb" for exactly "MS Access 2000" or "MS Access 2003",
// ".accdb" for any other text.
std::string DestinationExtension(const std::string& format);

// The default destination file: folder, one separator (none added when the folder already
// ends in one, nor when the folder is empty), the database name as it stands, and the
// format's extension.
std::string BuildDestinationPath(const std::string& folder, const std::string& database,
                                 const std::string& format);

// The new horizontal scroll extent of a list after adding a name `name_width` pixels wide in
// a font whose average character width is `average_char_width`: the name's width plus one
// average character plus a margin of 20 when that (without the margin) exceeds `extent`,
// else `extent` unchanged.
int FitListScrollExtent(int extent, int name_width, int average_char_width);

// Whether a failed login attempt with client error `error_code` may go on to the next port:
// true only when nothing could be reached there (no server, or none in time). Once a server has
// answered, for example with a refused login, trying other ports would offer the same
// credentials to other servers and bury the answer that matters.
bool TryNextPortAfter(unsigned int error_code);

// A name for the server: in backticks, each backtick of the name doubled.
std::string QuotedName(std::string_view name);

// "USE `name`" with every backtick of the name doubled.
std::string UseStatement(const std::string& database);

}  // namespace rowvane::source

#endif  // ROWVANE_SOURCE_SOURCE_RULES_H_
