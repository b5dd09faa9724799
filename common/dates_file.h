// The dates file: the reminder record and table, the file operations, and
// the item rules by which the file's lines are read back.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/item_rules.h"

namespace qd {

struct Reminder {
  std::string dateText;
  std::string name;
  std::string message;
  // Ordered by date text, then name, then message, byte for byte.
  auto operator<=>(const Reminder&) const = default;
};

inline constexpr int kMaxReminders = 1000;
// The longest name and message a reminder may be given.
inline constexpr std::size_t kMaxNameLength = 10;
inline constexpr std::size_t kMaxMessageLength = 70;

// The name by which the editor, qdical and the demo open the dates file
// (any spelling finds the same file: ResolveDatesName).
inline constexpr std::string_view kDatesFileName = "dates.qd";

// Slots 0-1000; the records stand in slots 1..count in file order and slot 0
// always holds empty texts.
struct ReminderTable {
  std::array<Reminder, kMaxReminders + 1> slots{};
  int count = 0;
};

// The one file a program has open. A save is whole or not at all:
// OpenForWriting checks that the file may be written, WriteLine collects the
// lines, CloseFile puts them in place of the old contents (SaveDatesFile).
// Every open first undoes a save of the file that was cut short (its
// journal, RecoverDatesFile). Only regular files are dates files, and no
// open or read waits on anything else. Every failure raises a fault.
class DatesFile {
 public:
  // A closed file whose close is registered with the console's program end.
  explicit DatesFile(Console& console);
  // A closed file for a program without a console: nothing closes it at the
  // program's end, so the owner closes it (or abandons a save) itself.
  DatesFile();
  // Closes a file open for reading; drops a save that was not closed.
  ~DatesFile();
  DatesFile(const DatesFile&) = delete;
  DatesFile& operator=(const DatesFile&) = delete;

  // Opens `name` in the current directory, the name matched without regard to case.
  void OpenForReading(std::string_view name);
  void OpenForWriting(std::string_view name);
  // Closes the open file; a file open for writing replaces the old one now
  // (closed even when that fails). Does nothing when no file is open.
  void CloseFile();
  // Drops a save in progress, leaving the old file as it was.
  void Abandon();
  // The next item by the item rules.
  std::string ReadItem();
  // Appends `text` and CR LF (texts the line format cannot hold are quoted).
  void WriteLine(std::string_view text);

  // True while a file is open for reading or writing.
  bool IsOpen() const;

 private:
  struct State;
  State* state_;
};

// The name of the file in the current directory that `name` reaches, the
// same for every spelling: `name` in lower case when that exists, else the
// first case-insensitive match in byte order, else `name` in lower case (a
// file to be created). A name with a "/" is taken as it is. Raises on an
// unreadable directory.
std::string ResolveDatesName(std::string_view name);

// The canonical load into `table` from the open file: reads records until a
// date item "END" or 1000 records. Returns true if "END" was met.
bool LoadTable(DatesFile& file, ReminderTable& table);

// The canonical save: OpenForWriting `name`, three lines a record, "END", CloseFile.
void SaveTable(DatesFile& file, const ReminderTable& table, std::string_view name);

}  // namespace qd
