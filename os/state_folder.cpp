/*
 * Finds the user's state folder, opens it, and reads, replaces, adds or removes files in it.
 * Opening checks the owner and the permission bits on the descriptor itself, and the file methods
 * then pass that same descriptor to the *at() calls, so the path is not looked up again. New
 * contents go to a temporary file first and take their final name only once written, synced and
 * closed.
 */
#include "os/state_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "os/file_io.h"

namespace qd {

namespace {

constexpr char kStateSubfolder[] = "quill-daystone";

// Creates `path` and any missing parents with mode 0700, as mkdir -p does;
// parents that exist are left as they are.
void MakeFolders(const std::string& path) {
  // Each prefix that ends before a slash or at the end of the path is made in turn, parents first:
  // "/a/b" gives "/a", then "/a/b". Starting at 1 keeps the leading slash from giving an empty
  // prefix.
  for (size_t end = 1; end <= path.size(); ++end) {
    if (end != path.size() && path[end] != '/') continue;
    if (mkdir(path.substr(0, end).c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

std::string StateFolderPath() {
  // XDG asks that relative values be ignored.
  const char* state = std::getenv("XDG_STATE_HOME");
  // An empty value fails this test too, as its first character is the terminator.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/" + kStateSubfolder;
  const char* home = std::getenv("HOME");
  std::string base = home != nullptr ? home : "";
  // An unset and an empty HOME both lead here, to the password entry of the real user.
  if (base.empty()) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
      base = found->pw_dir;
    }
  }
  if (base.empty()) return "";
  return base + "/.local/state/" + kStateSubfolder;
}

std::optional<StateFolder> StateFolder::Open(const std::string& path, bool create) {
  std::string problem;
  return Open(path, create, problem);
}

std::optional<StateFolder> StateFolder::Open(const std::string& path, bool create,
                                             std::string& problem) {
  // Cleared first, because the checks below take an empty problem as a pass.
  problem.clear();
  if (path.empty()) return std::nullopt;
  if (create) MakeFolders(path);
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    // A folder that this user cannot even reach (its parent is closed to
    // it) cannot hold anything of this user's: it counts as none.
    struct stat st {};
    // A plain file at the path opens with ENOTDIR but stat finds it, so it is reported; a closed
    // parent fails both calls with EACCES and is not.
    if (error != ENOENT && (stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != EACCES))) {
      problem = std::strerror(error);
    }
    return std::nullopt;
  }
  struct stat st {};
  // Checked on the folder actually opened, so that no later swap of the path matters.
  if (fstat(fd.get(), &st) != 0) {
    problem = std::strerror(errno);
  } else if (st.st_uid != geteuid()) {
    problem = "owned by another user";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    // Mode 0755 passes, while 0775 is refused for its group write bit.
    problem = "others may write it";
  }
  if (!problem.empty()) return std::nullopt;
  return StateFolder(std::move(fd), path);
}

StateFolder::StateFolder(FileDescriptor fd, std::string path)
    : fd_(std::move(fd)), path_(std::move(path)) {}

std::optional<std::string> StateFolder::ReadFile(const std::string& name, size_t limit) const {
  // Non-blocking, so that a FIFO put there cannot hang the open.
  FileDescriptor fd(
      openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  // A FIFO or device that opened is turned away here, before any read.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return ReadWhole(fd.get(), limit);
}

bool StateFolder::ReplaceFile(const std::string& name, std::string_view bytes,
                              const DiskWait& diskWait) const {
  RemoveStaleTemporaries(fd_.get(), name);
  std::string temporary;
  FileDescriptor fd = CreateTemporary(fd_.get(), name, 0600, temporary);
  if (!fd.valid()) return false;
  // Synced before the rename, so that a crash cannot leave the name on contents that never reached
  // the disk.
  bool ok = WriteAll(fd.get(), bytes) && fsync(fd.get()) == 0;
  // Close stands first so that it runs even after a failed write, and its own failure counts.
  ok = fd.Close() == 0 && ok;
  if (ok) ok = renameat(fd_.get(), temporary.c_str(), fd_.get(), name.c_str()) == 0;
  if (!ok) {
    unlinkat(fd_.get(), temporary.c_str(), 0);
    return false;
  }
  return SyncFolder(fd_.get(), diskWait);
}

bool StateFolder::RemoveFile(const std::string& name, const DiskWait& diskWait) const {
  // A missing file is already the wanted result, and with no name changed there is nothing to
  // sync.
  if (unlinkat(fd_.get(), name.c_str(), 0) != 0) return errno == ENOENT;
  return SyncFolder(fd_.get(), diskWait);
}

bool StateFolder::AddFile(const std::string& name, std::string_view bytes,
                          const DiskWait& diskWait) const {
  RemoveStaleTemporaries(fd_.get(), name);
  std::string temporary;
  FileDescriptor fd = CreateTemporary(fd_.get(), name, 0600, temporary);
  if (!fd.valid()) return false;
  bool ok = WriteAll(fd.get(), bytes) && SyncFile(fd.get(), diskWait);
  ok = fd.Close() == 0 && ok;
  if (ok) ok = RenameNoReplace(fd_.get(), temporary, name);
  if (!ok) {
    // Kept across the clean-up, whose unlinkat may change errno, so that the caller still sees
    // EEXIST.
    const int error = errno;
    unlinkat(fd_.get(), temporary.c_str(), 0);
    errno = error;
    return false;
  }
  return SyncFolder(fd_.get(), diskWait);
}

}  // namespace qd
