// Proves the readers harness works before any engine test relies on it: every reader opens an
// empty database made by Windows and finds no user tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/readers.h"

namespace rowvane::testing {
namespace {

TEST(ReadersHarness, ReadsDatabaseMadeByWindows) {
  std::string why;
  if (!ReadersAvailable(&why)) GTEST_SKIP() << why;
  const std::string path = std::string(ROWVANE_REFERENCE_DIR) + "/adox_jet4.mdb";
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "no reference file at " << path;
  EXPECT_EQ(CheckWithReaders(path, {}), std::vector<std::string>{});
  nlohmann::json dump = MdbReaderDump(path);
  ASSERT_FALSE(dump.contains("error")) << dump.dump();
  EXPECT_TRUE(dump["tables"].empty());
}

TEST(ReadersHarness, ReportsAFileThatIsNotADatabase) {
  std::string why;
  if (!ReadersAvailable(&why)) GTEST_SKIP() << why;
  char path[] = "/tmp/rowvane-not-mdb-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "hello", 5), 5);
  close(fd);
  EXPECT_FALSE(CheckWithReaders(path, {}).empty());
  unlink(path);
}

}  // namespace
}  // namespace rowvane::testing
