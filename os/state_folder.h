// The user's own state folder, where the clock correction, the journals of
// saves in place and the copies the store keeps for the user are kept:
// $XDG_STATE_HOME/quill-daystone, else
// ~/.local/state/quill-daystone. A folder that others could write is never
// used, and every file in it is reached through the open folder, so that a
// folder swapped under the program cannot send a write elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/file_io.h"

namespace qd {

// The state folder's path: $XDG_STATE_HOME/quill-daystone when that is an
// absolute path, else <home>/.local/state/quill-daystone with the home from
// $HOME or the password entry; "" when no home is known.
std::string StateFolderPath();

// An open state folder that has passed the ownership check.
class StateFolder {
 public:
  // Opens the folder at `path` when it is usable: a directory owned by the
  // effective user that neither its group nor others may write. With
  // `create`, a missing folder (and its missing parents) is made first, mode
  // 0700. Nothing when there is no such folder.
  static std::optional<StateFolder> Open(const std::string& path, bool create);
  // As Open; when there is a folder (or something else) at `path` that
  // cannot be used, `problem` says why in a few words ("owned by another
  // user", ...), and it is empty when nothing is there.
  static std::optional<StateFolder> Open(const std::string& path, bool create,
                                         std::string& problem);

  // The open folder's descriptor, for the *at() calls on the files in it.
  int fd() const { return fd_.get(); }
  // The path the folder was opened by.
  const std::string& path() const { return path_; }

  // The contents of the regular file `name` in the folder, at most `limit`
  // bytes; nothing when it is missing, not a regular file, longer or unreadable.
  std::optional<std::string> ReadFile(const std::string& name, size_t limit) const;

  // Makes `bytes` the contents of `name` through a new temporary file and a
  // rename, and syncs the folder; false when any step fails (the old file,
  // if any, then stays). `diskWait` runs before the folder's sync.
  bool ReplaceFile(const std::string& name, std::string_view bytes,
                   const DiskWait& diskWait = {}) const;

  // Removes `name` (a link itself, not what it names) and syncs the folder;
  // true also when there was no such file. `diskWait` runs before the sync.
  bool RemoveFile(const std::string& name, const DiskWait& diskWait = {}) const;
  // Makes the new file `name`, mode 0600, holding `bytes`, whole or not at
  // all (through a temporary file), and syncs the folder; false (errno set,
  // EEXIST when something has that name already) when any step fails.
  // `diskWait` runs before each sync.
  bool AddFile(const std::string& name, std::string_view bytes,
               const DiskWait& diskWait = {}) const;

 private:
  StateFolder(FileDescriptor fd, std::string path);

  FileDescriptor fd_;
  std::string path_;
};

}  // namespace qd
