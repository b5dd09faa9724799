/*
 * Cuts the program's name off the path that /proc/self/exe links to.
 */
#include "os/program_folder.h"

#include <unistd.h>

#include <vector>

namespace qd {

std::string ProgramDirectory() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink does not report a cut path, so a full buffer counts as unknown.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return "";
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace qd
