// The lock on the dates file itself, which every program takes: shared to
// read the file, exclusive to save it or to put it back from a journal. A
// reader so never reads while a save is under way, whoever runs it, and two
// saves never overlap. The lock is an flock on the file opened for reading,
// so every user who may read the file may take it.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "os/file_io.h"

namespace qd {

// How long a program waits for another program's hold on the dates file
// before it gives up with fault 24 (Device timeout).
inline constexpr std::chrono::milliseconds kDatesLockWait{5000};

// The dates file open for reading and locked.
class DatesLock {
 public:
  enum class Kind { kShared, kExclusive };

  // Opens `base` in folder `dirFd` (AT_FDCWD for the current one; links
  // followed unless `noFollow`) and locks it, waiting up to kDatesLockWait.
  // A save by rename may have put a new file under the name meanwhile: the
  // name is looked at again once the lock is held, and the new file is
  // opened and locked instead. Nothing when there is no file of that name.
  // Faults (naming `where`, with the detail about `file`) when the name is
  // not a regular file, cannot be opened, or stays locked too long.
  static std::optional<DatesLock> Take(int dirFd, const std::string& base, Kind kind, bool noFollow,
                                       std::string_view where, std::string_view file);

  DatesLock(const DatesLock&) = delete;
  DatesLock& operator=(const DatesLock&) = delete;
  DatesLock(DatesLock&&) = default;
  DatesLock& operator=(DatesLock&&) = default;
  ~DatesLock() = default;

  // The locked file's descriptor and its status when it was locked.
  int fd() const { return fd_.get(); }
  const struct stat& status() const { return status_; }

  // Lets go of the lock (and closes the file) now.
  void Release() { fd_.Close(); }

 private:
  DatesLock(int fd, const struct stat& status) : fd_(fd), status_(status) {}

  FileDescriptor fd_;
  struct stat status_ {};
};

// Waits up to `wait` for lock `operation` (LOCK_SH or LOCK_EX) on `fd`;
// false (errno set) when it is still held elsewhere then, or on failure.
bool WaitForLock(int fd, int operation, std::chrono::milliseconds wait);

}  // namespace qd
