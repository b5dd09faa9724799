// Writing the items of a calendar folder as the vdir rules say: a new item
// through a temporary file in the folder and a rename that never replaces
// another item; a change or a deletion only of an item that still holds the
// bytes this sync read. Every call goes through the folder opened once, on
// names without a "/", and never through a link.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/reminder.h"
#include "icalendar/reminder_alarm.h"
#include "sync/sync_folder.h"
#include "sync/sync_record.h"

namespace qd {

// Why the folder cannot be written, in one line.
class FolderWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `text` (an item's calendar) with the occurrences `keys` (OccurrenceKey)
// left out: an EXDATE for each in the series' own event, and the events of
// their own that stood for them taken out. The series' event so becomes a
// new revision of itself: its SEQUENCE one higher (1 where it had none),
// its LAST-MODIFIED and DTSTAMP `stamp` (in UTC). Every other byte stays as
// it was, and the new lines end as the item's own do. Nothing when the text
// has no event to change.
std::optional<std::string> WithoutOccurrences(std::string_view text,
                                              const std::vector<std::string>& keys,
                                              std::time_t stamp);

// `text` (an item's calendar of one to-do that does not recur) with the
// to-do done as of `stamp`: STATUS:COMPLETED, COMPLETED at `stamp` in UTC,
// PERCENT-COMPLETE:100, and the marks of a new revision (SEQUENCE one up,
// LAST-MODIFIED and DTSTAMP); every other byte as it was. Nothing for any
// other item.
std::optional<std::string> AsCompleted(std::string_view text, std::time_t stamp);

// The file name of the item of UID `uid`: the UID with every character but
// letters, digits and "-_.@+" made "_", then ".ics".
std::string ItemFileName(std::string_view uid);

class ItemWriter {
 public:
  // Writes in the folder open as `dirFd` at the moment `stamp`, which the
  // items it changes carry.
  ItemWriter(int dirFd, std::time_t stamp) : dirFd_(dirFd), stamp_(stamp) {}

  // Writes `reminder` as a new item, an event with a new UID that alerts as
  // `alarm` says (none: it does not); returns its entry for the record.
  // Raises FolderWriteError when it cannot.
  RecordedItem Create(const Reminder& reminder, std::time_t stamp,
                      const std::optional<ReminderAlarm>& alarm);

  enum class Outcome {
    kChanged,          // the occurrences were left out
    kDeleted,          // the item was deleted
    kChangedMeanwhile  // someone else changed or removed it since it was read: left as it is
  };

  // Leaves the occurrences `keys` out of the item `read`, or deletes it
  // (`wholeItem`, or when nothing would be left of it), provided it still
  // holds the bytes read. `checksum` is then the item's new checksum. Raises
  // FolderWriteError when the folder cannot be written. A file goes only
  // when it holds the bytes read or those this writer wrote; another
  // program's version found on the way is put back, or kept (kept()).
  Outcome Remove(const ReadItem& read, bool wholeItem, const std::vector<std::string>& keys,
                 std::string& checksum);

  // Makes the folder's new names durable. Raises FolderWriteError when it cannot.
  void Finish();

  // The names under which versions of items that another program wrote
  // while a Remove was under way are kept in the folder, when they could not
  // go back under the item's name: hidden (".NAME.kept-STAMP-PID"), so no
  // item, and of no form that a sync removes. Also those kept by a Remove
  // that raised FolderWriteError.
  const std::vector<std::string>& kept() const { return kept_; }
  // The meaning (MeaningChecksum) of the text the last Remove that changed an
  // item wrote: the record's, so that the next sync sees its own change as none.
  const std::string& lastMeaning() const { return lastMeaning_; }

  // The points of a Remove at which another program may write the item.
  enum class Step {
    kChecked,  // the item holds the bytes read; it is moved aside or swapped next
    kMoved     // it was moved aside or swapped; what was there is read next
  };
  // What runs at each Step, for the tests, which play the other program there.
  void SetStepHook(std::function<void(Step)> hook) { stepHook_ = std::move(hook); }

 private:
  // Whether the item `read.item.fileName` still is the file read, with the same bytes.
  bool StillAsRead(const ReadItem& read) const;
  // Deletes the item `read`; Remove's outcome.
  Outcome Delete(const ReadItem& read);
  // Makes `text` the item `read`; Remove's outcome.
  Outcome Replace(const ReadItem& read, const std::string& text, std::string& checksum);
  // The bytes of the file `name` in the folder, when it is a file that can be read.
  std::optional<std::string> ReadBack(const std::string& name) const;
  // Gives `temporary`, which holds another program's version of the item
  // `name`, a name of its own (kept()); returns it.
  std::string Keep(const std::string& temporary, const std::string& name);
  void AtStep(Step step) const {
    if (stepHook_) stepHook_(step);
  }

  int dirFd_;
  std::time_t stamp_;
  bool written_ = false;
  std::vector<std::string> kept_;
  std::string lastMeaning_;
  std::function<void(Step)> stepHook_;
};

}  // namespace qd
