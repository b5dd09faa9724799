#include "sync/sync_run.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>

#include "core/faults.h"
#include "icalendar/calendar_import.h"
#include "icalendar/reminder_summary.h"
#include "icalendar/text_conversion.h"
#include "os/system_clock.h"
#include "store/dates_lock.h"
#include "sync/sync_items.h"

namespace qd {
namespace {

constexpr std::string_view kProgram = "qdical";

// The largest record of a sync that is read: far above what 1000 pairs and
// their items take.
constexpr size_t kMaxRecordBytes = 64 << 20;

// A record as a user reads it in a line: its date, then "name - message".
std::string Shown(const Reminder& reminder) {
  return reminder.dateText + " " + Cp437ToUtf8(SummaryOf(reminder.name, reminder.message));
}

// The whole path of the dates file `name` in the current folder, its links
// followed (the folder's and the name's own when it does not exist yet).
std::string WholePath(const std::string& name) {
  char resolved[PATH_MAX];
  if (realpath(name.c_str(), resolved) != nullptr) return resolved;
  if (realpath(".", resolved) != nullptr) return std::string(resolved) + "/" + name;
  return name;
}

// `record` in a fixed order, so that equal records read equal.
SyncRecord InOrder(SyncRecord record) {
  std::sort(record.items.begin(), record.items.end());
  std::sort(record.pairs.begin(), record.pairs.end());
  return record;
}

}  // namespace

std::string SyncSummary(const SyncCounts& counts, bool dryRun) {
  std::ostringstream line;
  const bool changes = counts.fileAdded + counts.fileRemoved + counts.folderAdded +
                           counts.folderRemoved + counts.folderChanged >
                       0;
  if (dryRun) {
    line << "dry run, nothing changed; ";
  } else if (!changes) {
    line << "nothing changed; ";
  }
  line << "file: added " << counts.fileAdded << ", removed " << counts.fileRemoved
       << "; folder: added " << counts.folderAdded << ", removed " << counts.folderRemoved
       << ", changed " << counts.folderChanged << "; left alone " << counts.leftAlone
       << "; would not fit " << counts.notFit;
  if (counts.changedMeanwhile > 0) {
    line << "; left for the next sync " << counts.changedMeanwhile
         << (counts.changedMeanwhile == 1 ? " item" : " items") << " changed meanwhile";
  }
  return line.str();
}

FolderSync::FolderSync(Clock& clock, std::ostream& out, std::ostream& err)
    : clock_(clock), out_(out), err_(err) {}

int FolderSync::Fail(const std::string& message) {
  err_ << kProgram << ": " << message << std::endl;
  return 1;
}

int FolderSync::Run(const SyncOptions& options, int folderFd, const std::string& folderName,
                    const std::string& folderPath) {
  folderFd_ = folderFd;
  folderName_ = folderName;
  folderPath_ = folderPath;
  const DateTime now = clock_.Now();
  today_ = CalendarDate{now.year, now.month, now.day};
  const DateWindow window = ImportWindow(today_, options.days);
  if (!LoadDates() || !ReadRecord()) return 1;
  if (!ReadFolder(folderFd_, window, contents_)) {
    return Fail("cannot read the folder " + folderName_ + ": " + std::strerror(errno));
  }

  SyncInputs inputs;
  for (int k = 1; k <= table_.count; ++k) {
    if (DatedFromToday(table_.slots[k], today_)) inputs.fileRecords.push_back(table_.slots[k]);
  }
  inputs.recordCount = table_.count;
  for (const ReadItem& read : contents_.items) inputs.items.push_back(read.item);
  inputs.record = record_;
  inputs.today = today_;
  inputs.windowEnd = window.end;
  plan_ = PlanSync(inputs);

  counts_.leftAlone = plan_.leftAlone + contents_.notItems;
  counts_.notFit = plan_.notFit;
  if (options.dryRun) {
    ShowPlan();
    counts_.fileAdded = static_cast<int>(plan_.fileAdds.size());
    counts_.fileRemoved = static_cast<int>(plan_.fileRemoves.size());
    counts_.folderAdded = static_cast<int>(plan_.itemsToCreate.size());
    for (const ItemRemoval& removal : plan_.removals) {
      ++(removal.wholeItem ? counts_.folderRemoved : counts_.folderChanged);
    }
    out_ << SyncSummary(counts_, true) << std::endl;
    return out_ ? 0 : 1;
  }

  SyncRecord next = plan_.next;
  if (!WriteFolder(next) || !SaveDates() || !WriteRecord(std::move(next))) return 1;
  out_ << SyncSummary(counts_, false) << std::endl;
  return out_ ? 0 : 1;
}

bool FolderSync::LoadDates() {
  table_ = ReminderTable{};
  try {
    const std::string name = ResolveDatesName(kDatesFileName);
    datesPath_ = WholePath(name);
    struct stat st {};
    if (stat(name.c_str(), &st) != 0 && errno == ENOENT) {
      // The first save makes the file, or merges into one made meanwhile.
      datesFile_.StartWithNoFile();
      return true;
    }
    datesFile_.OpenForReading(kDatesFileName);
    LoadTable(datesFile_, table_);
    datesFile_.CloseFile();
    return true;
  } catch (const Fault& fault) {
    datesFile_.Abandon();
    Fail(fault.detail().empty() ? "cannot read " + std::string(kDatesFileName) + ": " + fault.text()
                                : fault.detail());
    return false;
  }
}

bool FolderSync::ReadRecord() {
  std::string problem;
  const std::string path = StateFolderPath();
  stateFolder_ = StateFolder::Open(path, true, problem);
  if (!stateFolder_) {
    Fail("cannot keep the record of the sync in the state folder " +
         (path.empty() ? std::string("(no home folder is known)") : path) +
         (problem.empty() ? "" : ": " + problem));
    return false;
  }
  recordName_ = SyncRecordName(datesPath_, folderPath_);
  // One sync of a dates file and a folder at a time: two at once would each
  // copy what is new to the other side. The lock file is made once, then
  // only opened for reading.
  const std::string lockName = recordName_ + ".lock";
  runLock_ = FileDescriptor(
      openat(stateFolder_->fd(), lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!runLock_.valid() && errno == ENOENT) {
    runLock_ = FileDescriptor(openat(stateFolder_->fd(), lockName.c_str(),
                                     O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!runLock_.valid() && errno == EEXIST) {
      runLock_ = FileDescriptor(
          openat(stateFolder_->fd(), lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    }
  }
  if (!runLock_.valid() || !WaitForLock(runLock_.get(), LOCK_EX, kSyncLockWait)) {
    const bool held = runLock_.valid() && errno == EWOULDBLOCK;
    Fail(held ? "another sync of " + folderName_ + " with " + std::string(kDatesFileName) +
                    " is still running; nothing was changed"
              : "cannot lock " + stateFolder_->path() + "/" + lockName + ": " +
                    std::strerror(errno));
    return false;
  }
  recordText_ = stateFolder_->ReadFile(recordName_, kMaxRecordBytes);
  if (recordText_) record_ = ReadSyncRecord(*recordText_, datesPath_, folderPath_);
  if (recordText_ && !record_) {
    err_ << kProgram << ": the record of the last sync (" << stateFolder_->path() << "/"
         << recordName_ << ") is damaged: synced as a first sync, nothing deleted" << std::endl;
  }
  return true;
}

void FolderSync::ShowPlan() const {
  for (const Reminder& gone : plan_.fileRemoves) out_ << "file: remove " << Shown(gone) << "\n";
  for (const Reminder& added : plan_.fileAdds) out_ << "file: add " << Shown(added) << "\n";
  for (const Reminder& reminder : plan_.itemsToCreate) {
    out_ << "folder: add " << Shown(reminder) << "\n";
  }
  for (const ItemRemoval& removal : plan_.removals) {
    for (const Reminder& reminder : removal.reminders) {
      out_ << "folder: " << (removal.wholeItem ? "remove " : "leave out of ") << removal.fileName
           << ": " << Shown(reminder) << "\n";
    }
  }
}

bool FolderSync::WriteFolder(SyncRecord& next) {
  const bool writes = !plan_.itemsToCreate.empty() || !plan_.removals.empty();
  if (!writes) return true;
  if (faccessat(folderFd_, ".", W_OK, AT_EACCESS) != 0) {
    Fail("cannot write the folder " + folderName_ + ": " + std::strerror(errno) +
         "; nothing was changed");
    return false;
  }
  std::map<std::string, const ReadItem*> readNamed;
  for (const ReadItem& read : contents_.items) readNamed[read.item.fileName] = &read;
  ItemWriter writer(folderFd_, LocalMoment(clock_.Now()));
  try {
    for (const ItemRemoval& removal : plan_.removals) {
      std::string checksum;
      switch (writer.Remove(*readNamed.at(removal.fileName), removal.wholeItem, removal.keys,
                            checksum)) {
        case ItemWriter::Outcome::kChanged:
          ++counts_.folderChanged;
          next.items.push_back({removal.fileName, removal.uid, checksum});
          break;
        case ItemWriter::Outcome::kDeleted:
          ++counts_.folderRemoved;
          break;
        case ItemWriter::Outcome::kChangedMeanwhile:
          // As it was recorded: the next sync finds it changed, and its change wins.
          ++counts_.changedMeanwhile;
          next.items.push_back({removal.fileName, removal.uid, removal.checksum});
          next.pairs.insert(next.pairs.end(), removal.dropped.begin(), removal.dropped.end());
          break;
      }
    }
    const std::time_t stamp = LocalMoment(clock_.Now());
    for (const Reminder& reminder : plan_.itemsToCreate) {
      const RecordedItem item = writer.Create(reminder, stamp);
      next.items.push_back(item);
      next.pairs.push_back({item.fileName, "", reminder});
      ++counts_.folderAdded;
    }
    writer.Finish();
  } catch (const FolderWriteError& error) {
    Fail("cannot write the folder " + folderName_ + ": " + error.what());
    return false;
  }
  return true;
}

bool FolderSync::SaveDates() {
  if (plan_.fileAdds.empty() && plan_.fileRemoves.empty()) return true;
  // Each removal takes the last copy dated today or later; the additions go at the end.
  std::vector<Reminder> records(table_.slots.begin() + 1, table_.slots.begin() + 1 + table_.count);
  for (const Reminder& gone : plan_.fileRemoves) {
    for (size_t k = records.size(); k-- > 0;) {
      if (records[k] == gone && DatedFromToday(records[k], today_)) {
        records.erase(records.begin() + static_cast<long>(k));
        break;
      }
    }
  }
  records.insert(records.end(), plan_.fileAdds.begin(), plan_.fileAdds.end());
  if (records.size() > static_cast<size_t>(kMaxReminders)) {
    Fail("cannot save " + std::string(kDatesFileName) + ": it would hold " +
         std::to_string(records.size()) + " records, more than " + std::to_string(kMaxReminders) +
         "; nothing was saved");
    return false;
  }
  table_.count = static_cast<int>(records.size());
  for (size_t k = 0; k < records.size(); ++k) table_.slots[k + 1] = records[k];
  try {
    SaveTable(datesFile_, table_, kDatesFileName);
  } catch (const Fault& fault) {
    datesFile_.Abandon();
    Fail(fault.detail().empty() ? "cannot save " + std::string(kDatesFileName) + ": " + fault.text()
                                : fault.detail());
    return false;
  }
  counts_.fileAdded = static_cast<int>(plan_.fileAdds.size());
  counts_.fileRemoved = static_cast<int>(plan_.fileRemoves.size());
  return true;
}

bool FolderSync::WriteRecord(SyncRecord next) {
  next = InOrder(std::move(next));
  const std::string text = SyncRecordText(next, datesPath_, folderPath_);
  if (recordText_ && *recordText_ == text) return true;
  if (!stateFolder_->ReplaceFile(recordName_, text)) {
    return Fail("cannot write the record of the sync " + stateFolder_->path() + "/" + recordName_ +
                ": " + std::strerror(errno));
  }
  return true;
}

}  // namespace qd
