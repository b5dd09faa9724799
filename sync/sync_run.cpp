#include "sync/sync_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <sstream>

#include "core/faults.h"
#include "core/limits.h"
#include "icalendar/calendar_import.h"
#include "icalendar/reminder_summary.h"
#include "icalendar/text_conversion.h"
#include "os/file_io.h"
#include "os/folder_path.h"
#include "os/system_clock.h"
#include "store/dates_lock.h"
#include "sync/sync_checksum.h"
#include "sync/sync_items.h"

namespace qd {
namespace {

// The largest record of a sync that is read: far above what 1000 pairs and
// their items take.
constexpr size_t kMaxRecordBytes = 64 << 20;

// How many days beyond its last pair an item is read: a pair's day seen from
// another zone may be a day later, and a day of slack on top.
constexpr int kDaysBeyondPairs = 2;

// A record as a user reads it in a line: its date, then "name - message".
std::string Shown(const Reminder& reminder) {
  return reminder.dateText + " " + Cp437ToUtf8(SummaryOf(reminder.name, reminder.message));
}

// The whole path of the dates file `name` in the current folder, its links
// followed (the folder's and the name's own when it does not exist yet).
std::string WholePath(const std::string& name) {
  char resolved[PATH_MAX];
  if (realpath(name.c_str(), resolved) != nullptr) return resolved;
  // A link whose file is gone names the path that file had, which the
  // record of its syncs names too: its absence is then seen as such.
  const std::optional<std::vector<NameOnTheWay>> names = NamesOnTheWay(AT_FDCWD, name);
  if (names && names->size() > 1) {
    const NameOnTheWay& last = names->back();
    if (const auto folder = OpenFolderPath(last.folder.get(), ".")) {
      return *folder + "/" + last.base;
    }
  }
  if (realpath(".", resolved) != nullptr) return std::string(resolved) + "/" + name;
  return name;
}

// `record` in a fixed order, so that equal records read equal.
SyncRecord InOrder(SyncRecord record) {
  // The defaulted comparisons go member by member: items by file name, UID, then checksum, and
  // pairs by file name, key, then reminder.
  std::sort(record.items.begin(), record.items.end());
  std::sort(record.pairs.begin(), record.pairs.end());
  return record;
}

// "1 event" or "3 events".
std::string Events(size_t count) {
  return std::to_string(count) + (count == 1 ? " event" : " events");
}

// Why a file of the state folder could not be read, from ReadFile's errno.
std::string ReadProblem(int error) {
  if (error == ELOOP) return "it is a symbolic link";
  if (error == EFBIG) return "it is larger than a record can be";
  if (error == 0) return "it is not a regular file";
  return std::strerror(error);
}

// The names of the records in the state folder open as `fd`; false (errno
// set) when it cannot be listed.
bool RecordNames(int fd, std::vector<std::string>& names) {
  FileDescriptor listFd(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listFd.valid()) return false;
  const DirectoryStream dir(fdopendir(listFd.get()));
  if (!dir) return false;
  (void)listFd.Release();
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    if (IsRecordName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  if (errno != 0) return false;
  std::sort(names.begin(), names.end());
  return true;
}

// The latest date among `records`, or `floor` when none is later.
CalendarDate LatestDate(const std::vector<Reminder>& records, CalendarDate floor) {
  for (const Reminder& record : records) {
    const std::optional<CalendarDate> date = ReadDateText(record.dateText);
    if (date && *date > floor) floor = *date;
  }
  return floor;
}

}  // namespace

std::string SyncSummary(const SyncCounts& counts, bool dryRun) {
  std::ostringstream line;
  const bool changes = counts.fileAdded + counts.fileRemoved + counts.fileChanged +
                           counts.folderAdded + counts.folderRemoved + counts.folderChanged >
                       0;
  if (dryRun) {
    line << "dry run, nothing changed; ";
  } else if (!changes) {
    line << "nothing changed; ";
  }
  line << "file: added " << counts.fileAdded << ", removed " << counts.fileRemoved << ", changed "
       << counts.fileChanged << "; folder: added " << counts.folderAdded << ", removed "
       << counts.folderRemoved << ", changed " << counts.folderChanged << "; left alone "
       << counts.leftAlone << "; would not fit " << counts.notFit;
  if (counts.changedMeanwhile > 0) {
    line << "; left for the next sync " << counts.changedMeanwhile
         << (counts.changedMeanwhile == 1 ? " item" : " items") << " changed meanwhile";
  }
  return line.str();
}

FolderSync::FolderSync(Clock& clock, std::ostream& out, std::ostream& err, std::string program)
    : clock_(clock), out_(out), err_(err), program_(std::move(program)) {}

bool FolderSync::Fail(const std::string& message) {
  err_ << program_ << ": " << Named(message) << std::endl;
  return false;
}

void FolderSync::Warn(const std::string& message) {
  err_ << program_ << ": " << Named(message) << std::endl;
}

std::string FolderSync::Named(const std::string& line) const {
  return severalTargets_ && target_ != nullptr ? target_->name + ": " + line : line;
}

int FolderSync::Run(const SyncOptions& options, const std::vector<SyncTarget>& targets) {
  options_ = options;
  severalTargets_ = targets.size() > 1;
  const DateTime now = clock_.Now();
  today_ = CalendarDate{now.year, now.month, now.day};
  zone_ = LocalZoneIdentity(today_);
  if (!LockDates()) return 1;
  for (const SyncTarget& target : targets) {
    if (!SyncWith(target)) {
      if (severalTargets_ && &target != &targets.back()) {
        Warn("the folders after it were not synced");
      }
      return 1;
    }
  }
  return 0;
}

bool FolderSync::LockDates() {
  try {
    const std::string name = ResolveDatesName(kDatesFileName);
    datesPath_ = WholePath(name);
    namePath_ = AbsolutePathOf(name);
  } catch (const Fault& fault) {
    return Fail(fault.detail().empty()
                    ? "cannot read " + std::string(kDatesFileName) + ": " + fault.text()
                    : fault.detail());
  }
  std::string problem;
  const std::string path = StateFolderPath();
  stateFolder_ = StateFolder::Open(path, true, problem);
  if (!stateFolder_) {
    return Fail("cannot keep the record of the sync in the state folder " +
                (path.empty() ? std::string("(no home folder is known)") : path) +
                (problem.empty() ? "" : ": " + problem));
  }
  // One sync of a dates file at a time, with any folder, from before the
  // first read: two at once would each decide on what the other is about
  // to change. The lock file is made once, then only opened for reading.
  const std::string lockName = "sync-" + ItemChecksum(datesPath_).substr(0, 16) + ".lock";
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
    return Fail(
        held
            ? "another sync of " + std::string(kDatesFileName) + " is still running (waited " +
                  std::to_string(kSyncLockWait.count() / 1000) + " seconds); nothing was changed"
            : "cannot lock " + stateFolder_->path() + "/" + lockName + ": " + std::strerror(errno));
  }
  return true;
}

bool FolderSync::SyncWith(const SyncTarget& target) {
  target_ = &target;
  table_ = ReminderTable{};
  recordText_.reset();
  record_.reset();
  otherRecords_ = false;
  knownUnderItsName_ = false;
  renamedRecords_.clear();
  folderIdentity_.clear();
  struct stat folder {};
  if (fstat(target.fd, &folder) == 0) {
    folderIdentity_ = std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino);
  }
  pairedElsewhere_.clear();
  plan_ = SyncPlan{};
  counts_ = SyncCounts{};
  datesFile_.emplace();
  written_.clear();

  const DateWindow window = ImportWindow(today_, options_.days);
  if (!ReadRecords() || !LoadDates()) return false;
  // What a killed sync left half written: its own temporaries, by the
  // process named in them, never anything else.
  if (!options_.dryRun && RemoveDeadTemporaries(target.fd) < 0) {
    return Fail("cannot remove a killed sync's temporary files from the folder " + target.name +
                ": " + std::strerror(errno) + "; nothing was changed");
  }
  if (!ReadItems(window)) return false;

  SyncInputs inputs;
  for (int k = 1; k <= table_.count; ++k) {
    if (KeptInStep(table_.slots[k], today_)) inputs.fileRecords.push_back(table_.slots[k]);
  }
  inputs.recordCount = table_.count;
  for (const ReadItem& read : contents_.items) inputs.items.push_back(read.item);
  inputs.record = record_;
  inputs.pairedElsewhere = pairedElsewhere_;
  inputs.today = today_;
  inputs.windowEnd = window.end;
  plan_ = PlanSync(inputs);

  counts_.leftAlone = plan_.leftAlone + contents_.notItems;
  counts_.notFit = plan_.notFit;
  if (RefusedAsTooManyRemovals()) return false;

  SyncRecord next = plan_.next;
  if (options_.dryRun) {
    ShowPlan();
    counts_.fileAdded = static_cast<int>(plan_.fileAdds.size());
    counts_.fileRemoved = static_cast<int>(plan_.fileRemoves.size());
    counts_.fileChanged = static_cast<int>(plan_.fileChanges.size());
    counts_.folderAdded = static_cast<int>(plan_.itemsToCreate.size());
    for (const ItemRemoval& removal : plan_.removals) {
      ++(removal.wholeItem && !removal.complete ? counts_.folderRemoved : counts_.folderChanged);
    }
  } else if (!WriteFolder(next) || !SaveDates() || !WriteRecord(next) || !WriteCache()) {
    return false;
  } else {
    RemoveRenamedRecords();
  }
  // What later folders of this run find paired here.
  std::vector<Reminder>& paired = pairedInRun_[recordName_];
  paired.clear();
  for (const RecordedPair& pair : next.pairs) paired.push_back(pair.reminder);
  if (options_.dryRun) {
    paired.insert(paired.end(), plan_.itemsToCreate.begin(), plan_.itemsToCreate.end());
  }
  return Report();
}

bool FolderSync::ReadRecords() {
  recordName_ = SyncRecordName(datesPath_, target_->path);
  std::vector<std::string> names;
  if (!RecordNames(stateFolder_->fd(), names)) {
    return Fail("cannot list the state folder " + stateFolder_->path() + ": " +
                std::strerror(errno) + "; nothing was changed");
  }
  if (std::find(names.begin(), names.end(), recordName_) == names.end()) {
    names.push_back(recordName_);
  }
  for (const std::string& name : names) {
    const std::string where = stateFolder_->path() + "/" + name;
    const auto inRun = pairedInRun_.find(name);
    if (inRun != pairedInRun_.end() && name != recordName_) {
      otherRecords_ = true;
      pairedElsewhere_.insert(pairedElsewhere_.end(), inRun->second.begin(), inRun->second.end());
      continue;
    }
    errno = 0;
    std::optional<std::string> text = stateFolder_->ReadFile(name, kMaxRecordBytes);
    if (!text && errno == ENOENT) continue;
    // A record that is there and cannot be read is never taken for none:
    // a first sync would bring back what was removed since, and double
    // what was changed.
    if (!text) {
      return Fail("cannot read the record of the last sync " + where + ": " + ReadProblem(errno) +
                  "; nothing was changed");
    }
    if (name == recordName_) {
      record_ = ReadSyncRecord(*text, datesPath_, target_->path);
      if (!record_) {
        return Fail("the record of the last sync " + where +
                    " is damaged; nothing was changed (remove it to sync afresh: the first sync "
                    "pairs what is equal, and brings back what was removed since the last)");
      }
      recordText_ = std::move(text);
      continue;
    }
    const std::optional<RecordHeader> header = ReadRecordHeader(*text);
    if (header && header->datesPath != datesPath_) {
      // The name the file had before its link was made, or the link's file
      // went: what tells a missing dates file from a new one.
      knownUnderItsName_ = knownUnderItsName_ || header->datesPath == namePath_;
      continue;
    }
    const std::optional<SyncRecord> other =
        header ? ReadSyncRecord(*text, datesPath_, header->folderPath) : std::nullopt;
    if (!other) {
      return Fail("the record of a sync " + where +
                  " is damaged, and may be one of this dates file's; nothing was changed (remove "
                  "it to sync afresh)");
    }
    if (!folderIdentity_.empty() && other->folderIdentity == folderIdentity_) {
      // This very folder under the name it had: its record, not another folder's.
      renamedRecords_.emplace_back(name, *other);
      continue;
    }
    otherRecords_ = true;
    for (const RecordedPair& pair : other->pairs) pairedElsewhere_.push_back(pair.reminder);
  }
  if (!record_ && renamedRecords_.size() == 1) {
    // The folder was renamed (or moved): its record goes on under the new name.
    record_ = renamedRecords_.front().second;
  }
  return true;
}

bool FolderSync::LoadDates() {
  table_ = ReminderTable{};
  try {
    const std::string name = ResolveDatesName(kDatesFileName);
    struct stat st {};
    if (stat(name.c_str(), &st) != 0 && errno == ENOENT) {
      // Absence is no emptiness where a sync knew the file: the record's
      // pairs would all read as removed.
      if (record_ || otherRecords_ || knownUnderItsName_) {
        return Fail("there is no " + std::string(kDatesFileName) + " in " + WholePath(".") +
                    ", which was synced before; nothing was changed (put it " +
                    "back, or remove the records sync-*.record of " + stateFolder_->path() +
                    " to start afresh)");
      }
      // The first save makes the file, or merges into one made meanwhile.
      datesFile_->StartWithNoFile();
      return true;
    }
    datesFile_->OpenForReading(kDatesFileName);
    LoadTable(*datesFile_, table_);
    datesFile_->CloseFile();
    return true;
  } catch (const Fault& fault) {
    datesFile_->Abandon();
    return Fail(fault.detail().empty()
                    ? "cannot read " + std::string(kDatesFileName) + ": " + fault.text()
                    : fault.detail());
  }
}

bool FolderSync::ReadItems(const DateWindow& window) {
  ItemWindows windows;
  windows.base = {DaysAfter(today_, -1), window.end};
  std::vector<Reminder> fileRecords;
  for (int k = 1; k <= table_.count; ++k) {
    if (KeptInStep(table_.slots[k], today_)) fileRecords.push_back(table_.slots[k]);
  }
  // Records beyond the window may be an earlier import's occurrences of a series.
  const CalendarDate farthest = DaysAfter(today_, kMaxImportDays);
  windows.matchEnd =
      std::min(DaysAfter(LatestDate(fileRecords, window.end), kDaysBeyondPairs), farthest);
  if (record_) {
    for (const RecordedPair& pair : record_->pairs) {
      const std::optional<CalendarDate> date = ReadDateText(pair.reminder.dateText);
      if (!date) continue;
      CalendarDate& end = windows.itemEnds.try_emplace(pair.fileName, window.end).first->second;
      end = std::max(end, std::min(DaysAfter(*date, kDaysBeyondPairs), farthest));
    }
  }
  // The reads of the last sync, where they can be used: a cache that is
  // missing or damaged is only read again.
  const std::optional<std::string> cacheText = stateFolder_->ReadFile(CacheName(), kMaxRecordBytes);
  const ItemCache previous =
      cacheText ? ItemCache::Read(*cacheText, zone_, datesPath_, target_->path) : ItemCache{};
  cache_ = ItemCache{};
  cacheText_ = previous.empty() ? "" : cacheText.value_or("");
  previousReads_ = previous.size();
  windows_ = windows;
  if (!ReadFolder(target_->fd, windows, contents_, previous, &cache_)) {
    return Fail("cannot read the folder " + target_->name + ": " + std::strerror(errno));
  }
  return true;
}

bool FolderSync::RefusedAsTooManyRemovals() {
  if (options_.forceDelete) return false;
  size_t fromFolder = 0;
  for (const ItemRemoval& removal : plan_.removals) fromFolder += removal.dropped.size();
  const size_t fromFile = plan_.fileRemoves.size();
  const auto refuse = [&](size_t count, const std::string& side) {
    Fail("not synced: it would remove " + std::to_string(count) + " of the " +
         Events(static_cast<size_t>(plan_.pairsKnown)) + " paired with " +
         std::string(kDatesFileName) + " from " + side +
         "; nothing was changed (qdical sync --force-delete removes them anyway; add --dry-run "
         "to see which)");
  };
  if (RemovesMostOf(static_cast<int>(fromFolder), plan_.pairsKnown)) {
    refuse(fromFolder, "the folder " + target_->name);
    return true;
  }
  if (RemovesMostOf(static_cast<int>(fromFile), plan_.pairsKnown)) {
    refuse(fromFile, std::string(kDatesFileName));
    return true;
  }
  return false;
}

void FolderSync::ShowPlan() const {
  const std::string prefix = severalTargets_ ? target_->name + ": " : "";
  for (const Reminder& gone : plan_.fileRemoves) {
    out_ << prefix << "file: remove " << Shown(gone) << "\n";
  }
  for (const RecordChange& change : plan_.fileChanges) {
    out_ << prefix << "file: change " << Shown(change.from) << " to " << Shown(change.to) << "\n";
  }
  for (const Reminder& added : plan_.fileAdds)
    out_ << prefix << "file: add " << Shown(added) << "\n";
  for (const Reminder& reminder : plan_.itemsToCreate) {
    out_ << prefix << "folder: add " << Shown(reminder) << "\n";
  }
  for (const ItemRemoval& removal : plan_.removals) {
    for (const Reminder& reminder : removal.reminders) {
      out_ << prefix << "folder: "
           << (removal.complete    ? "complete "
               : removal.wholeItem ? "remove "
                                   : "leave out of ")
           << removal.fileName << ": " << Shown(reminder) << "\n";
    }
  }
}

bool FolderSync::WriteFolder(SyncRecord& next) {
  const bool writes = !plan_.itemsToCreate.empty() || !plan_.removals.empty();
  if (!writes) return true;
  if (faccessat(target_->fd, ".", W_OK, AT_EACCESS) != 0) {
    return Fail("cannot write the folder " + target_->name + ": " + std::strerror(errno) +
                "; nothing was changed");
  }
  std::map<std::string, const ReadItem*> readNamed;
  for (const ReadItem& read : contents_.items) readNamed[read.item.fileName] = &read;
  const std::time_t stamp = LocalMoment(clock_.Now());
  ItemWriter writer(target_->fd, stamp);
  try {
    for (const ItemRemoval& removal : plan_.removals) {
      std::string checksum;
      switch (writer.Remove(*readNamed.at(removal.fileName), removal.wholeItem, removal.keys,
                            checksum)) {
        case ItemWriter::Outcome::kChanged: {
          ++counts_.folderChanged;
          written_.push_back(removal.fileName);
          next.items.push_back({removal.fileName, removal.uid, checksum, writer.lastMeaning()});
          break;
        }
        case ItemWriter::Outcome::kDeleted:
          ++counts_.folderRemoved;
          break;
        case ItemWriter::Outcome::kChangedMeanwhile: {
          // As it was recorded: the next sync finds it changed, and its change wins.
          ++counts_.changedMeanwhile;
          const ReadItem& read = *readNamed.at(removal.fileName);
          next.items.push_back(
              {removal.fileName, removal.uid, removal.checksum, read.item.meaning});
          next.pairs.insert(next.pairs.end(), removal.dropped.begin(), removal.dropped.end());
          break;
        }
      }
    }
    for (const Reminder& reminder : plan_.itemsToCreate) {
      const RecordedItem item = writer.Create(reminder, stamp, options_.alarm);
      next.items.push_back(item);
      next.pairs.push_back({item.fileName, "", reminder});
      written_.push_back(item.fileName);
      ++counts_.folderAdded;
    }
    writer.Finish();
  } catch (const FolderWriteError& error) {
    ReportKept(writer);
    return Fail("cannot write the folder " + target_->name + ": " + error.what() +
                "; the record of the sync was left as it was");
  }
  ReportKept(writer);
  return true;
}

void FolderSync::ReportKept(const ItemWriter& writer) {
  for (const std::string& kept : writer.kept()) {
    Warn("another program changed an item while this sync replaced it: its version is kept as " +
         target_->name + "/" + kept + " (look at it, then remove it)");
  }
}

bool FolderSync::SaveDates() {
  if (plan_.fileAdds.empty() && plan_.fileRemoves.empty() && plan_.fileChanges.empty()) {
    return true;
  }
  // Each removal and change takes the last copy kept in step; the additions go at the end.
  std::vector<Reminder> records(table_.slots.begin() + 1, table_.slots.begin() + 1 + table_.count);
  const auto lastCopy = [&](const Reminder& wanted) {
    for (size_t k = records.size(); k-- > 0;) {
      if (records[k] == wanted && KeptInStep(records[k], today_)) return k;
    }
    return records.size();
  };
  for (const Reminder& gone : plan_.fileRemoves) {
    const size_t k = lastCopy(gone);
    if (k < records.size()) records.erase(records.begin() + static_cast<long>(k));
  }
  for (const RecordChange& change : plan_.fileChanges) {
    const size_t k = lastCopy(change.from);
    if (k < records.size()) records[k] = change.to;
  }
  records.insert(records.end(), plan_.fileAdds.begin(), plan_.fileAdds.end());
  if (records.size() > static_cast<size_t>(kMaxReminders)) {
    return Fail("cannot save " + std::string(kDatesFileName) + ": it would hold " +
                std::to_string(records.size()) + " records, more than " +
                std::to_string(kMaxReminders) + "; nothing was saved");
  }
  table_.count = static_cast<int>(records.size());
  for (size_t k = 0; k < records.size(); ++k) table_.slots[k + 1] = records[k];
  try {
    SaveTable(*datesFile_, table_, kDatesFileName);
  } catch (const Fault& fault) {
    datesFile_->Abandon();
    return Fail((fault.detail().empty()
                     ? "cannot save " + std::string(kDatesFileName) + ": " + fault.text()
                     : fault.detail()) +
                "; the record of the sync was left as it was");
  }
  counts_.fileAdded = static_cast<int>(plan_.fileAdds.size());
  counts_.fileRemoved = static_cast<int>(plan_.fileRemoves.size());
  counts_.fileChanged = static_cast<int>(plan_.fileChanges.size());
  return true;
}

void FolderSync::RemoveRenamedRecords() {
  for (const auto& [name, record] : renamedRecords_) {
    const std::string cache =
        name.substr(0, name.size() - std::string_view(".record").size()) + ".cache";
    if (!stateFolder_->RemoveFile(name) || !stateFolder_->RemoveFile(cache)) {
      Warn("cannot remove the record " + stateFolder_->path() + "/" + name +
           " of this folder under its earlier name: " + std::strerror(errno) + " (remove it)");
    }
  }
}

bool FolderSync::WriteRecord(SyncRecord next) {
  next.folderIdentity = folderIdentity_;
  next = InOrder(std::move(next));
  // The same as read: nothing to write (and no text to make and check).
  if (recordText_ && record_ == next) return true;
  const std::string text = SyncRecordText(next, datesPath_, target_->path);
  if (recordText_ && *recordText_ == text) return true;
  if (!stateFolder_->ReplaceFile(recordName_, text)) {
    return Fail("cannot write the record of the sync " + stateFolder_->path() + "/" + recordName_ +
                ": " + std::strerror(errno) +
                " (the changes above were made; the next sync pairs them again)");
  }
  return true;
}

std::string FolderSync::CacheName() const {
  return recordName_.substr(0, recordName_.size() - std::string_view(".record").size()) + ".cache";
}

bool FolderSync::WriteCache() {
  // What this sync wrote is read now, so that the next one finds it read.
  for (const std::string& name : written_) CacheItemAgain(target_->fd, name, windows_, cache_);
  // Every read taken from the last cache, and none gone: it stays as it is.
  if (!cacheText_.empty() && !cache_.HasNewReads() && cache_.size() == previousReads_) return true;
  const std::string text = cache_.Text(zone_, datesPath_, target_->path);
  if (text == cacheText_) return true;
  if (!stateFolder_->ReplaceFile(CacheName(), text)) {
    return Fail("cannot write the cache of the sync " + stateFolder_->path() + "/" + CacheName() +
                ": " + std::strerror(errno) + " (the sync itself is done)");
  }
  return true;
}

bool FolderSync::Report() {
  if (counts_.notFit > 0) {
    Warn(Events(static_cast<size_t>(counts_.notFit)) + " would not fit in " +
         std::string(kDatesFileName) + " (it holds at most " + std::to_string(kMaxReminders) +
         " records): run qddates and clean up; they come at a later sync");
  }
  if (counts_.changedMeanwhile > 0) {
    Warn(std::to_string(counts_.changedMeanwhile) +
         (counts_.changedMeanwhile == 1 ? " item was" : " items were") +
         " changed by another program while this sync ran: left for the next sync");
  }
  out_ << Named(SyncSummary(counts_, options_.dryRun)) << std::endl;
  if (!out_) return Fail("cannot write to standard output: " + std::string(std::strerror(errno)));
  return true;
}

}  // namespace qd
