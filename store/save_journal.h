// The journal of a save in place: the dates file's contents before and after
// the save, in the user's state folder, kept while the file is rewritten
// where it stands, so that a save cut short by a kill or a power loss can be
// undone, and only such a save.
//
// A journal is named after the file's device and inode ("dates-D-I.journal")
// and begins with a header that names the file (device, inode, birth time,
// path) and carries the lengths of both contents and a checksum. It appears
// under its name only once it is whole and on disk, and its writer holds a
// lock on it for the whole save: a journal that can be locked has lost its
// writer. Recovery runs with the dates file locked exclusively (DatesLock).
// It looks at what the file holds now:
// - the new contents: the save completed, and the journal goes;
// - a torn mixture of the two (every byte the old one's, the new one's or 0,
//   the length between the two lengths): the old contents are put back;
// - anything else: the file was changed after the save died (by hand, by a
//   save through another state folder, or it is another file on the same
//   inode), so it stays as it is, and the journal is set aside under a name
//   that says so, with a line on standard error at the program's end.
// A save by rename gives the file a new inode, and so the journal of a save
// before it another name than the file's: recovery also looks for journals
// whose header names the file's path (its folder and name), and sets those
// aside in the same way, since their file is no longer there to undo.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/file_io.h"
#include "os/state_folder.h"

namespace qd {

// How long a recovery or a save waits for a journal that a live save holds.
inline constexpr std::chrono::milliseconds kJournalWait{3000};

// The name of the journal of the file with `st`'s device and inode.
std::string JournalName(const struct stat& st);

// The birth time of the file open as `fd` in nanoseconds, 0 when the file
// system keeps none: it tells a new file apart from one that had its inode.
std::uint64_t BirthOf(int fd);

// A journal's bytes: the file `path` with `st`'s identity and birth time
// `birth` held `oldBytes` and a save is writing `newBytes` over them.
std::string JournalBytes(const struct stat& st, std::uint64_t birth, const std::string& path,
                         std::string_view oldBytes, std::string_view newBytes);

// What a journal holds, read back from its bytes.
struct JournalContents {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t birth = 0;  // 0: not known
  std::string path;
  std::string bytes;  // the file's old contents
  // The contents the save was writing; not known for a journal of the
  // first form, which held the old contents alone.
  std::optional<std::string> newBytes;
};

// Reads a journal's bytes; nothing when they are torn or damaged.
std::optional<JournalContents> ParseJournal(std::string_view journal);

// The size a journal says it has, from its first bytes; nothing when they
// are no journal's header.
std::optional<size_t> JournalSize(std::string_view start);

// Whether `now` may be what a save from `oldBytes` to `newBytes`, cut short,
// left in the file: each byte the old one's, the new one's or 0, and the
// length from the shorter of the two lengths to the longer.
bool IsTornMixture(std::string_view now, std::string_view oldBytes, std::string_view newBytes);

// What a recovery found.
enum class Recovery {
  kNone,       // no journal of the file
  kCompleted,  // the save had completed: its journal was removed
  kPutBack,    // the old contents were put back, the journal removed
  kSetAside,   // the file had changed since: it stays, the journal was set aside
};

// Whether the user's state folder holds anything under the journal name of
// the file with `st`'s identity, or a journal of another file that the name
// `path` (links followed) stood for. Faults (naming `where`, with the detail
// about `file`) when the state folder exists but cannot be used.
bool JournalPresent(const struct stat& st, const std::string& path, std::string_view where,
                    std::string_view file);

// Undoes a save in place of the dates file open as `fd` (identity `st`,
// links followed to `path`) that was cut short, as the header says; the
// caller holds the file's exclusive lock. Removes the journal temporaries of
// dead saves, sets aside anything under the journal's name that is no
// journal, and sets aside the whole journals of files that `path` named
// before this one (none that a live save holds). Faults (naming `where`, with the detail about
// `file`) when the state folder exists but cannot be used, when a live save still holds the journal
// after `wait`, or when old contents cannot be put back. `diskWait` runs before each step that
// waits for the disk.
Recovery RecoverDatesFile(int fd, const struct stat& st, const std::string& path,
                          std::string_view where, std::string_view file,
                          std::chrono::milliseconds wait = kJournalWait,
                          const DiskWait& diskWait = {});

// The journal of a save in place in progress, locked by this program.
class SaveJournal {
 public:
  // Keeps `oldBytes`, the contents of the file open as `fileFd` (its
  // identity `st`, at `path`), and `newBytes`, the save's, in a new journal
  // in `folder`; the caller holds the file's exclusive lock and has run the
  // recovery. Faults (naming `where`, with the detail about `file`) when
  // that cannot be done; the file has not changed then. `diskWait` runs
  // before each step of the journal that waits for the disk.
  SaveJournal(const StateFolder& folder, int fileFd, const struct stat& st, const std::string& path,
              std::string oldBytes, std::string_view newBytes, std::string_view where,
              std::string_view file, DiskWait diskWait = {});
  SaveJournal(const SaveJournal&) = delete;
  SaveJournal& operator=(const SaveJournal&) = delete;
  // Letting go of the journal leaves one not finished behind for the next open.
  ~SaveJournal() = default;

  // The file's contents when the journal was made.
  const std::string& OldBytes() const { return oldBytes_; }

  // Removes the journal, which ends the save; false (errno set) when that fails.
  bool Finish();

 private:
  const StateFolder& folder_;
  std::string name_;
  std::string oldBytes_;
  DiskWait diskWait_;
  FileDescriptor fd_;  // the journal, open and locked
};

}  // namespace qd
