// The small file steps that the saves share: whole writes and reads, folder
// syncs, and the temporary files a save makes beside the file it replaces.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_descriptor.h"

namespace qd {

// The folder part of `path` ("." for a bare name).
std::string FolderOf(const std::string& path);

std::string BaseNameOf(const std::string& path);

// `path` as a whole path from the root: a relative one taken from the
// current folder ("./" at its front dropped); as it is when that folder is
// not known.
std::string AbsolutePathOf(const std::string& path);

// Writes all of `bytes` to `fd` at its position, waiting up to a second at a
// time for room when `fd` does not wait itself (non-blocking); false (errno
// set) on failure.
bool WriteAll(int fd, std::string_view bytes);

// What runs before each step that waits for the disk (a sync, a rename): a
// program whose output is on its way to a slower terminal sends more of it
// there, so that the screen goes on being drawn while the disk works. Empty:
// nothing runs.
using DiskWait = std::function<void()>;

// Makes `bytes` the whole contents of the file open as `fd`, written where
// it stands from its first byte, and puts it on disk; false (errno set) on failure.
bool RewriteWhole(int fd, std::string_view bytes, const DiskWait& diskWait = {});

// The bytes of `fd` from its first byte to its end; nothing (errno set) when
// a read fails or there are more than `limit`.
std::optional<std::string> ReadWhole(int fd, size_t limit);

// Puts the file open as `fd` on disk (fsync); false (errno set) on failure.
bool SyncFile(int fd, const DiskWait& diskWait = {});

// Makes the names in folder `dirFd` durable (fsync); false (errno set) on failure.
bool SyncFolder(int dirFd, const DiskWait& diskWait = {});

// The name of a temporary file of `base` made by process `pid`: ".base.pid.n.tmp".
std::string TemporaryName(std::string_view base, pid_t pid, unsigned long n);

// Creates a new temporary file of `base` in folder `dirFd` (O_EXCL, never
// through a link) with permission bits `mode`, open for writing; sets `name`
// and returns it open, or none (not valid) with errno set. `announce` hears
// each name before the file is made and may refuse it (the name is then not used).
FileDescriptor CreateTemporary(int dirFd, std::string_view base, mode_t mode, std::string& name,
                               const std::function<bool(const std::string&)>& announce = {});

// Gives temporary file `from` the name `to` in folder `dirFd` unless `to`
// exists already; false with errno set (EEXIST when it does).
bool RenameNoReplace(int dirFd, const std::string& from, const std::string& to);

// One name on the way from a path down its symbolic links: the folder that
// holds it, open, and the name in it.
struct NameOnTheWay {
  FileDescriptor folder;
  std::string base;
};

// The names that `path` (from folder `dirFd`) passes on its way down its
// symbolic links: `path`'s own first, the file's last (or the name a new
// file would take). Nothing (errno set) when a folder on the way cannot be
// opened, a link cannot be read, or the links loop.
std::optional<std::vector<NameOnTheWay>> NamesOnTheWay(int dirFd, const std::string& path);

// Makes `bytes` the whole contents of the file `path` (from folder `dirFd`,
// its links followed) through a new file beside it and a rename, so that a
// failure never leaves it cut; an existing file keeps its permission bits.
// False (errno set) on failure, the old file then as it was.
bool ReplaceFileAt(int dirFd, const std::string& path, std::string_view bytes);

// Removes from folder `dirFd` the regular temporary files of `base` whose
// process no longer runs (TemporaryName's form); everything else stays.
void RemoveStaleTemporaries(int dirFd, std::string_view base);

// Removes from folder `dirFd` the temporary files of every base that
// processes which no longer run have left: regular files named exactly as
// TemporaryName names them, whose process number kill(2) finds no process
// for. Never a link, a folder, a name of any other form, nor a file of this
// process or of one that runs. Returns how many it removed, or -1 (errno
// set) when the folder cannot be listed or one of them cannot be removed.
int RemoveDeadTemporaries(int dirFd);

}  // namespace qd
