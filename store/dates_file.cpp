// The dates file: the open file read whole under its shared lock, the
// canonical load that remembers what it loaded, and the saves, which merge
// under the exclusive lock and hand the new contents to SaveDatesFile.
#include "store/dates_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/faults.h"
#include "os/file_io.h"
#include "os/state_folder.h"
#include "store/dates_faults.h"
#include "store/dates_lock.h"
#include "store/dates_path.h"
#include "store/dates_save.h"
#include "store/kept_files.h"
#include "store/reminder_merge.h"
#include "store/save_journal.h"

namespace qd {

namespace {

constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

// Which file a program read: enough to tell whether a save would reach the same one.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  uid_t owner = 0;
  std::string path;  // the name with its links followed
};

// What a program loaded: the base of its next merge.
struct LoadedRecords {
  std::vector<Reminder> records;
  std::optional<FileIdentity> file;  // nothing: there was no file
};

// The records of table slots 1..count.
std::vector<Reminder> RecordsOf(const ReminderTable& table) {
  const int count = table.count < 0 ? 0 : std::min(table.count, kMaxReminders);
  return std::vector<Reminder>(table.slots.begin() + 1, table.slots.begin() + 1 + count);
}

// Makes `records` the records of `table`, in slots 1..count (slot 0 empty).
void FillTable(ReminderTable& table, const std::vector<Reminder>& records) {
  table.slots[0] = Reminder{};
  table.count = static_cast<int>(records.size());
  for (size_t k = 0; k < records.size(); ++k) table.slots[k + 1] = records[k];
}

// The file text of `records`: three lines a record, then "END".
std::string FileText(const std::vector<Reminder>& records) {
  std::string bytes;
  for (const Reminder& record : records) {
    for (const std::string* text : {&record.dateText, &record.name, &record.message}) {
      bytes += EncodeLine(*text);
      bytes += "\r\n";
    }
  }
  return bytes + "END\r\n";
}

// Reads records from `read` as the canonical load does, into `records`;
// true when "END" was met (also right after the 1000th record).
bool ReadRecords(const std::function<std::string()>& read, std::vector<Reminder>& records) {
  records.clear();
  for (int n = 1; n <= kMaxReminders; ++n) {
    Reminder record;
    record.dateText = read();
    if (record.dateText == "END") return true;
    record.name = read();
    record.message = read();
    records.push_back(std::move(record));
  }
  // A full table: whole when "END" comes next, else what follows is dropped.
  try {
    return read() == "END";
  } catch (const Fault& fault) {
    if (!fault.trappable()) throw;
    return false;
  }
}

// The records of the file text `bytes` by the canonical load; the load's
// fault when they cannot be read.
std::vector<Reminder> RecordsOfText(const std::string& bytes) {
  ItemReader reader{std::string_view(bytes)};
  std::vector<Reminder> records;
  ReadRecords([&reader] { return reader.ReadItem(); }, records);
  return records;
}

// The records of the file text `bytes` by the canonical load; faults (with
// the detail about `file`) when they cannot be read.
std::vector<Reminder> ParseRecords(const std::string& bytes, std::string_view file,
                                   std::string_view where) {
  std::vector<Reminder> records;
  try {
    records = RecordsOfText(bytes);
  } catch (const Fault& fault) {
    if (!fault.trappable()) throw;
    const std::string cause = fault.number() == kInputPastEndOfFile ? EndOfFileCause(bytes, file)
                                                                    : std::string(fault.text());
    RaiseDatesFault(fault.number(), where, file,
                    "it can no longer be read as a dates file (" + cause + "); nothing was saved");
  }
  return records;
}

// The records of the file text `bytes` by the canonical load; nothing when
// they cannot be read.
std::optional<std::vector<Reminder>> ReadableRecords(const std::string& bytes) {
  try {
    return RecordsOfText(bytes);
  } catch (const Fault& fault) {
    if (!fault.trappable()) throw;
    return std::nullopt;
  }
}

// Whether the file text `bytes` holds anything a user could miss: anything
// but nothing at all or a dates file of no records.
bool HoldsRecords(const std::string& bytes) {
  if (bytes.empty()) return false;
  const auto records = ReadableRecords(bytes);
  return !records || !records->empty();
}

// A copy of a dates file's contents kept in the state folder.
struct KeptCopy {
  StateFolder folder;
  std::string name;
};

// Keeps `bytes`, the contents of a dates file about to be emptied, as a new
// file in the user's state folder; nothing, with `problem` saying why, when
// it cannot.
std::optional<KeptCopy> KeepEmptiedContents(const std::string& bytes, const DiskWait& diskWait,
                                            std::string& problem) {
  const std::string path = StateFolderPath();
  if (path.empty()) {
    problem = "no home folder is known for the state folder";
    return std::nullopt;
  }
  std::string unusable;
  auto folder = StateFolder::Open(path, true, unusable);
  if (!folder) {
    problem = "the state folder " + path + " cannot be used: " +
              (unusable.empty() ? std::string(std::strerror(errno)) : unusable);
    return std::nullopt;
  }
  const auto name = KeepUnderFreeName("dates-emptied", ".qd", [&](const std::string& candidate) {
    return folder->AddFile(candidate, bytes, diskWait);
  });
  if (!name) {
    problem = "it cannot be written in the state folder " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return KeptCopy{std::move(*folder), *name};
}

// Whether `now` is still the file described by `loaded`: the same inode, or
// the new file of another program's save by rename, which keeps the owner.
bool StillTheFile(const struct stat& now, const FileIdentity& loaded) {
  if (now.st_dev != loaded.device) return false;
  return now.st_ino == loaded.inode || now.st_uid == loaded.owner;
}

}  // namespace

// --- The open file --------------------------------------------------------------

// The file state, shared with the end-of-program closer so that the closer
// stays harmless after the DatesFile has gone.
class DatesFileCore {
 public:
  enum class Mode { kClosed, kReading, kWriting };

  DatesFileCore() = default;
  DatesFileCore(const DatesFileCore&) = delete;
  DatesFileCore& operator=(const DatesFileCore&) = delete;
  // Closes whatever is open, dropping a save that was not closed.
  ~DatesFileCore() { Drop(); }

  // Opens `name` for reading: reads it whole under its shared lock, once a
  // save of it that was cut short is undone.
  void OpenForReading(std::string_view name) {
    constexpr std::string_view kWhere = "OpenForReading";
    if (mode_ != Mode::kClosed) RaiseFault(kFileAlreadyOpen, kWhere);
    const std::string resolved = ResolveName(name, kWhere);
    bool recovered = false;
    for (;;) {
      auto lock =
          DatesLock::Take(AT_FDCWD, resolved, DatesLock::Kind::kShared, false, kWhere, resolved);
      if (!lock) RaiseDatesError(ENOENT, kWhere, resolved, DatesAction::kRead);
      const std::string path = FollowLinks(resolved, kWhere);
      // A journal is dealt with under the exclusive lock, then the file read again.
      if (!recovered && JournalPresent(lock->status(), path, kWhere, resolved)) {
        lock->Release();
        recovered = true;
        if (auto held = DatesLock::Take(AT_FDCWD, resolved, DatesLock::Kind::kExclusive, false,
                                        kWhere, resolved)) {
          RecoverDatesFile(held->fd(), held->status(), path, kWhere, resolved, kJournalWait,
                           diskWait_);
        }
        continue;
      }
      std::optional<std::string> bytes = ReadWhole(lock->fd(), kNoLimit);
      if (!bytes) RaiseDatesError(errno, kWhere, resolved, DatesAction::kRead);
      const struct stat& st = lock->status();
      opened_ = FileIdentity{st.st_dev, st.st_ino, st.st_uid, path};
      bytes_ = std::move(*bytes);
      break;
    }
    name_ = resolved;
    reader_ = std::make_unique<ItemReader>(std::string_view(bytes_));
    mode_ = Mode::kReading;
  }

  // Starts a save of `name` that replaces it whole: the lines are collected until CloseFile.
  void OpenForWriting(std::string_view name) {
    constexpr std::string_view kWhere = "OpenForWriting";
    if (mode_ != Mode::kClosed) RaiseFault(kFileAlreadyOpen, kWhere);
    const std::string resolved = ResolveName(name, kWhere);
    std::string target = FollowTrustedLinks(resolved, kWhere, resolved);
    const FileDescriptor dir = OpenFolder(target, kWhere, resolved);
    const std::string base = BaseNameOf(target);
    // As every open, this one first undoes a save of the file that was cut short.
    if (auto held =
            DatesLock::Take(dir.get(), base, DatesLock::Kind::kExclusive, true, kWhere, resolved)) {
      RecoverDatesFile(held->fd(), held->status(), target, kWhere, resolved, kJournalWait,
                       diskWait_);
    }
    CheckDatesFileWritable(dir.get(), base, kWhere, resolved);
    target_ = std::move(target);
    name_ = resolved;
    pending_.clear();
    mode_ = Mode::kWriting;
  }

  // Closes the open file; a save is completed and put in place.
  void Close() {
    if (mode_ == Mode::kReading) {
      Drop();
      return;
    }
    if (mode_ != Mode::kWriting) return;
    // Closed whatever the outcome: a failed save leaves the old file.
    const std::string bytes = std::move(pending_);
    const std::string target = std::move(target_);
    const std::string name = std::move(name_);
    Drop();
    const FileIdentity saved = Store(target, name, "CloseFile",
                                     [&bytes](const std::string*) { return std::string(bytes); });
    // The lines written are the base of a later merge, if they read as a dates file.
    ItemReader reader{std::string_view(bytes)};
    std::vector<Reminder> records;
    loaded_.reset();
    emptied_ = false;
    keptBytes_.reset();
    try {
      ReadRecords([&reader] { return reader.ReadItem(); }, records);
      loaded_ = LoadedRecords{std::move(records), saved};
    } catch (const Fault& fault) {
      if (!fault.trappable()) throw;
    }
  }

  // Closes the file without completing a save; the old file stays as it was.
  void Drop() {
    reader_.reset();
    earlier_.clear();
    bytes_.clear();
    bytes_.shrink_to_fit();
    pending_.clear();
    mode_ = Mode::kClosed;
  }

  // The next item of the file open for reading.
  std::string ReadItem() {
    return Reading([this] { return reader_->ReadItem(); });
  }

  // The next item of the file open for reading, in place: valid until the file is closed.
  std::string_view ReadItemInPlace() {
    return Reading([this] { return reader_->ReadItemInPlace(); });
  }

  // Starts the items of the file open for reading again, from the bytes read.
  void ReadAgain() {
    if (mode_ == Mode::kClosed) RaiseFault(kBadFileNameOrNumber, "ReadAgain");
    if (mode_ != Mode::kReading) RaiseFault(kBadFileMode, "ReadAgain");
    // The reader before holds items given in place, which stay valid until the close.
    earlier_.push_back(std::move(reader_));
    reader_ = std::make_unique<ItemReader>(std::string_view(bytes_));
  }

  // Adds one line to the save in progress.
  void WriteLine(std::string_view text) {
    constexpr std::string_view kWhere = "WriteLine";
    if (mode_ == Mode::kClosed) RaiseFault(kBadFileNameOrNumber, kWhere);
    if (mode_ != Mode::kWriting) RaiseFault(kBadFileMode, kWhere);
    pending_ += EncodeLine(text);
    pending_ += "\r\n";
  }

  bool IsOpen() const { return mode_ != Mode::kClosed; }

  // The canonical load from the file open for reading; its records become the base.
  bool Load(ReminderTable& table) {
    std::vector<Reminder> records;
    const bool sawEnd = ReadRecords([this] { return ReadItem(); }, records);
    FillTable(table, records);
    loaded_ = LoadedRecords{std::move(records), opened_};
    emptied_ = false;
    keptBytes_.reset();
    return sawEnd;
  }

  // The canonical save of `table` as `name`, merged with what is there now;
  // after StartEmptied, the file's contents kept before they are replaced.
  void Save(ReminderTable& table, std::string_view name) {
    constexpr std::string_view kWhere = "SaveTable";
    if (mode_ != Mode::kClosed) RaiseFault(kFileAlreadyOpen, kWhere);
    const std::string resolved = ResolveName(name, kWhere);
    const std::string target = FollowTrustedLinks(resolved, kWhere, resolved);
    if (loaded_ && loaded_->file && loaded_->file->path != target) {
      RaiseDatesFault(kPathFileAccessError, kWhere, resolved,
                      "it now leads to " + target + ", not to " + loaded_->file->path +
                          " that was loaded; nothing was saved");
    }
    const std::vector<Reminder> mine = RecordsOf(table);
    std::vector<Reminder> merged;
    std::string notKept;  // why no copy of the emptied file could be made, when none was
    auto produce = [&](const std::string* now) -> std::string {
      if (!loaded_) {
        merged = mine;
        if (emptied_ && now != nullptr && HoldsRecords(*now) && keptBytes_ != *now) {
          // A file that this save cannot replace is not copied either: its fault comes first.
          const FileDescriptor folder = OpenFolder(target, kWhere, resolved);
          CheckDatesFileWritable(folder.get(), BaseNameOf(target), kWhere, resolved);
          // Emptied only once a copy of what it held is kept; else its records stay.
          if (const auto kept = KeepEmptiedContents(*now, diskWait_, notKept)) {
            keptBytes_ = *now;
            // Told even when this save fails after all: the copy is there.
            TellAtEnd(std::string(program_invocation_short_name) + ": a copy of " +
                      AbsolutePathOf(target) + " as it stood before emptying it is kept as " +
                      kept->folder.path() + "/" + kept->name +
                      "; copy that over it to have those reminders back");
          } else {
            const auto theirs = ReadableRecords(*now);
            if (!theirs) {
              RaiseDatesFault(kPathFileAccessError, kWhere, resolved,
                              "it was to be emptied, but a copy of what it holds could not "
                              "be kept first (" +
                                  notKept + "); nothing was saved");
            }
            merged = MergeReminders({}, mine, *theirs);
          }
        }
      } else {
        const std::vector<Reminder> theirs =
            now != nullptr ? ParseRecords(*now, resolved, kWhere) : std::vector<Reminder>{};
        merged = MergeReminders(loaded_->records, mine, theirs);
      }
      if (merged.size() > static_cast<size_t>(kMaxReminders)) {
        RaiseDatesFault(kOverflow, kWhere, resolved,
                        "with the reminders another program saved meanwhile it would hold " +
                            std::to_string(merged.size()) + ", more than " +
                            std::to_string(kMaxReminders) + "; nothing was saved");
      }
      return FileText(merged);
    };
    const FileIdentity saved = Store(target, resolved, kWhere, produce);
    if (!notKept.empty()) {
      TellAtEnd(std::string(program_invocation_short_name) + ": " + AbsolutePathOf(target) +
                " was not emptied, since a copy of its reminders could not be kept first (" +
                notKept + "); they stay in it, with the new ones after them");
    }
    emptied_ = false;
    keptBytes_.reset();
    FillTable(table, merged);
    loaded_ = LoadedRecords{std::move(merged), saved};
  }

  void StartWithNoFile() {
    loaded_ = LoadedRecords{};
    emptied_ = false;
    keptBytes_.reset();
  }

  void StartEmptied() {
    loaded_.reset();
    emptied_ = true;
    keptBytes_.reset();
  }

  void SetDiskWait(DiskWait diskWait) { diskWait_ = std::move(diskWait); }

 private:
  // What `read` reads from the file open for reading; its faults carry
  // their cause, for the loads and for a program that reads the items itself.
  template <class Read>
  auto Reading(const Read& read) -> decltype(read()) {
    if (mode_ == Mode::kClosed) RaiseFault(kBadFileNameOrNumber, "ReadItem");
    if (mode_ != Mode::kReading) RaiseFault(kBadFileMode, "ReadItem");
    try {
      return read();
    } catch (const Fault& fault) {
      if (fault.number() == kInputPastEndOfFile) {
        RaiseDatesFault(kInputPastEndOfFile, "ReadItem", name_, EndOfFileCause(bytes_, name_));
      }
      if (fault.number() == kOutOfStringSpace) {
        RaiseDatesFault(kOutOfStringSpace, "ReadItem", name_,
                        "an item is longer than " + std::to_string(kMaxTextLength) + " bytes");
      }
      throw;
    }
  }

  // The folder of `target`, open; faults with the detail about `file`.
  static FileDescriptor OpenFolder(const std::string& target, std::string_view where,
                                   std::string_view file) {
    FileDescriptor dir(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) RaiseDatesError(errno, where, file, DatesAction::kSave);
    return dir;
  }

  // Saves the file `target` (its links followed; `file` names it for the
  // details) under its exclusive lock, with the contents that `produce`
  // makes of what it holds now (nothing: there is no file yet). Returns
  // what identifies the file saved.
  FileIdentity Store(const std::string& target, const std::string& file, std::string_view where,
                     const std::function<std::string(const std::string* now)>& produce) {
    const FileDescriptor dir = OpenFolder(target, where, file);
    SaveTarget to;
    to.dirFd = dir.get();
    to.folderPath = FolderOf(target);
    to.base = BaseNameOf(target);
    to.file = file;
    to.diskWait = diskWait_;
    const FileIdentity* was = loaded_ && loaded_->file ? &*loaded_->file : nullptr;
    for (;;) {
      auto lock =
          DatesLock::Take(dir.get(), to.base, DatesLock::Kind::kExclusive, true, where, file);
      std::string now;
      to.fileFd = -1;
      if (lock) {
        if (was != nullptr && !StillTheFile(lock->status(), *was)) {
          RaiseDatesFault(kPathFileAccessError, where, file,
                          "it is no longer the file that was loaded (it was replaced by a file "
                          "of another owner or on another disk); nothing was saved");
        }
        RecoverDatesFile(lock->fd(), lock->status(), target, where, file, kJournalWait, diskWait_);
        std::optional<std::string> bytes = ReadWhole(lock->fd(), kNoLimit);
        if (!bytes) RaiseDatesError(errno, where, file, DatesAction::kRead);
        now = std::move(*bytes);
        to.fileFd = lock->fd();
        to.status = lock->status();
      } else if (was != nullptr) {
        RaiseDatesFault(kFileNotFound, where, file,
                        "the file that was loaded is gone; nothing was saved");
      }
      const std::string bytes = produce(lock ? &now : nullptr);
      struct stat saved {};
      // A new file that another program made first is merged with on the next round.
      if (!SaveDatesFile(to, now, bytes, where, saved)) continue;
      return FileIdentity{saved.st_dev, saved.st_ino, saved.st_uid, target};
    }
  }

  Mode mode_ = Mode::kClosed;
  std::string bytes_;  // the contents of the file open for reading
  std::unique_ptr<ItemReader> reader_;
  std::vector<std::unique_ptr<ItemReader>> earlier_;  // the readers before ReadAgain
  std::string name_;                    // the open file's name, for the details of faults
  std::string pending_;                 // the lines of the save in progress
  std::string target_;                  // the file the save replaces, its links followed
  std::optional<FileIdentity> opened_;  // the file last opened for reading
  std::optional<LoadedRecords> loaded_;
  // The table was emptied by the user (StartEmptied) and not saved since.
  bool emptied_ = false;
  // The file's contents that a copy was kept of since then, for a save that
  // failed: the next one makes no second copy of the same.
  std::optional<std::string> keptBytes_;
  DiskWait diskWait_;
};

DatesFile::DatesFile() : core_(std::make_shared<DatesFileCore>()) {}

DatesFile::~DatesFile() = default;

std::function<void()> DatesFile::Closer() const {
  return [core = std::weak_ptr<DatesFileCore>(core_)] {
    if (auto open = core.lock()) open->Close();
  };
}

void DatesFile::SetDiskWait(DiskWait diskWait) {
  core_->SetDiskWait(std::move(diskWait));
}

void DatesFile::OpenForReading(std::string_view name) {
  core_->OpenForReading(name);
}

void DatesFile::OpenForWriting(std::string_view name) {
  core_->OpenForWriting(name);
}

void DatesFile::CloseFile() {
  core_->Close();
}

void DatesFile::Abandon() {
  core_->Drop();
}

std::string DatesFile::ReadItem() {
  return core_->ReadItem();
}

std::string_view DatesFile::ReadItemInPlace() {
  return core_->ReadItemInPlace();
}

void DatesFile::ReadAgain() {
  core_->ReadAgain();
}

void DatesFile::WriteLine(std::string_view text) {
  core_->WriteLine(text);
}

bool DatesFile::IsOpen() const {
  return core_->IsOpen();
}

void DatesFile::StartWithNoFile() {
  core_->StartWithNoFile();
}

void DatesFile::StartEmptied() {
  core_->StartEmptied();
}

std::string ResolveDatesName(std::string_view name) {
  return ResolveName(name, "ResolveDatesName");
}

bool LoadTable(DatesFile& file, ReminderTable& table) {
  return file.core_->Load(table);
}

void SaveTable(DatesFile& file, ReminderTable& table, std::string_view name) {
  file.CloseFile();
  file.core_->Save(table, name);
}

void SaveTable(DatesFile& file, const ReminderTable& table, std::string_view name) {
  ReminderTable copy = table;
  SaveTable(file, copy, name);
}

}  // namespace qd
