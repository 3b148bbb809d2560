// Pure rules of the source listing.
#include "source/source_rules.h"

#include <errmsg.h>

namespace rowvane::source {

namespace {
constexpr int kScrollMargin = 20;
}  // namespace

std::string DestinationExtension(const std::string& format) {
  return format == "MS Access 2000" || format == "MS Access 2003" ? ".mdb" : ".accdb";
}

std::string BuildDestinationPath(const std::string& folder, const std::string& database,
                                 const std::string& format) {
  std::string path = folder;
  if (!path.empty() && path.back() != kPathSeparator) path += kPathSeparator;
  return path + database + DestinationExtension(format);
}

int FitListScrollExtent(int extent, int name_width, int average_char_width) {
  // The width is compared without the margin against an extent that already holds it, so a
  // slightly longer name does not always widen the list.
  const int width = name_width + average_char_width;
  return width > extent ? width + kScrollMargin : extent;
}

std::string QuotedName(std::string_view name) {
  std::string quoted = "`";
  for (char c : name) {
    quoted.push_back(c);
    if (c == '`') quoted.push_back('`');
  }
  quoted.push_back('`');
  return quoted;
}

std::string UseStatement(const std::string& database) { return "USE " + QuotedName(database); }

bool TryNextPortAfter(unsigned int error_code) {
  return error_code == CR_CONNECTION_ERROR || error_code == CR_CONN_HOST_ERROR;
}

}  // namespace rowvane::source
