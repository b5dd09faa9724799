// The save of a dates file. The new contents replace the old by a rename of
// a new file made beside it when that keeps everything a user sees of the
// file (its owner, group, mode and links; the folder must be writable);
// otherwise they are written where the file stands, under a journal in the
// user's state folder (SaveJournal) that undoes a save cut short.
#pragma once

#include <string>
#include <string_view>

namespace qd {

// How a save put the new contents in place.
enum class SaveMethod {
  kRename,   // a new file beside the old one took its name
  kInPlace,  // the old file was rewritten under a journal
};

// Checks that the dates file `target` (its links followed) may be saved: a
// regular file with a write permission bit that this user may write, or a
// new file in a folder this user may write. Faults (naming `where`) otherwise.
void CheckDatesFileWritable(const std::string& target, std::string_view where);

// Makes `bytes` the whole contents of the dates file `target` (its links
// followed), removing first the temporary files that dead saves left in its
// folder. Faults (naming `where`) when it cannot; the file then holds its
// old contents, byte for byte.
SaveMethod SaveDatesFile(const std::string& target, std::string_view bytes, std::string_view where);

// Removes the temporary file of a save in progress, if any, so that a program
// ended by a signal leaves no partial file behind (a save in place leaves its
// journal, from which the next open puts the old contents back).
// Async-signal-safe: only an unlink of a path kept in a static buffer; meant
// for SIGTERM/SIGHUP/SIGINT handlers.
void RemovePendingSaveFile() noexcept;

}  // namespace qd
