// The index checker itself: it passes the Jet-made reference file and finds each kind of damage
// planted in a copy of it.
#include "tests/support/index_checker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace rowvane::testing {
namespace {

std::vector<uint8_t> ReadReference() {
  std::ifstream in(std::filesystem::path(ROWVANE_REFERENCE_DIR) / "adox_jet4.mdb",
                   std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

TEST(IndexCheckerTest, JetMadeFileIsConsistent) {
  const std::string path = std::string(ROWVANE_REFERENCE_DIR) + "/adox_jet4.mdb";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "reference file not found: " << path;
  const IndexCheckReport report = CheckIndexes(path);
  EXPECT_TRUE(report.ok()) << report.Summary();
  EXPECT_EQ(report.tables, 4u);
  EXPECT_EQ(report.indexes, 7u);
  EXPECT_EQ(report.entries, 32u);  // 8 + 8 catalog entries, 16 ACE entries
}

TEST(IndexCheckerTest, FindsPlantedDamage) {
  const std::vector<uint8_t> original = ReadReference();
  if (original.empty()) GTEST_SKIP() << "reference file not found";
  constexpr size_t kPage = 4096;
  const struct {
    const char* name;
    size_t offset;
    uint8_t value;
    const char* expect;
  } cases[] = {
      // Page 8 (MSysObjects Id) entry 0 ends with data page 14 row 4; point it at row 9.
      {"entry points at the wrong row", 8 * kPage + 0x1E8, 9, "matches no row"},
      {"free space off by one", 8 * kPage + 2, 0xD9, "free space"},
      {"distinct count in the TDEF", 2 * kPage + 63 + 4, 7, "distinct-key count"},
      // MSysObjects index 1 uses map row 17 of page 6 (at 0xB26): clear page 8's bit.
      {"page missing from the usage map", 6 * kPage + 0xB26 + 5 + 1, 0x00, "usage map"},
      {"leaf names another TDEF", 9 * kPage + 4, 2, "names TDEF page"},
      {"leaf chained to a neighbour", 10 * kPage + 16, 11, "links prev"},
      // Swap two entries of page 8: entry 4 key 7F 8F 00 00 01 becomes 7F 80 ...
      {"entries out of order", 8 * kPage + 0x1E0 + 4 * 9 + 1, 0x80, "out of order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> damaged = original;
    ASSERT_NE(damaged[c.offset], c.value);
    damaged[c.offset] = c.value;
    const IndexCheckReport report = CheckIndexesInImage(damaged);
    EXPECT_NE(report.Summary().find(c.expect), std::string::npos) << report.Summary();
  }
}

}  // namespace
}  // namespace rowvane::testing
