// The save of a dates file. The new contents replace the old by a rename of
// a new file made beside it when that keeps everything a user sees of the
// file (its owner, group, mode, links, ACLs and extended attributes; the
// folder must be writable); otherwise they are written where the file
// stands, under a journal in the user's state folder (SaveJournal) that
// undoes a save cut short. The caller holds the file's exclusive lock.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "os/file_io.h"

namespace qd {

// How a save put the new contents in place.
enum class SaveMethod {
  kRename,   // a new file beside the old one took its name
  kInPlace,  // the old file was rewritten under a journal
};

// Where a save goes.
struct SaveTarget {
  int dirFd = -1;          // the file's folder, open
  std::string folderPath;  // its path
  std::string base;        // the file's name in it
  // The file, open for reading and locked exclusively; -1 for a new file.
  int fileFd = -1;
  struct stat status {};  // the file's, when there is one
  std::string file;       // the name the user knows it by, for the details of faults
  DiskWait diskWait;      // runs before each step that waits for the disk
};

// Checks that `base` in folder `dirFd` may be saved: a regular file with a
// write permission bit that this user may write, or a new file in a folder
// this user may write. Faults (naming `where`, with the detail about `file`)
// otherwise.
void CheckDatesFileWritable(int dirFd, const std::string& base, std::string_view where,
                            std::string_view file);

// Makes `bytes` the whole contents of the dates file `target`, whose
// contents are now `oldBytes`, removing first the temporary files that dead
// saves left in its folder. Faults (naming `where`) when it cannot; the file
// then holds its old contents, byte for byte. Nothing, and nothing written,
// when a new file was to be made and another program has made one meanwhile.
// `saved` is set to the status of the file that holds the new contents.
std::optional<SaveMethod> SaveDatesFile(const SaveTarget& target, std::string_view oldBytes,
                                        std::string_view bytes, std::string_view where,
                                        struct stat& saved);

// Removes the temporary file of a save in progress, if any, so that a program
// ended by a signal leaves no partial file behind (a save in place leaves its
// journal, from which the next open puts the old contents back).
// Async-signal-safe: only an unlink of a path kept in a static buffer; meant
// for SIGTERM/SIGHUP/SIGINT handlers.
void RemovePendingSaveFile() noexcept;

}  // namespace qd
