// The engine's name comparison: pairs another engine reading the file (Java's case rules) or
// Access's name index takes as one name are one name, and names that differ in more than case
// stay apart.
#include <gtest/gtest.h>

#include <string>

#include "target/access_rules.h"

namespace rowvane::target {
namespace {

TEST(NameFold, PairsOtherEnginesTakeAsOneAreOne) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Name", "NAME", true},
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},             // tonos and final sigma
      {"Я_б", "я_Б", true},                      // Cyrillic
      {"Straße", "STRASSE", true},               // ß upper-cases to SS
      {"STRAẞE", "strasse", true},               // capital sharp s
      {"İstanbul", "istanbul", true},            // Java lower-cases İ to i
      {"\xE2\x84\xAA" "elvin", "kelvin", true},  // Kelvin sign
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},  // Deseret, beyond U+FFFF
      {"Σχέση", "Σχέσεις", false},
      {"name1", "name10", false},
      {"ab", "a b", false},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", false},  // two emoji
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(SameAccessName(c.a, c.b), c.same);
    EXPECT_EQ(SameAccessName(c.b, c.a), c.same);
  }
  EXPECT_FALSE(SameAccessName("\xFF", "\xFF"));  // not UTF-8: no name at all
}

}  // namespace
}  // namespace rowvane::target
