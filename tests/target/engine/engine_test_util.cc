// Scratch folders and whole-file reads for the engine tests.
#include "tests/target/engine/engine_test_util.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace rowvane::target::testing {

// Ties a uniquely named folder to an object's lifetime, and carries whole files between disk and
// byte vectors so tests can alter bytes.
ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rowvane-engine-XXXXXX").string();
  // mkdtemp overwrites the X's in pattern itself, so the real name exists only after this call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Passing an error_code keeps a filesystem error during cleanup from throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that did not open gives an empty vector, not an error.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Opening truncates, so no old tail outlives a shorter write.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace rowvane::target::testing
