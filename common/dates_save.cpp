#include "common/dates_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/dates_file.h"
#include "common/faults.h"
#include "common/file_io.h"
#include "common/save_journal.h"
#include "common/state_folder.h"

namespace qd {

namespace {

// --- The temporary file of a save, kept where a signal handler can reach it ----

char pendingSavePath[4096 + 256];
volatile std::sig_atomic_t pendingSaveSet = 0;

// Records `path` as the temporary file to remove if the program is killed.
bool RegisterPendingSave(const std::string& path) {
  pendingSaveSet = 0;
  if (path.size() >= sizeof pendingSavePath) return false;
  std::memcpy(pendingSavePath, path.c_str(), path.size() + 1);
  pendingSaveSet = 1;
  return true;
}

// Forgets the registered temporary file.
void ClearPendingSave() {
  pendingSaveSet = 0;
}

// --- Checks -------------------------------------------------------------------

// Checks that `base` in folder `dirFd` may be saved (see CheckDatesFileWritable);
// fills `st` and returns true for an existing file, false for a new one.
bool CheckWritable(int dirFd, const std::string& base, struct stat& st, std::string_view where) {
  if (fstatat(dirFd, base.c_str(), &st, 0) != 0) {
    if (errno != ENOENT) RaiseFault(FaultForErrno(errno), where);
    if (faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) != 0)
      RaiseFault(FaultForErrno(errno), where);
    return false;
  }
  if (!S_ISREG(st.st_mode)) RaiseFault(kPathFileAccessError, where);
  // A file that nobody may write is read-only for root as well.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) RaiseFault(kPermissionDenied, where);
  if (faccessat(dirFd, base.c_str(), W_OK, AT_EACCESS) != 0) {
    RaiseFault(FaultForErrno(errno), where);
  }
  return true;
}

// Whether `base` in folder `dirFd` is a mount point (a file mounted over it),
// which no rename can replace.
bool IsMountPoint(int dirFd, const std::string& base, const struct stat& st) {
  struct stat folder {};
  if (fstat(dirFd, &folder) == 0 && folder.st_dev != st.st_dev) return true;
  struct statx attributes {};
  return statx(dirFd, base.c_str(), 0, 0, &attributes) == 0 &&
         (attributes.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (attributes.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Whether a new file under the old one's name could keep all a user sees of
// the file `base` (`st`) in folder `dirFd`, as far as can be told before one is made.
bool MayReplace(int dirFd, const std::string& base, const struct stat& st) {
  return st.st_nlink == 1 && faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) == 0 &&
         !IsMountPoint(dirFd, base, st);
}

// --- The two ways of saving ---------------------------------------------------------

// Puts `bytes` in place as `base` in folder `dirFd` (path `folderPath`) by a
// new file and a rename; `old` is the file it replaces, if any. False when
// the new file cannot be given the old one's owner, group and mode, or the
// name cannot be replaced, so that the file must be written in place instead.
bool SaveByRename(int dirFd, const std::string& folderPath, const std::string& base,
                  const struct stat* old, std::string_view bytes, std::string_view where) {
  std::string temporary;
  FileDescriptor fd(
      CreateTemporary(dirFd, base, old ? 0600 : 0666, temporary, [&](const std::string& name) {
        // Registered before it exists, so that no moment
        // passes with an unlisted temporary file.
        return RegisterPendingSave(folderPath + "/" + name);
      }));
  auto drop = [&] {
    fd.Close();
    unlinkat(dirFd, temporary.c_str(), 0);
    ClearPendingSave();
  };
  auto fail = [&](int error) {
    drop();
    RaiseFault(FaultForErrno(error), where);
  };
  if (!fd.valid()) {
    const int error = errno;
    ClearPendingSave();
    RaiseFault(FaultForErrno(error), where);
  }
  if (old != nullptr) {
    if (old->st_uid != geteuid() || old->st_gid != getegid()) {
      // Allowed for root, and for the group when the user is one of it.
      [[maybe_unused]] const int ignored = fchown(fd.get(), old->st_uid, old->st_gid);
    }
    if (fchmod(fd.get(), old->st_mode & 07777) != 0) fail(errno);
    struct stat made {};
    if (fstat(fd.get(), &made) != 0) fail(errno);
    if (made.st_uid != old->st_uid || made.st_gid != old->st_gid ||
        (made.st_mode & 07777) != (old->st_mode & 07777)) {
      drop();
      return false;
    }
  }
  if (!WriteAll(fd.get(), bytes) || !SyncFile(fd.get())) fail(errno);
  if (fd.Close() != 0) fail(errno);
  BeforeDiskWait();
  if (renameat(dirFd, temporary.c_str(), dirFd, base.c_str()) != 0) {
    // A file mounted over the name, which the checks before did not see.
    if (old != nullptr && (errno == EBUSY || errno == EXDEV)) {
      drop();
      return false;
    }
    fail(errno);
  }
  ClearPendingSave();
  // The rename is durable only once the folder itself is on disk.
  if (!SyncFolder(dirFd)) RaiseFault(FaultForErrno(errno), where);
  return true;
}

// Rewrites the file `target` where it stands with `bytes`, its old contents
// kept in a journal until the new ones are on disk. A failure puts the old
// contents back before the fault.
void SaveInPlace(const std::string& target, std::string_view bytes, std::string_view where) {
  // Without a journal an interrupted write could not be undone.
  const auto folder = StateFolder::Open(StateFolderPath(), true);
  if (!folder) RaiseFault(kPathFileAccessError, where);
  FileDescriptor fd(open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) RaiseFault(FaultForErrno(errno), where);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) RaiseFault(FaultForErrno(errno), where);
  if (!S_ISREG(st.st_mode)) RaiseFault(kPathFileAccessError, where);
  // The journal names the file by its full path, for whoever finds it.
  std::string path = target;
  if (path.front() != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) path = std::string(cwd) + "/" + path;
  }
  SaveJournal journal(*folder, fd.get(), st, path, where);

  auto undo = [&](int error) {
    const std::string& old = journal.OldBytes();
    // Put back here, or else by the next open from the journal left behind.
    if (RewriteWhole(fd.get(), old)) journal.Finish();
    RaiseFault(FaultForErrno(error), where);
  };
  // The space first: a full disk is then a fault before any byte changes.
  if (!bytes.empty()) {
    int reserved;
    while ((reserved = posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes.size()))) == EINTR) {
    }
    if (reserved != 0) undo(reserved);
  }
  if (!RewriteWhole(fd.get(), bytes)) undo(errno);
  // The save is done the moment its journal is gone.
  if (!journal.Finish()) RaiseFault(FaultForErrno(errno), where);
}

}  // namespace

void CheckDatesFileWritable(const std::string& target, std::string_view where) {
  FileDescriptor dir(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) RaiseFault(FaultForErrno(errno), where);
  struct stat st {};
  CheckWritable(dir.get(), BaseNameOf(target), st, where);
}

SaveMethod SaveDatesFile(const std::string& target, std::string_view bytes,
                         std::string_view where) {
  const std::string folderPath = FolderOf(target);
  const std::string base = BaseNameOf(target);
  FileDescriptor dir(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) RaiseFault(FaultForErrno(errno), where);
  RemoveStaleTemporaries(dir.get(), base);
  struct stat old {};
  const bool exists = CheckWritable(dir.get(), base, old, where);
  if (!exists || MayReplace(dir.get(), base, old)) {
    if (SaveByRename(dir.get(), folderPath, base, exists ? &old : nullptr, bytes, where)) {
      return SaveMethod::kRename;
    }
  }
  SaveInPlace(target, bytes, where);
  return SaveMethod::kInPlace;
}

void RemovePendingSaveFile() noexcept {
  if (pendingSaveSet != 0) {
    unlink(pendingSavePath);
    pendingSaveSet = 0;
  }
}

}  // namespace qd
