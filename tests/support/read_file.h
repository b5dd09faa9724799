// The whole of a file as bytes, for comparing what a test wrote or a program saved.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qd::test {

// The bytes of the file at `path`, or "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace qd::test
