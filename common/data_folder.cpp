/*
 * Changes the working directory to one the environment names, returning text only on failure.
 */
#include "common/data_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qd {

std::optional<std::string> EnterDataFolder(std::string_view program) {
  const char* folder = std::getenv(kDataFolderVariable);
  // Unset or empty keeps the current directory and is no error.
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  if (chdir(folder) == 0) return std::nullopt;
  // Saved at once, since building the message may overwrite errno.
  const int error = errno;
  return std::string(program) + ": cannot enter " + kDataFolderVariable + " folder " + folder +
         ": " + std::strerror(error);
}

}  // namespace qd
