// `qdical sync`: one run of the two-way sync between the dates file and one
// or more calendar folders. Before anything is read it takes the lock that
// every sync of this dates file takes; then, for each folder in turn, it
// reads the record of that folder's last sync and the records of the dates
// file's syncs with other folders, the dates file (under its shared lock)
// and the folder, decides (PlanSync), writes the folder's items, saves the
// dates file through the lock and merge of every save, and writes the
// record last, from what was done.
#pragma once

#include <chrono>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "icalendar/reminder_alarm.h"
#include "os/file_descriptor.h"
#include "os/state_folder.h"
#include "store/dates_file.h"
#include "sync/sync_folder.h"
#include "sync/sync_items.h"
#include "sync/sync_plan.h"

namespace qd {

// How long a sync waits for another sync of the same dates file to end.
inline constexpr std::chrono::milliseconds kSyncLockWait{30000};

// What the command line asks of a run.
struct SyncOptions {
  bool dryRun = false;       // show each change, make none
  bool forceDelete = false;  // remove even most of a side at once
  std::optional<int> days;   // the days from today on that the folder's side covers
  std::optional<ReminderAlarm> alarm = ReminderAlarm{};  // of the items it makes; none: no alarm
};

// A calendar folder named on the command line, open already.
struct SyncTarget {
  int fd = -1;
  std::string name;  // as the user named it
  std::string path;  // its whole path, from the open folder
};

// What a run changed in one folder and the dates file, for its summary line.
struct SyncCounts {
  int fileAdded = 0;
  int fileRemoved = 0;
  int fileChanged = 0;
  int folderAdded = 0;
  int folderRemoved = 0;
  int folderChanged = 0;
  int leftAlone = 0;
  int notFit = 0;
  int changedMeanwhile = 0;  // items someone else changed while this sync ran
};

// The summary line of a run (without its line end).
std::string SyncSummary(const SyncCounts& counts, bool dryRun);

class FolderSync {
 public:
  // A run on `clock` (today, and the stamp of new items), writing its
  // summaries to `out` and its warnings and its one line of failure to `err`,
  // each line beginning with `program` and ": ".
  FolderSync(Clock& clock, std::ostream& out, std::ostream& err, std::string program);
  FolderSync(const FolderSync&) = delete;
  FolderSync& operator=(const FolderSync&) = delete;
  ~FolderSync() = default;

  // Syncs the dates file of the current folder with each of `targets` in
  // turn, as `options` say; a reminder new to all of them goes into the
  // first. Stops at the first folder that fails. Returns the exit status.
  int Run(const SyncOptions& options, const std::vector<SyncTarget>& targets);

 private:
  // Reports `message` as one line on the error stream; returns false.
  bool Fail(const std::string& message);
  // One warning line on the error stream.
  void Warn(const std::string& message);
  // Opens the state folder and takes the lock of every sync of the dates
  // file; false when reported.
  bool LockDates();
  // Syncs with one folder; false when reported.
  bool SyncWith(const SyncTarget& target);
  // Reads the record of the last sync with the target and the pairs of the
  // dates file's syncs with other folders; false when reported.
  bool ReadRecords();
  // Loads the dates file (none is an empty one unless an earlier sync knew
  // it); false when reported.
  bool LoadDates();
  // Reads the folder, each item far enough to see every pair; false when reported.
  bool ReadItems(const DateWindow& window);
  // Whether the plan removes most of one side; reported when it does and
  // the options do not force it.
  bool RefusedAsTooManyRemovals();
  // Prints what the plan would change, one line each.
  void ShowPlan() const;
  // Makes the plan's changes in the folder, adding to `next` what each
  // write gives; false when reported.
  bool WriteFolder(SyncRecord& next);
  // Says on the error stream which versions of other programs `writer` kept.
  void ReportKept(const ItemWriter& writer);
  // Saves the plan's changes to the dates file; false when reported.
  bool SaveDates();
  // Removes the records of this folder under the names it had before.
  void RemoveRenamedRecords();
  // Writes `next` as the record when it differs from the last; false when reported.
  bool WriteRecord(SyncRecord next);
  // The name of the cache of the reads of the folder's items, beside the record.
  std::string CacheName() const;
  // Writes the cache of this sync's reads when it differs from the last; false when reported.
  bool WriteCache();
  // The summary line, and the warnings that go with it; false when reported.
  bool Report();
  // "NAME: " before a line about the target when the run has several.
  std::string Named(const std::string& line) const;

  Clock& clock_;
  std::ostream& out_;
  std::ostream& err_;
  std::string program_;
  SyncOptions options_;
  bool severalTargets_ = false;
  CalendarDate today_;
  std::string zone_;       // LocalZoneIdentity: the reads cached under it
  std::string datesPath_;  // the dates file's whole path, its links followed
  std::string namePath_;   // its name in its folder as a whole path, links not followed
  std::optional<StateFolder> stateFolder_;
  FileDescriptor runLock_;  // held for the whole run
  // The pairs each folder's sync of this run left, by the name of its
  // record; they are what later folders of the run find there, also in a
  // dry run that wrote none.
  std::map<std::string, std::vector<Reminder>> pairedInRun_;

  // Of the folder being synced:
  const SyncTarget* target_ = nullptr;
  std::optional<DatesFile> datesFile_;  // a new one for each folder
  ReminderTable table_;
  std::string recordName_;
  std::optional<std::string> recordText_;  // as read; nothing: there was none
  std::optional<SyncRecord> record_;
  bool otherRecords_ = false;  // syncs with other folders know the dates file
  // A sync knew the dates file by the name it has in its folder, which its
  // links no longer reach.
  bool knownUnderItsName_ = false;
  std::string folderIdentity_;  // the folder's device and inode: SyncRecord::folderIdentity
  // The records of this folder under names it had before, by their file names.
  std::vector<std::pair<std::string, SyncRecord>> renamedRecords_;
  std::vector<Reminder> pairedElsewhere_;
  FolderContents contents_;
  ItemWindows windows_;               // how far each item is read
  std::vector<std::string> written_;  // the items this sync made or changed
  ItemCache cache_;                   // this sync's reads, for the next
  std::string cacheText_;             // the cache as read; empty when there was none
  size_t previousReads_ = 0;          // the reads the last cache held, where it was of use
  SyncPlan plan_;
  SyncCounts counts_;
};

}  // namespace qd
