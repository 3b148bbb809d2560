// Helpers shared by the engine tests: scratch folders and reading a whole file.
#ifndef ROWVANE_TESTS_TARGET_ENGINE_ENGINE_TEST_UTIL_H_
#define ROWVANE_TESTS_TARGET_ENGINE_ENGINE_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace rowvane::target::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace rowvane::target::testing

#endif  // ROWVANE_TESTS_TARGET_ENGINE_ENGINE_TEST_UTIL_H_
