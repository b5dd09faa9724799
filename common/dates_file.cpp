// The dates file: the case-insensitive name lookup, the open file, and the
// save that puts a complete new file in place of the old one.
#include "common/dates_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace qd {

namespace {

constexpr size_t kWriteBlock = 64 * 1024;

// --- The save in progress, kept where a signal handler can reach it ---------

char pendingSavePath[4096 + 256];
volatile std::sig_atomic_t pendingSaveSet = 0;

// Records `path` as the temporary file to remove if the program is killed.
bool RegisterPendingSave(const std::string& path) {
  pendingSaveSet = 0;
  if (path.size() >= sizeof pendingSavePath) return false;
  std::memcpy(pendingSavePath, path.c_str(), path.size() + 1);
  pendingSaveSet = 1;
  return true;
}

// Forgets the registered temporary file.
void ClearPendingSave() {
  pendingSaveSet = 0;
}

// --- Names and paths ------------------------------------------------------------

// `text` with ASCII letters in lower case.
std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower;
}

// The directory part of `path` ("." for a bare name).
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The last component of `path`.
std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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
               : DirectoryOf(path) + "/" + next;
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
  bool exact = false;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const std::string_view found = entry->d_name;
    if (found.size() != wanted.size() || LowerCase(found) != wanted) continue;
    if (found == name) exact = true;
    if (first.empty() || found < first) first = found;
  }
  const int error = errno;
  closedir(dir);
  if (error != 0) RaiseFault(FaultForErrno(error), where);
  if (exact) return std::string(name);
  return first.empty() ? wanted : first;
}

// Whether `st` is a device or socket rather than a file that holds dates.
bool IsDevice(const struct stat& st) {
  return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode);
}

// Writes all of `bytes` to `fd`; false with errno set on failure.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// --- The open file --------------------------------------------------------------

// The file state, shared with the end-of-program closer so that the closer
// stays harmless after the DatesFile has gone.
class DatesFileCore {
 public:
  enum class Mode { kClosed, kReading, kWriting };

  // Closes whatever is open, dropping a save that was not closed.
  ~DatesFileCore() { Drop(); }

  // Opens `name` for reading.
  void OpenForReading(std::string_view name) {
    constexpr std::string_view kWhere = "OpenForReading";
    if (mode_ != Mode::kClosed) RaiseFault(kFileAlreadyOpen, kWhere);
    const std::string path = ResolveName(name, kWhere);
    // Non-blocking so that a FIFO of that name cannot hang the open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) RaiseFault(FaultForErrno(errno), kWhere);
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
      close(fd);
      RaiseFault(FaultForErrno(error), kWhere);
    }
    // A device never ends (/dev/zero would be read for ever, its bytes 0 all dropped).
    if (IsDevice(st)) {
      close(fd);
      RaiseFault(kPathFileAccessError, kWhere);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    reader_ = std::make_unique<ItemReader>(fd);
    mode_ = Mode::kReading;
  }

  // Starts a save of `name`: a new temporary file beside the file it will replace.
  void OpenForWriting(std::string_view name) {
    constexpr std::string_view kWhere = "OpenForWriting";
    if (mode_ != Mode::kClosed) RaiseFault(kFileAlreadyOpen, kWhere);
    target_ = FollowLinks(ResolveName(name, kWhere), kWhere);
    struct stat st {};
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) RaiseFault(FaultForErrno(errno), kWhere);
    if (exists && (S_ISDIR(st.st_mode) || IsDevice(st))) RaiseFault(kPathFileAccessError, kWhere);
    if (exists && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
      RaiseFault(FaultForErrno(errno), kWhere);
    }
    directory_ = DirectoryOf(target_);
    const std::string prefix = (directory_ == "." ? std::string() : directory_ + "/") + "." +
                               BaseOf(target_) + "." + std::to_string(getpid()) + ".";
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0;; ++attempt) {
      temp_ = prefix + std::to_string(random() % 1000000) + ".tmp";
      // Registered before it exists, so no moment passes with an unlisted temporary file.
      if (!RegisterPendingSave(temp_)) RaiseFault(kBadFileName, kWhere);
      fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
      if (fd_ >= 0) break;
      const int error = errno;
      ClearPendingSave();
      if (error != EEXIST || attempt >= 100) RaiseFault(FaultForErrno(error), kWhere);
    }
    mode_ = Mode::kWriting;
    if (exists) {
      // The new file takes the old one's owner (when allowed) and permission bits.
      if (st.st_uid != geteuid() || st.st_gid != getegid()) {
        [[maybe_unused]] const int ignored = fchown(fd_, st.st_uid, st.st_gid);
      }
      if (fchmod(fd_, st.st_mode & 07777) != 0) FailSave(kWhere);
    }
    pending_.clear();
  }

  // Closes the open file; a save is completed and put in place.
  void Close() {
    if (mode_ == Mode::kReading) {
      Drop();
      return;
    }
    if (mode_ != Mode::kWriting) return;
    constexpr std::string_view kWhere = "CloseFile";
    if (!WriteAll(fd_, pending_)) FailSave(kWhere);
    pending_.clear();
    if (fsync(fd_) != 0 && errno != EINVAL) FailSave(kWhere);
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) FailSave(kWhere);
    if (rename(temp_.c_str(), target_.c_str()) != 0) FailSave(kWhere);
    ClearPendingSave();
    mode_ = Mode::kClosed;
    // The rename is durable only once the directory itself is on disk.
    const int dir = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) RaiseFault(FaultForErrno(errno), kWhere);
    const int synced = fsync(dir);
    const int error = errno;
    close(dir);
    if (synced != 0 && error != EINVAL) RaiseFault(FaultForErrno(error), kWhere);
  }

  // Closes the file without completing a save; the old file stays as it was.
  void Drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (mode_ == Mode::kWriting) {
      unlink(temp_.c_str());
      ClearPendingSave();
    }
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
    if (pending_.size() >= kWriteBlock) {
      if (!WriteAll(fd_, pending_)) FailSave(kWhere);
      pending_.clear();
    }
  }

  bool IsOpen() const { return mode_ != Mode::kClosed; }

 private:
  // Removes the save in progress and raises the fault for the current errno.
  [[noreturn]] void FailSave(std::string_view where) {
    const int error = errno;
    Drop();
    RaiseFault(FaultForErrno(error), where);
  }

  Mode mode_ = Mode::kClosed;
  int fd_ = -1;
  std::unique_ptr<ItemReader> reader_;
  std::string pending_;  // lines not yet written
  std::string target_;
  std::string temp_;
  std::string directory_;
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

void RemovePendingSaveFile() noexcept {
  if (pendingSaveSet != 0) {
    unlink(pendingSavePath);
    pendingSaveSet = 0;
  }
}

}  // namespace qd
