// The dates file: the item rules over a file read in blocks, the quoted form
// for texts the line format cannot hold, the case-insensitive name lookup,
// and the save that puts a complete new file in place of the old one.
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

constexpr size_t kMaxItem = 32767;
constexpr size_t kBlockSize = 64 * 1024;
constexpr int kNoByte = -1;  // the end of the file (or a Ctrl-Z) where a byte was wanted

constexpr int kTab = 9;
constexpr int kLf = 10;
constexpr int kCr = 13;
constexpr int kCtrlZ = 26;
constexpr int kSpace = 32;
constexpr int kQuote = 34;
constexpr int kComma = 44;

// Inside a quoted item a double quote followed by one of these stands for a byte.
constexpr int kEscapedQuote = kQuote;
constexpr int kEscapedNul = '@';
constexpr int kEscapedCtrlZ = 'Z';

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

// --- Reading ------------------------------------------------------------------

// The bytes of the file open for reading, fetched in blocks as the items need
// them, with bytes 0 left out and a Ctrl-Z taken as the end of the file.
class BlockReader {
 public:
  // Reads from `fd`, which stays owned by the caller.
  explicit BlockReader(int fd) : fd_(fd), block_(kBlockSize) {}

  // The byte at the read position, or kNoByte at the end of the file.
  int Peek() {
    for (;;) {
      if (ended_) return kNoByte;
      if (pos_ == len_ && !Fill()) {
        ended_ = true;
        return kNoByte;
      }
      const auto c = static_cast<unsigned char>(block_[pos_]);
      if (c == 0) {
        ++pos_;
        continue;
      }
      // The end-of-file mark is never passed, so reading stops for good here.
      if (c == kCtrlZ) {
        ended_ = true;
        return kNoByte;
      }
      return c;
    }
  }

  // Consumes the byte that Peek gave.
  void Advance() { ++pos_; }

  // Consumes and returns the byte at the read position, or kNoByte at the end.
  int Next() {
    const int c = Peek();
    if (c != kNoByte) Advance();
    return c;
  }

 private:
  // Reads the next block; false at the end of the file.
  bool Fill() {
    for (;;) {
      const ssize_t got = read(fd_, block_.data(), block_.size());
      if (got > 0) {
        pos_ = 0;
        len_ = static_cast<size_t>(got);
        return true;
      }
      if (got == 0) return false;
      if (errno != EINTR) RaiseFault(FaultForErrno(errno), "ReadItem");
    }
  }

  int fd_;
  std::vector<char> block_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
};

// Appends `count` copies of byte `c` to `item`, faulting past the text limit.
void AppendToItem(std::string& item, int c, size_t count = 1) {
  if (count > kMaxItem - item.size()) RaiseFault(kOutOfStringSpace, "ReadItem");
  item.append(count, static_cast<char>(c));
}

// Reads the rest of a quoted item whose opening quote has been consumed.
std::string ReadQuotedItem(BlockReader& in) {
  std::string item;
  for (;;) {
    int c = in.Next();
    if (c == kNoByte) return item;  // no closing quote: the item runs to the end
    if (c == kQuote) {
      const int after = in.Peek();
      if (after == kEscapedQuote) {
        c = kQuote;
      } else if (after == kEscapedNul) {
        c = 0;
      } else if (after == kEscapedCtrlZ) {
        c = kCtrlZ;
      } else {
        break;
      }
      in.Advance();
    }
    AppendToItem(item, c);
  }
  // After the closing quote: blanks, then one separator; any other byte starts the next item.
  int c = in.Peek();
  while (c == kSpace) {
    in.Advance();
    c = in.Peek();
  }
  if (c == kComma) {
    in.Advance();
  } else if (c == kCr) {
    in.Advance();
    if (in.Peek() == kLf) in.Advance();
  }
  return item;
}

// The next byte of an unquoted item, or kNoByte once the item has ended (its separator consumed).
int NextUnquotedByte(BlockReader& in) {
  for (;;) {
    const int c = in.Next();
    if (c == kNoByte || c == kComma) return kNoByte;
    if (c == kCr) {
      if (in.Peek() == kLf) in.Advance();
      return kNoByte;
    }
    if (c != kLf) return c;
    // A lone LF does not end the item; a CR right after it goes with it.
    if (in.Peek() == kCr) in.Advance();
  }
}

// Reads an unquoted item, trimmed, or in its quote form when it starts with a quote after tabs.
std::string ReadUnquotedItem(BlockReader& in) {
  int c = NextUnquotedByte(in);
  bool onlyTabs = true;
  while (c == kSpace || c == kTab) {
    if (c == kSpace) onlyTabs = false;
    c = NextUnquotedByte(in);
  }
  std::string item;
  if (c == kQuote && onlyTabs) {
    // The text between this quote and the next one; the rest of the item is dropped.
    for (c = NextUnquotedByte(in); c != kNoByte && c != kQuote; c = NextUnquotedByte(in)) {
      AppendToItem(item, c);
    }
    while (c != kNoByte) c = NextUnquotedByte(in);
    return item;
  }
  // Spaces are held back until a later byte shows they are not trailing.
  size_t spaces = 0;
  for (; c != kNoByte; c = NextUnquotedByte(in)) {
    if (c == kSpace) {
      ++spaces;
      continue;
    }
    if (spaces > 0) AppendToItem(item, kSpace, spaces);
    spaces = 0;
    AppendToItem(item, c);
  }
  return item;
}

// Reads one item by the item rules.
std::string ReadOneItem(BlockReader& in) {
  int c = in.Peek();
  while (c == kSpace) {
    in.Advance();
    c = in.Peek();
  }
  if (c == kNoByte) RaiseFault(kInputPastEndOfFile, "ReadItem");
  if (c == kQuote) {
    in.Advance();
    return ReadQuotedItem(in);
  }
  return ReadUnquotedItem(in);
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
    reader_ = std::make_unique<BlockReader>(fd);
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
    return ReadOneItem(*reader_);
  }

  // Adds one line to the save in progress.
  void WriteLine(std::string_view text) {
    constexpr std::string_view kWhere = "WriteLine";
    if (mode_ == Mode::kClosed) RaiseFault(kBadFileNameOrNumber, kWhere);
    if (mode_ != Mode::kWriting) RaiseFault(kBadFileMode, kWhere);
    pending_ += EncodeLine(text);
    pending_ += "\r\n";
    if (pending_.size() >= kBlockSize) {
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
  std::unique_ptr<BlockReader> reader_;
  std::string pending_;  // lines not yet written
  std::string target_;
  std::string temp_;
  std::string directory_;
};

}  // namespace

struct DatesFile::State {
  std::shared_ptr<DatesFileCore> core = std::make_shared<DatesFileCore>();
};

DatesFile::DatesFile(Console& console) : console_(console), state_(new State) {
  console_.AtEnd([core = std::weak_ptr<DatesFileCore>(state_->core)] {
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

std::string EncodeLine(std::string_view text) {
  bool plain = text.empty() || (text.front() != kQuote && text.front() != kSpace &&
                                text.front() != kTab && text.back() != kSpace);
  for (const char ch : text) {
    const int c = static_cast<unsigned char>(ch);
    if (c == kComma || c == 0 || c == kCtrlZ || c == kLf || c == kCr) plain = false;
  }
  if (plain) return std::string(text);
  std::string line(1, '"');
  for (const char ch : text) {
    const int c = static_cast<unsigned char>(ch);
    if (c == kQuote) {
      line += "\"\"";
    } else if (c == 0) {
      line += "\"@";
    } else if (c == kCtrlZ) {
      line += "\"Z";
    } else {
      line += ch;
    }
  }
  line += '"';
  return line;
}

void RemovePendingSaveFile() noexcept {
  if (pendingSaveSet != 0) {
    unlink(pendingSavePath);
    pendingSaveSet = 0;
  }
}

}  // namespace qd
