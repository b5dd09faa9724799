#include "os/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "core/characters.h"

namespace qd {

namespace {

constexpr int kCreateAttempts = 100;
// How long a write waits for room on a descriptor that does not wait itself.
constexpr int kRoomWaitMs = 1000;

// What a temporary file's name (TemporaryName's form) tells: the file it
// stands beside and the process that made it.
struct TemporaryParts {
  std::string_view base;
  pid_t pid = 0;
};

// Whether `text` is a number as TemporaryName writes one: digits, and no
// leading zero but in "0" itself.
bool IsNumberText(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  for (const char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// The parts of `name` when it is exactly ".base.pid.n.tmp" with a base, and
// a process number above 0; nothing for any other name.
std::optional<TemporaryParts> TemporaryPartsOf(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() <= 1 + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  // "base.pid.n", read from its end: the base may hold dots of its own.
  std::string_view rest = name.substr(1, name.size() - 1 - kSuffix.size());
  const size_t countDot = rest.rfind('.');
  if (countDot == std::string_view::npos || !IsNumberText(rest.substr(countDot + 1))) {
    return std::nullopt;
  }
  rest = rest.substr(0, countDot);
  const size_t pidDot = rest.rfind('.');
  if (pidDot == std::string_view::npos || pidDot == 0) return std::nullopt;
  const std::string_view pidText = rest.substr(pidDot + 1);
  constexpr size_t kMaxPidDigits = 10;
  if (!IsNumberText(pidText) || pidText.size() > kMaxPidDigits) return std::nullopt;
  long long pid = 0;
  for (const char c : pidText) pid = pid * 10 + (c - '0');
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return TemporaryParts{rest.substr(0, pidDot), static_cast<pid_t>(pid)};
}

// Removes from folder `dirFd` the regular temporary files whose base
// `wanted` takes and whose process no longer runs; the count removed, or -1
// (errno set) when the folder cannot be listed or one of them cannot be
// removed (the others are still removed).
int RemoveTemporariesOfDead(int dirFd, const std::function<bool(std::string_view)>& wanted) {
  FileDescriptor listFd(openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listFd.valid()) return -1;
  const DirectoryStream dir(fdopendir(listFd.get()));
  if (!dir) return -1;
  // The stream owns the descriptor now, and closes it.
  (void)listFd.Release();
  // The names first, so that the removals do not change the listing under way.
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const std::optional<TemporaryParts> parts = TemporaryPartsOf(entry->d_name);
    if (parts && wanted(parts->base)) names.emplace_back(entry->d_name);
  }
  if (errno != 0) return -1;
  const pid_t self = getpid();
  int removed = 0;
  int error = 0;
  for (const std::string& name : names) {
    const pid_t pid = TemporaryPartsOf(name)->pid;
    // A process that runs, ours or another user's (EPERM), keeps its files.
    if (pid == self || kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    if (unlinkat(dirFd, name.c_str(), 0) == 0) {
      ++removed;
    } else if (errno != ENOENT && error == 0) {
      // Gone meanwhile is as good as removed; anything else is kept to tell.
      error = errno;
    }
  }
  if (error != 0) {
    errno = error;
    return -1;
  }
  return removed;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // The root needs its own case, since the part before the slash in "/dates" is empty.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string AbsolutePathOf(const std::string& path) {
  if (path.starts_with('/')) return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + (path.starts_with("./") ? path.substr(2) : path);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Another program made the descriptor non-blocking: wait a while for room.
      pollfd room{fd, POLLOUT, 0};
      if (poll(&room, 1, kRoomWaitMs) <= 0) {
        // poll sets no errno when it times out, so one is set here for the caller.
        errno = EAGAIN;
        return false;
      }
      continue;
    }
    if (put < 0) return false;
    // Without this a write that takes nothing would repeat forever.
    if (put == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

bool RewriteWhole(int fd, std::string_view bytes, const DiskWait& diskWait) {
  const auto length = static_cast<off_t>(bytes.size());
  for (off_t offset = 0; !bytes.empty();) {
    const ssize_t put = pwrite(fd, bytes.data(), bytes.size(), offset);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
    offset += put;
  }
  // The cut comes after the writing: 10 new bytes over 25 old ones leave 15 stale bytes at the end
  // until then.
  return ftruncate(fd, length) == 0 && SyncFile(fd, diskWait);
}

std::optional<std::string> ReadWhole(int fd, size_t limit) {
  // Room for the file as it stands and one byte more, so that it comes in one
  // read and its end with the next; what says no size, or grows meanwhile, is
  // read on in blocks.
  constexpr size_t kBlock = size_t{64} * 1024;
  size_t room = kBlock;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    room = std::min(static_cast<size_t>(st.st_size), limit);
    if (room < std::numeric_limits<size_t>::max()) ++room;
  }
  std::string bytes;
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(used + (used == 0 ? room : kBlock));
    const ssize_t got =
        pread(fd, bytes.data() + used, bytes.size() - used, static_cast<off_t>(used));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    if (static_cast<size_t>(got) > limit - used) {
      errno = EFBIG;
      return std::nullopt;
    }
    used += static_cast<size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

bool SyncFile(int fd, const DiskWait& diskWait) {
  if (diskWait) diskWait();
  return fsync(fd) == 0 || errno == EINVAL;
}

bool SyncFolder(int dirFd, const DiskWait& diskWait) {
  if (diskWait) diskWait();
  // Some file systems cannot sync a folder; there is nothing more to do there.
  return fsync(dirFd) == 0 || errno == EINVAL;
}

std::string TemporaryName(std::string_view base, pid_t pid, unsigned long n) {
  return "." + std::string(base) + "." + std::to_string(pid) + "." + std::to_string(n) + ".tmp";
}

FileDescriptor CreateTemporary(int dirFd, std::string_view base, mode_t mode, std::string& name,
                               const std::function<bool(const std::string&)>& announce) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    name = TemporaryName(base, getpid(), random() % 1000000);
    if (announce && !announce(name)) {
      errno = ENAMETOOLONG;
      return FileDescriptor();
    }
    FileDescriptor fd(
        openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    // Only a name already taken is worth another try; any other error would meet the next name as
    // well.
    if (fd.valid() || errno != EEXIST) return fd;
  }
  return FileDescriptor();
}

bool RenameNoReplace(int dirFd, const std::string& from, const std::string& to) {
  if (renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two mean that the flag or the call is not supported; other errors, EEXIST among them,
  // are the answer itself.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a new link fails the same way when `to` exists.
  if (linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) return false;
  // The file already has its new name, so a failure here leaves only a second link and does not
  // change the result.
  unlinkat(dirFd, from.c_str(), 0);
  return true;
}

void RemoveStaleTemporaries(int dirFd, std::string_view base) {
  // What cannot be removed now is tried again at the next save.
  (void)RemoveTemporariesOfDead(dirFd, [base](std::string_view of) { return of == base; });
}

int RemoveDeadTemporaries(int dirFd) {
  return RemoveTemporariesOfDead(dirFd, [](std::string_view) { return true; });
}

std::optional<std::vector<NameOnTheWay>> NamesOnTheWay(int dirFd, const std::string& path) {
  constexpr int kMaxLinks = 40;
  std::vector<NameOnTheWay> names;
  // Down the links to the file itself, each from the folder of the one before.
  FileDescriptor dir(openat(dirFd, FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string base = BaseNameOf(path);
  for (;;) {
    if (!dir.valid()) return std::nullopt;
    struct stat st {};
    bool isLink = false;
    if (fstatat(dir.get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      isLink = S_ISLNK(st.st_mode);
    } else if (errno != ENOENT) {
      return std::nullopt;
    }
    char target[4096];
    ssize_t got = 0;
    if (isLink) {
      if (names.size() == kMaxLinks) {
        errno = ELOOP;
        return std::nullopt;
      }
      got = readlinkat(dir.get(), base.c_str(), target, sizeof target);
      if (got <= 0 || static_cast<size_t>(got) >= sizeof target) {
        if (got >= 0) errno = ENAMETOOLONG;
        return std::nullopt;
      }
    }
    const int folder = dir.get();
    names.push_back({std::move(dir), std::move(base)});
    if (!isLink) return names;
    const std::string next(target, static_cast<size_t>(got));
    dir = FileDescriptor(openat(next.front() == '/' ? AT_FDCWD : folder, FolderOf(next).c_str(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    base = BaseNameOf(next);
  }
}

bool ReplaceFileAt(int dirFd, const std::string& path, std::string_view bytes) {
  auto names = NamesOnTheWay(dirFd, path);
  if (!names) return false;
  const FileDescriptor dir = std::move(names->back().folder);
  const std::string base = std::move(names->back().base);
  struct stat st {};
  const bool exists = fstatat(dir.get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return false;
  RemoveStaleTemporaries(dir.get(), base);
  std::string temporary;
  FileDescriptor fd = CreateTemporary(dir.get(), base, 0666, temporary);
  if (!fd.valid()) return false;
  bool ok = (!exists || fchmod(fd.get(), st.st_mode & 07777) == 0) && WriteAll(fd.get(), bytes) &&
            SyncFile(fd.get());
  ok = fd.Close() == 0 && ok;
  ok = ok && renameat(dir.get(), temporary.c_str(), dir.get(), base.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    unlinkat(dir.get(), temporary.c_str(), 0);
    errno = error;
    return false;
  }
  return SyncFolder(dir.get());
}

}  // namespace qd
