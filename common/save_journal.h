// The journal of a save in place: a copy of a dates file's old contents in
// the user's state folder, kept while the file is rewritten where it stands,
// so that a save cut short by a kill or a power loss can be undone.
//
// A journal is named after the file's device and inode ("dates-D-I.journal")
// and begins with a header that names the file (device, inode, path) and
// carries the contents' length and a checksum. It appears under its name only
// once it is whole and on disk, and its writer holds a lock on it for the
// whole save: a journal that can be locked has lost its writer and is "hot",
// and the file's old contents are put back from it.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/state_folder.h"

namespace qd {

// How long an open waits for a save in place in another program to end.
inline constexpr std::chrono::milliseconds kJournalWait{3000};

// The name of the journal of the file with `st`'s device and inode.
std::string JournalName(const struct stat& st);

// A journal's bytes for the old contents `bytes` of the file `path` with `st`'s identity.
std::string JournalBytes(const struct stat& st, const std::string& path, std::string_view bytes);

// What a journal holds, read back from its bytes.
struct JournalContents {
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
  std::string bytes;  // the file's old contents
};

// Reads a journal's bytes; nothing when they are torn or damaged.
std::optional<JournalContents> ParseJournal(std::string_view journal);

// Puts the regular file at `path` back as it was before a save in place that
// did not finish, if the user's state folder holds a hot journal of it, and
// removes that journal. A journal that another program still holds is left
// alone; the call waits up to `wait` for it to go and returns false if it is
// still there then. Faults (naming `where`) when old contents that should be
// put back cannot be.
bool RecoverDatesFile(const std::string& path, std::string_view where,
                      std::chrono::milliseconds wait = kJournalWait);

// The journal of a save in place in progress, locked by this program.
class SaveJournal {
 public:
  // Waits for any other save of the file open as `fileFd` (its identity
  // `st`, at `path`) to end, putting back a hot journal of it, then keeps
  // the file's contents in a new journal in `folder`. Faults (naming
  // `where`) when that cannot be done; the file has not changed then.
  SaveJournal(const StateFolder& folder, int fileFd, const struct stat& st, const std::string& path,
              std::string_view where);
  SaveJournal(const SaveJournal&) = delete;
  SaveJournal& operator=(const SaveJournal&) = delete;
  // Lets go of the journal; one not finished stays behind for the next open.
  ~SaveJournal();

  // The file's contents when the journal was made.
  const std::string& OldBytes() const { return oldBytes_; }

  // Removes the journal, which ends the save; false (errno set) when that fails.
  bool Finish();

 private:
  const StateFolder& folder_;
  std::string name_;
  std::string oldBytes_;
  int fd_ = -1;
};

}  // namespace qd
