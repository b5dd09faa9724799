// The dates file: the reminder record and table, the file operations, and
// the item rules by which the file's lines are read back.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/reminder.h"
#include "os/file_io.h"
#include "store/item_format.h"

namespace qd {

// The name by which the editor, qdical and the demo open the dates file
// (any spelling finds the same file: ResolveDatesName).
inline constexpr std::string_view kDatesFileName = "dates.qd";

// The one file a program has open. An open for reading takes the file's
// shared lock (DatesLock), first undoes a save of it that was cut short (its
// journal, RecoverDatesFile), reads the whole file and lets go: the items are
// then read from memory, so that a program may wait for keys in the middle
// of them while another one saves. A save takes the exclusive lock, reads
// the file as it is now and writes the result whole or not at all (by
// SaveDatesFile); a reader never sees a save half done, and two saves never
// overlap. Only regular files are dates files, and no open or read waits on
// anything else. Every failure raises a fault, with the detail of its cause
// (Fault::detail).
//
// The file remembers what it loaded (LoadTable): the records, which are the
// base of the next save's merge (SaveTable), and which file they came from
// (device, inode, owner, the path with its links followed). A save writes
// only that file: one whose name now reaches another file, or reaches it
// through a link that another user may have put there, is refused.
class DatesFileCore;

class DatesFile {
 public:
  // A closed file. Nothing closes it at the program's end by itself: a
  // program on a console registers Closer() with Console::AtEnd.
  DatesFile();
  // Closes a file open for reading; drops a save that was not closed.
  ~DatesFile();
  DatesFile(const DatesFile&) = delete;
  DatesFile& operator=(const DatesFile&) = delete;

  // What closes this file at the program's end (CloseFile), for as long as
  // the file is there; afterwards it does nothing.
  std::function<void()> Closer() const;
  // Sets what runs before each step of a save or a recovery that waits for
  // the disk (DiskWait).
  void SetDiskWait(DiskWait diskWait);

  // Opens `name` in the current directory, the name matched without regard to case.
  void OpenForReading(std::string_view name);
  // Starts a save that replaces the whole file with the lines written.
  void OpenForWriting(std::string_view name);
  // Closes the open file; a file open for writing replaces the old one now
  // (closed even when that fails). Does nothing when no file is open.
  void CloseFile();
  // Drops a save in progress, leaving the old file as it was.
  void Abandon();
  // The next item by the item rules.
  std::string ReadItem();
  // The next item as ReadItem reads it, as a view of the bytes read (or of a
  // copy of the item, where it does not stand whole in them): valid until the
  // file is closed.
  std::string_view ReadItemInPlace();
  // Reads the items of the file open for reading again from its first: from
  // the bytes read when it was opened, not from the file as it is now. The
  // items read in place before stay valid.
  void ReadAgain();
  // Appends `text` and CR LF (texts the line format cannot hold are quoted).
  void WriteLine(std::string_view text);

  bool IsOpen() const;

  // Takes the dates file as loaded and empty, for a program that found none
  // there: its next save makes the file, or merges into the one that another
  // program has made meanwhile.
  void StartWithNoFile();

  // Takes the table as emptied by the user: the next SaveTable replaces the
  // file whole, as with nothing loaded, but first keeps the file's contents
  // as they are then, when they hold records (or cannot be read as a dates
  // file), as a new file dates-emptied-DATE-TIME.qd (mode 0600) in the
  // user's state folder, and says where on standard error at the program's
  // end (a file that the save may not write is not copied, its fault comes
  // first; the copy stays when the save then fails, and a later save makes
  // none of the same contents). When that copy cannot be made nothing is
  // emptied: the save keeps the file's records, with the table's after
  // them, and standard error says why (a file that cannot be read as a
  // dates file is then not saved at all, a fault).
  void StartEmptied();

 private:
  friend bool LoadTable(DatesFile& file, ReminderTable& table);
  friend void SaveTable(DatesFile& file, ReminderTable& table, std::string_view name);

  std::shared_ptr<DatesFileCore> core_;
};

// The name of the file in the current directory that `name` reaches, the
// same for every spelling: `name` in lower case when that exists, else the
// first case-insensitive match in byte order, else `name` in lower case (a
// file to be created). A name with a "/" is taken as it is. Raises on an
// unreadable directory.
std::string ResolveDatesName(std::string_view name);

// The canonical load into `table` from the open file: reads records until a
// date item "END" or 1000 records. Returns true if "END" was met, also when
// it is the item right after the 1000th record. The records become the base
// of the next save.
bool LoadTable(DatesFile& file, ReminderTable& table);

// The canonical save of the dates file `name`, three lines a record and
// "END". Under the file's exclusive lock it reads the file as it is now and
// applies to it what this program changed since its load or its last save
// (MergeReminders: what another program added meanwhile stays, what it
// removed stays removed); `table` then holds the merged records, which are
// the new base. With no other change the file is `table` exactly. With
// nothing loaded (a first run that deletes the old dates, StartEmptied, or
// no load at all) `table` replaces the file whole. A merge of more than 1000 records is
// fault 6 (Overflow) and saves nothing.
void SaveTable(DatesFile& file, ReminderTable& table, std::string_view name);

// SaveTable for a caller that keeps no table after the save.
void SaveTable(DatesFile& file, const ReminderTable& table, std::string_view name);

}  // namespace qd
