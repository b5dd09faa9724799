#include "store/dates_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/faults.h"
#include "os/file_attributes.h"
#include "os/file_io.h"
#include "os/state_folder.h"
#include "store/dates_faults.h"
#include "store/save_journal.h"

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

// Checks that the existing file `base` (`st`) in folder `dirFd` may be saved
// (see CheckDatesFileWritable).
void CheckExisting(int dirFd, const std::string& base, const struct stat& st,
                   std::string_view where, std::string_view file) {
  if (!S_ISREG(st.st_mode))
    RaiseDatesFault(kPathFileAccessError, where, file, "not a regular file");
  // A file that nobody may write is read-only for root as well.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    RaiseDatesFault(kPermissionDenied, where, file, "the file is read-only; nothing was saved");
  }
  if (faccessat(dirFd, base.c_str(), W_OK, AT_EACCESS) != 0) {
    RaiseDatesError(errno, where, file, DatesAction::kSave);
  }
}

// Checks that a new file may be made in folder `dirFd`.
void CheckNew(int dirFd, std::string_view where, std::string_view file) {
  if (faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    RaiseDatesError(errno, where, file, DatesAction::kSave);
  }
}

// Whether `base` in folder `dirFd` is a mount point (a file mounted over it),
// which no rename can replace.
bool IsMountPoint(int dirFd, const std::string& base, const struct stat& st) {
  struct stat folder {};
  if (fstat(dirFd, &folder) == 0 && folder.st_dev != st.st_dev) return true;
  struct statx attributes {};
  return statx(dirFd, base.c_str(), AT_SYMLINK_NOFOLLOW, 0, &attributes) == 0 &&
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

// The outcome of a save by rename.
enum class Renamed { kDone, kCannot, kTaken };

// Puts `bytes` in place as the target's file by a new file and a rename.
// kCannot when the new file cannot be given the old one's owner, group, mode
// and extended attributes, or the name cannot be replaced, so that the file
// must be written in place instead; kTaken when there was no file and
// another program has made one meanwhile (nothing written).
Renamed SaveByRename(const SaveTarget& target, std::string_view bytes, std::string_view where,
                     struct stat& saved) {
  const int dirFd = target.dirFd;
  const struct stat* old = target.fileFd >= 0 ? &target.status : nullptr;
  std::string temporary;
  FileDescriptor fd(CreateTemporary(dirFd, target.base, old ? 0600 : 0666, temporary,
                                    [&](const std::string& name) {
                                      // Registered before it exists, so that no moment
                                      // passes with an unlisted temporary file.
                                      return RegisterPendingSave(target.folderPath + "/" + name);
                                    }));
  auto drop = [&] {
    fd.Close();
    unlinkat(dirFd, temporary.c_str(), 0);
    ClearPendingSave();
  };
  auto fail = [&](int error) {
    drop();
    RaiseDatesError(error, where, target.file, DatesAction::kSave);
  };
  if (!fd.valid()) {
    const int error = errno;
    ClearPendingSave();
    RaiseDatesError(error, where, target.file, DatesAction::kSave);
  }
  if (old != nullptr) {
    if (old->st_uid != geteuid() || old->st_gid != getegid()) {
      // Allowed for root, and for the group when the user is one of it.
      [[maybe_unused]] const int ignored = fchown(fd.get(), old->st_uid, old->st_gid);
    }
    if (fchmod(fd.get(), old->st_mode & 07777) != 0) fail(errno);
    // After the mode: an ACL sets the group bits of the mode itself.
    if (!CopyExtendedAttributes(target.fileFd, fd.get())) {
      drop();
      return Renamed::kCannot;
    }
    struct stat made {};
    if (fstat(fd.get(), &made) != 0) fail(errno);
    if (made.st_uid != old->st_uid || made.st_gid != old->st_gid ||
        (made.st_mode & 07777) != (old->st_mode & 07777)) {
      drop();
      return Renamed::kCannot;
    }
  }
  if (!WriteAll(fd.get(), bytes) || !SyncFile(fd.get(), target.diskWait)) fail(errno);
  if (fstat(fd.get(), &saved) != 0) fail(errno);
  if (fd.Close() != 0) fail(errno);
  if (target.diskWait) target.diskWait();
  if (old == nullptr) {
    // A new file never replaces one that another program made meanwhile.
    if (!RenameNoReplace(dirFd, temporary, target.base)) {
      if (errno != EEXIST) fail(errno);
      drop();
      return Renamed::kTaken;
    }
  } else if (renameat(dirFd, temporary.c_str(), dirFd, target.base.c_str()) != 0) {
    // A file mounted over the name, which the checks before did not see.
    if (errno == EBUSY || errno == EXDEV) {
      drop();
      return Renamed::kCannot;
    }
    fail(errno);
  }
  ClearPendingSave();
  // The rename is durable only once the folder itself is on disk.
  if (!SyncFolder(dirFd, target.diskWait)) {
    RaiseDatesError(errno, where, target.file, DatesAction::kSave);
  }
  return Renamed::kDone;
}

// Rewrites the target's file where it stands with `bytes`, its contents
// `oldBytes` kept in a journal until the new ones are on disk. A failure puts
// the old contents back before the fault.
void SaveInPlace(const SaveTarget& target, std::string_view oldBytes, std::string_view bytes,
                 std::string_view where) {
  std::string problem;
  const std::string statePath = StateFolderPath();
  // Without a journal an interrupted write could not be undone.
  const auto folder = StateFolder::Open(statePath, true, problem);
  if (!folder) {
    RaiseDatesFault(kPathFileAccessError, where, target.file,
                    "it can only be saved in place, under a journal, and the state folder " +
                        (statePath.empty() ? std::string("is not known (no home folder)")
                                           : statePath + " cannot be used" +
                                                 (problem.empty() ? "" : " (" + problem + ")")) +
                        "; nothing was saved");
  }
  FileDescriptor fd(
      openat(target.dirFd, target.base.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) RaiseDatesError(errno, where, target.file, DatesAction::kSave);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) RaiseDatesError(errno, where, target.file, DatesAction::kSave);
  if (st.st_dev != target.status.st_dev || st.st_ino != target.status.st_ino) {
    RaiseDatesFault(kPathFileAccessError, where, target.file,
                    "it was replaced while it was being saved; nothing was saved");
  }
  // The journal names the file by its full path, for whoever finds it.
  const std::string path = AbsolutePathOf(target.folderPath + "/" + target.base);
  SaveJournal journal(*folder, fd.get(), st, path, std::string(oldBytes), bytes, where, target.file,
                      target.diskWait);

  auto undo = [&](int error) {
    const std::string& old = journal.OldBytes();
    // Put back here, or else by the next open from the journal left behind.
    if (RewriteWhole(fd.get(), old, target.diskWait)) journal.Finish();
    RaiseDatesError(error, where, target.file, DatesAction::kSave);
  };
  // The space first: a full disk is then a fault before any byte changes.
  if (!bytes.empty()) {
    int reserved;
    while ((reserved = posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes.size()))) == EINTR) {
    }
    if (reserved != 0) undo(reserved);
  }
  if (!RewriteWhole(fd.get(), bytes, target.diskWait)) undo(errno);
  // The save is done the moment its journal is gone.
  if (!journal.Finish()) RaiseDatesError(errno, where, target.file, DatesAction::kSave);
}

}  // namespace

void CheckDatesFileWritable(int dirFd, const std::string& base, std::string_view where,
                            std::string_view file) {
  struct stat st {};
  if (fstatat(dirFd, base.c_str(), &st, 0) != 0) {
    if (errno != ENOENT) RaiseDatesError(errno, where, file, DatesAction::kSave);
    CheckNew(dirFd, where, file);
    return;
  }
  CheckExisting(dirFd, base, st, where, file);
}

std::optional<SaveMethod> SaveDatesFile(const SaveTarget& target, std::string_view oldBytes,
                                        std::string_view bytes, std::string_view where,
                                        struct stat& saved) {
  RemoveStaleTemporaries(target.dirFd, target.base);
  const bool exists = target.fileFd >= 0;
  if (exists) {
    CheckExisting(target.dirFd, target.base, target.status, where, target.file);
  } else {
    CheckNew(target.dirFd, where, target.file);
  }
  if (!exists || MayReplace(target.dirFd, target.base, target.status)) {
    switch (SaveByRename(target, bytes, where, saved)) {
      case Renamed::kDone:
        return SaveMethod::kRename;
      case Renamed::kTaken:
        return std::nullopt;
      case Renamed::kCannot:
        break;
    }
  }
  SaveInPlace(target, oldBytes, bytes, where);
  saved = target.status;
  return SaveMethod::kInPlace;
}

void RemovePendingSaveFile() noexcept {
  if (pendingSaveSet != 0) {
    unlink(pendingSavePath);
    pendingSaveSet = 0;
  }
}

}  // namespace qd
