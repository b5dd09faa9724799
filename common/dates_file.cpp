// The dates file: the name lookup, the open file, and the lines of a save,
// which CloseFile hands to SaveDatesFile as one whole new file.
#include "common/dates_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/dates_save.h"
#include "common/file_io.h"
#include "common/save_journal.h"

namespace qd {

namespace {

// --- Names and paths ------------------------------------------------------------

// `text` with ASCII letters in lower case.
std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower;
}

// The path that `path` finally names once symbolic links are followed (it may not exist yet).
std::string FollowLinks(std::string path, std::string_view where) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      RaiseFault(FaultForErrno(errno), where);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t got = readlink(path.c_str(), target.data(), target.size());
    if (got < 0) RaiseFault(FaultForErrno(errno), where);
    // The link changed under us if it no longer fits; look again.
    if (static_cast<size_t>(got) >= target.size()) continue;
    std::string next(target.data(), static_cast<size_t>(got));
    if (next.empty()) RaiseFault(kPathNotFound, where);
    path = (next.front() == '/' || path.find('/') == std::string::npos)
               ? next
               : FolderOf(path) + "/" + next;
  }
  RaiseFault(kPathNotFound, where);
}

// ResolveDatesName with the operation named in a fault.
std::string ResolveName(std::string_view name, std::string_view where) {
  if (name.find('/') != std::string_view::npos) return std::string(name);
  DIR* dir = opendir(".");
  if (dir == nullptr) RaiseFault(FaultForErrno(errno), where);
  const std::string wanted = LowerCase(name);
  std::string first;
  bool lowerFound = false;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const std::string_view found = entry->d_name;
    if (found.size() != wanted.size() || LowerCase(found) != wanted) continue;
    if (found == wanted) lowerFound = true;
    if (first.empty() || found < first) first = found;
  }
  const int error = errno;
  closedir(dir);
  if (error != 0) RaiseFault(FaultForErrno(error), where);
  // The same answer for every spelling asked for, so that both programs reach one file.
  if (lowerFound || first.empty()) return wanted;
  return first;
}

// --- The open file --------------------------------------------------------------

// The file state, shared with the end-of-program closer so that the closer
// stays harmless after the DatesFile has gone.
class DatesFileCore {
 public:
  enum class Mode { kClosed, kReading, kWriting };

  // Closes whatever is open, dropping a save that was not closed.
  ~DatesFileCore() { Drop(); }

  // Opens `name` for reading, once a save of it that was cut short is undone.
  void OpenForReading(std::string_view name) {
    constexpr std::string_view kWhere = "OpenForReading";
    if (mode_ != Mode::kClosed) RaiseFault(kFileAlreadyOpen, kWhere);
    const std::string path = ResolveName(name, kWhere);
    RecoverDatesFile(path, kWhere);
    // Non-blocking so that a FIFO of that name cannot hang the open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) RaiseFault(FaultForErrno(errno), kWhere);
    struct stat st {};
    const bool known = fstat(fd, &st) == 0;
    const int error = errno;
    // Only a regular file ends: a FIFO, a device or a folder is no dates file.
    if (!known || !S_ISREG(st.st_mode)) {
      close(fd);
      RaiseFault(known ? kPathFileAccessError : FaultForErrno(error), kWhere);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    reader_ = std::make_unique<ItemReader>(fd);
    mode_ = Mode::kReading;
  }

  // Starts a save of `name`: the lines are collected until CloseFile.
  void OpenForWriting(std::string_view name) {
    constexpr std::string_view kWhere = "OpenForWriting";
    if (mode_ != Mode::kClosed) RaiseFault(kFileAlreadyOpen, kWhere);
    std::string target = FollowLinks(ResolveName(name, kWhere), kWhere);
    RecoverDatesFile(target, kWhere);
    CheckDatesFileWritable(target, kWhere);
    target_ = std::move(target);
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
    Drop();
    SaveDatesFile(target_, bytes, "CloseFile");
  }

  // Closes the file without completing a save; the old file stays as it was.
  void Drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    reader_.reset();
    pending_.clear();
    mode_ = Mode::kClosed;
  }

  // The next item of the file open for reading.
  std::string ReadItem() {
    if (mode_ == Mode::kClosed) RaiseFault(kBadFileNameOrNumber, "ReadItem");
    if (mode_ != Mode::kReading) RaiseFault(kBadFileMode, "ReadItem");
    return reader_->ReadItem();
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

 private:
  Mode mode_ = Mode::kClosed;
  int fd_ = -1;
  std::unique_ptr<ItemReader> reader_;
  std::string pending_;  // the lines of the save in progress
  std::string target_;   // the file the save replaces, its links followed
};

}  // namespace

struct DatesFile::State {
  std::shared_ptr<DatesFileCore> core = std::make_shared<DatesFileCore>();
};

DatesFile::DatesFile() : state_(new State) {}

DatesFile::DatesFile(Console& console) : state_(new State) {
  console.AtEnd([core = std::weak_ptr<DatesFileCore>(state_->core)] {
    if (auto open = core.lock()) open->Close();
  });
}

DatesFile::~DatesFile() {
  delete state_;
}

void DatesFile::OpenForReading(std::string_view name) {
  state_->core->OpenForReading(name);
}

void DatesFile::OpenForWriting(std::string_view name) {
  state_->core->OpenForWriting(name);
}

void DatesFile::CloseFile() {
  state_->core->Close();
}

void DatesFile::Abandon() {
  state_->core->Drop();
}

std::string DatesFile::ReadItem() {
  return state_->core->ReadItem();
}

void DatesFile::WriteLine(std::string_view text) {
  state_->core->WriteLine(text);
}

bool DatesFile::IsOpen() const {
  return state_->core->IsOpen();
}

std::string ResolveDatesName(std::string_view name) {
  return ResolveName(name, "ResolveDatesName");
}

bool LoadTable(DatesFile& file, ReminderTable& table) {
  table.slots[0] = Reminder{};
  table.count = 0;
  for (int n = 1; n <= kMaxReminders; ++n) {
    Reminder& slot = table.slots[n];
    slot.dateText = file.ReadItem();
    if (slot.dateText == "END") return true;
    slot.name = file.ReadItem();
    slot.message = file.ReadItem();
    table.count = n;
  }
  return false;
}

void SaveTable(DatesFile& file, const ReminderTable& table, std::string_view name) {
  file.CloseFile();
  file.OpenForWriting(name);
  const int count =
      table.count < 0 ? 0 : (table.count > kMaxReminders ? kMaxReminders : table.count);
  for (int k = 1; k <= count; ++k) {
    file.WriteLine(table.slots[k].dateText);
    file.WriteLine(table.slots[k].name);
    file.WriteLine(table.slots[k].message);
  }
  file.WriteLine("END");
  file.CloseFile();
}

}  // namespace qd
