/*
 * Takes the flock by polling, since a blocking flock has no time limit. Take opens the name,
 * checks what it opened, has WaitForLock try for the lock, and then compares the name with the
 * locked file. A mismatch starts the whole pass again on the file now there, with one deadline
 * shared by all passes.
 */
#include "store/dates_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/faults.h"
#include "store/dates_faults.h"

namespace qd {

namespace {

constexpr std::chrono::milliseconds kLockPause{10};

}  // namespace

bool WaitForLock(int fd, int operation, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      // Set again because Take reads errno to tell a lock still held elsewhere from a flock that
      // failed.
      errno = EWOULDBLOCK;
      return false;
    }
    std::this_thread::sleep_for(kLockPause);
  }
}

std::optional<DatesLock> DatesLock::Take(int dirFd, const std::string& base, Kind kind,
                                         bool noFollow, std::string_view where,
                                         std::string_view file) {
  const int operation = kind == Kind::kShared ? LOCK_SH : LOCK_EX;
  const DatesAction action = kind == Kind::kShared ? DatesAction::kRead : DatesAction::kSave;
  const auto deadline = std::chrono::steady_clock::now() + kDatesLockWait;
  for (;;) {
    // Non-blocking, so that a FIFO of that name cannot hang the open.
    FileDescriptor fd(openat(dirFd, base.c_str(),
                             O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0)));
    if (!fd.valid()) {
      // Also reached on a later pass, when the file was removed while this program waited for its
      // lock.
      if (errno == ENOENT) return std::nullopt;
      if (errno == ELOOP && noFollow) {
        RaiseDatesFault(kPathFileAccessError, where, file,
                        "it became a symbolic link; nothing was saved");
      }
      RaiseDatesError(errno, where, file, action);
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) RaiseDatesError(errno, where, file, action);
    // Only a regular file ends: a FIFO, a device or a folder is no dates file.
    if (!S_ISREG(st.st_mode)) {
      RaiseDatesFault(kPathFileAccessError, where, file,
                      S_ISDIR(st.st_mode) ? "it is a folder, not a file" : "not a regular file");
    }
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    // What earlier passes used up is gone: 2 s spent on a file since replaced leave 3 s of the 5.
    // At zero WaitForLock still tries once, as it looks at the clock only after a try.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!WaitForLock(fd.get(), operation, std::max(left, std::chrono::milliseconds(0)))) {
      if (errno == EWOULDBLOCK) {
        RaiseDatesFault(kDeviceTimeout, where, file,
                        "another program has kept it locked for " +
                            std::to_string(kDatesLockWait.count() / 1000) +
                            " seconds; try again when it has finished");
      }
      RaiseDatesError(errno, where, file, action);
    }
    // Still the file under the name? A save by rename replaces it whole.
    struct stat named {};
    // On a mismatch, or when the name is gone, fd closes at the end of the pass and drops the lock
    // on the old file.
    if (fstatat(dirFd, base.c_str(), &named, noFollow ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
        named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
      return DatesLock(fd.Release(), st);
    }
  }
}

}  // namespace qd
