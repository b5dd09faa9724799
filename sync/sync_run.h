// `qdical sync`: one run of the two-way sync between the dates file and a
// calendar folder. It reads the dates file (under its shared lock), the
// record of the last sync and the folder, decides (PlanSync), writes the
// folder's items, saves the dates file through the lock and merge of every
// save, and writes the record last, from what was done.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

#include "core/clock.h"
#include "os/file_descriptor.h"
#include "os/state_folder.h"
#include "store/dates_file.h"
#include "sync/sync_folder.h"
#include "sync/sync_plan.h"

namespace qd {

// How long a sync waits for another sync of the same dates file and folder to end.
inline constexpr std::chrono::milliseconds kSyncLockWait{30000};

// What the command line asks of a run.
struct SyncOptions {
  bool dryRun = false;      // show each change, make none
  std::optional<int> days;  // the days from today on that the folder's side covers
};

// What a run changed, for its summary line.
struct SyncCounts {
  int fileAdded = 0;
  int fileRemoved = 0;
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
  // summary to `out` and its one line of failure to `err`.
  FolderSync(Clock& clock, std::ostream& out, std::ostream& err);
  FolderSync(const FolderSync&) = delete;
  FolderSync& operator=(const FolderSync&) = delete;
  ~FolderSync() = default;

  // Syncs the dates file of the current folder with the calendar folder open
  // as `folderFd` (`folderName` as the user named it, `folderPath` its whole
  // path), as `options` say; returns the exit status.
  int Run(const SyncOptions& options, int folderFd, const std::string& folderName,
          const std::string& folderPath);

 private:
  // Reports `message` as one line on the error stream; returns 1.
  int Fail(const std::string& message);
  // Loads the dates file (none is an empty one); false when reported.
  bool LoadDates();
  // Opens the state folder and reads the record of the last sync; false when reported.
  bool ReadRecord();
  // Prints what the plan would change, one line each.
  void ShowPlan() const;
  // Makes the plan's changes in the folder, adding to `next` what each
  // write gives; false when reported.
  bool WriteFolder(SyncRecord& next);
  // Saves the plan's changes to the dates file; false when reported.
  bool SaveDates();
  // Writes `next` as the record when it differs from the last; false when reported.
  bool WriteRecord(SyncRecord next);

  Clock& clock_;
  std::ostream& out_;
  std::ostream& err_;
  int folderFd_ = -1;
  std::string folderName_;
  std::string folderPath_;
  CalendarDate today_;
  std::string datesPath_;  // the dates file's whole path, its links followed
  DatesFile datesFile_;
  ReminderTable table_;
  std::optional<StateFolder> stateFolder_;
  FileDescriptor runLock_;  // held for the whole run
  std::string recordName_;
  std::optional<std::string> recordText_;  // as read; nothing: there was none
  std::optional<SyncRecord> record_;
  FolderContents contents_;
  SyncPlan plan_;
  SyncCounts counts_;
};

}  // namespace qd
