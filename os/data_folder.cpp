#include "os/data_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qd {

std::optional<std::string> EnterDataFolder(std::string_view program) {
  const char* folder = std::getenv(kDataFolderVariable);
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  if (chdir(folder) != 0) {
    const int error = errno;
    return std::string(program) + ": cannot enter " + kDataFolderVariable + " folder " + folder +
           ": " + std::strerror(error);
  }
  // A relative name would lead the programs started from here (the editor
  // that "*" starts) to a folder inside this one: they get the whole path.
  if (folder[0] != '/') {
    const std::unique_ptr<char, decltype(&std::free)> here(getcwd(nullptr, 0), &std::free);
    if (here) setenv(kDataFolderVariable, here.get(), 1);
  }
  return std::nullopt;
}

}  // namespace qd
