#include "os/folder_path.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qd {
namespace {

// Whether `path` names the folder open as `fd`, by device and inode.
bool NamesFolder(const std::string& path, int fd) {
  struct stat open {};
  struct stat named {};
  return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

}  // namespace

std::optional<std::string> OpenFolderPath(int fd, const std::string& name) {
  // The kernel's own name for the open folder, where /proc is mounted.
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
  if (length > 0 && path[0] == '/') {
    const std::string found(path, static_cast<size_t>(length));
    if (NamesFolder(found, fd)) return found;
  }
  if (realpath(name.c_str(), path) != nullptr && NamesFolder(path, fd)) return std::string(path);
  if (errno == 0) errno = ENOENT;
  return std::nullopt;
}

}  // namespace qd
