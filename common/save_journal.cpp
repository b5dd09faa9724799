#include "common/save_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <thread>

#include "common/faults.h"
#include "common/file_io.h"

namespace qd {

namespace {

constexpr std::string_view kMagic = "quill-daystone journal 1\n";
constexpr std::chrono::milliseconds kRetryPause{10};
constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

// A 64-bit FNV-1a checksum carried on over `bytes`.
std::uint64_t Checksum(std::uint64_t sum, std::string_view bytes) {
  for (const char c : bytes) {
    sum ^= static_cast<unsigned char>(c);
    sum *= 0x100000001b3ULL;
  }
  return sum;
}

constexpr std::uint64_t kChecksumStart = 0xcbf29ce484222325ULL;

// The checksum of a journal's numbers line (without the checksum), path and contents.
std::uint64_t JournalChecksum(std::string_view numbers, std::string_view path,
                              std::string_view bytes) {
  std::uint64_t sum = Checksum(kChecksumStart, numbers);
  sum = Checksum(sum, "\n");
  sum = Checksum(sum, path);
  sum = Checksum(sum, "\n");
  return Checksum(sum, bytes);
}

// `value` as sixteen lower-case hexadecimal digits.
std::string Hex(std::uint64_t value) {
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[i] = "0123456789abcdef"[value & 15];
  return text;
}

// Takes a decimal (or, with `hex`, hexadecimal) number and the blank after it
// (none at the end of `text`) from the front of `text`.
bool TakeNumber(std::string_view& text, std::uint64_t& value, bool hex = false) {
  value = 0;
  size_t digits = 0;
  while (digits < text.size() && text[digits] != ' ') {
    const char c = text[digits];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    const std::uint64_t base = hex ? 16 : 10;
    if (digit < 0 || value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) {
      return false;
    }
    value = value * base + static_cast<std::uint64_t>(digit);
    ++digits;
  }
  if (digits == 0) return false;
  text.remove_prefix(digits < text.size() ? digits + 1 : digits);
  return true;
}

// What one look at a file's journal found.
enum class JournalLook {
  kNone,     // no journal (or one put back and removed now)
  kBusy,     // a journal that a live save holds
  kChanged,  // the journal changed while it was looked at: look again
};

// Writes `old` back as the whole contents of the file at `path`, which must
// still be the file with `st`'s identity; faults (naming `where`) when it cannot.
void PutBack(const std::string& path, const struct stat& st, const std::string& old,
             std::string_view where) {
  FileDescriptor fd(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) RaiseFault(FaultForErrno(errno), where);
  struct stat now {};
  if (fstat(fd.get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev ||
      now.st_ino != st.st_ino) {
    RaiseFault(kPathFileAccessError, where);
  }
  if (!RewriteWhole(fd.get(), old) || fd.Close() != 0) {
    RaiseFault(FaultForErrno(errno), where);
  }
}

// Looks once for the journal of the file at `path` (identity `st`) in
// `folder`: one that no process holds is put back (when whole and of this
// file) and removed; one that is held is left alone.
JournalLook LookAtJournal(const StateFolder& folder, const struct stat& st, const std::string& path,
                          std::string_view where) {
  const std::string name = JournalName(st);
  // A link or anything else that is not a regular file is not a journal of ours.
  FileDescriptor fd(
      openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return JournalLook::kNone;
  struct stat held {};
  if (fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return JournalLook::kNone;
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? JournalLook::kBusy : JournalLook::kNone;
  }
  // Locked: still the journal under that name, not one removed meanwhile?
  struct stat named {};
  if (fstatat(folder.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    return JournalLook::kChanged;
  }
  const std::optional<std::string> bytes = ReadWhole(fd.get(), kNoLimit);
  if (!bytes) RaiseFault(FaultForErrno(errno), where);
  // A torn journal was not yet whole, so its save had not touched the file.
  const std::optional<JournalContents> journal = ParseJournal(*bytes);
  if (journal && journal->device == st.st_dev && journal->inode == st.st_ino) {
    PutBack(path, st, journal->bytes, where);
  }
  if (unlinkat(folder.fd(), name.c_str(), 0) != 0 || !SyncFolder(folder.fd())) {
    RaiseFault(FaultForErrno(errno), where);
  }
  return JournalLook::kNone;
}

// Looks at the journal of the file at `path` (identity `st`) until no live
// save holds one, putting back and removing one that has lost its writer;
// false when a save still holds it at `deadline`.
bool AwaitFreeJournal(const StateFolder& folder, const struct stat& st, const std::string& path,
                      std::string_view where, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const JournalLook look = LookAtJournal(folder, st, path, where);
    if (look == JournalLook::kNone) return true;
    if (look == JournalLook::kBusy) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kRetryPause);
    }
  }
}

}  // namespace

std::string JournalName(const struct stat& st) {
  return "dates-" + std::to_string(static_cast<std::uint64_t>(st.st_dev)) + "-" +
         std::to_string(static_cast<std::uint64_t>(st.st_ino)) + ".journal";
}

std::string JournalBytes(const struct stat& st, const std::string& path, std::string_view bytes) {
  const std::string numbers = std::to_string(static_cast<std::uint64_t>(st.st_dev)) + " " +
                              std::to_string(static_cast<std::uint64_t>(st.st_ino)) + " " +
                              std::to_string(path.size()) + " " + std::to_string(bytes.size());
  std::string journal(kMagic);
  journal += numbers + " " + Hex(JournalChecksum(numbers, path, bytes)) + "\n";
  journal += path;
  journal += '\n';
  journal += bytes;
  return journal;
}

std::optional<JournalContents> ParseJournal(std::string_view journal) {
  if (journal.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  journal.remove_prefix(kMagic.size());
  const size_t lineEnd = journal.find('\n');
  if (lineEnd == std::string_view::npos) return std::nullopt;
  std::string_view line = journal.substr(0, lineEnd);
  const size_t lastBlank = line.rfind(' ');
  if (lastBlank == std::string_view::npos) return std::nullopt;
  const std::string_view numbers = line.substr(0, lastBlank);
  std::uint64_t device = 0, inode = 0, pathSize = 0, size = 0, sum = 0;
  if (!TakeNumber(line, device) || !TakeNumber(line, inode) || !TakeNumber(line, pathSize) ||
      !TakeNumber(line, size) || !TakeNumber(line, sum, true) || !line.empty()) {
    return std::nullopt;
  }
  const std::string_view body = journal.substr(lineEnd + 1);
  if (pathSize >= body.size() || body.size() - pathSize - 1 != size || body[pathSize] != '\n') {
    return std::nullopt;
  }
  const std::string_view path = body.substr(0, pathSize);
  const std::string_view bytes = body.substr(pathSize + 1);
  if (JournalChecksum(numbers, path, bytes) != sum) return std::nullopt;
  JournalContents contents;
  contents.device = static_cast<dev_t>(device);
  contents.inode = static_cast<ino_t>(inode);
  contents.path = path;
  contents.bytes = bytes;
  return contents;
}

bool RecoverDatesFile(const std::string& path, std::string_view where,
                      std::chrono::milliseconds wait) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  const auto folder = StateFolder::Open(StateFolderPath(), false);
  if (!folder) return true;
  return AwaitFreeJournal(*folder, st, path, where, std::chrono::steady_clock::now() + wait);
}

SaveJournal::SaveJournal(const StateFolder& folder, int fileFd, const struct stat& st,
                         const std::string& path, std::string_view where)
    : folder_(folder), name_(JournalName(st)) {
  const auto deadline = std::chrono::steady_clock::now() + kJournalWait;
  // Another save in place of this file ends first; the last save wins.
  for (;;) {
    if (!AwaitFreeJournal(folder, st, path, where, deadline)) {
      RaiseFault(kPathFileAccessError, where);
    }
    std::optional<std::string> old = ReadWhole(fileFd, kNoLimit);
    if (!old) RaiseFault(FaultForErrno(errno), where);
    RemoveStaleTemporaries(folder.fd(), name_);
    std::string temporary;
    FileDescriptor fd(CreateTemporary(folder.fd(), name_, 0600, temporary));
    if (!fd.valid()) RaiseFault(FaultForErrno(errno), where);
    // Locked before it has its name, so that no one ever finds it unheld.
    bool ok = flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
              WriteAll(fd.get(), JournalBytes(st, path, *old)) && SyncFile(fd.get()) &&
              RenameNoReplace(folder.fd(), temporary, name_);
    const int error = errno;
    if (!ok) {
      unlinkat(folder.fd(), temporary.c_str(), 0);
      if (error == EEXIST) {
        // Another save made its journal first: wait for it as above.
        if (std::chrono::steady_clock::now() >= deadline) RaiseFault(kPathFileAccessError, where);
        std::this_thread::sleep_for(kRetryPause);
        continue;
      }
      RaiseFault(FaultForErrno(error), where);
    }
    // The journal's name is on disk before any byte of the file changes.
    if (!SyncFolder(folder.fd())) {
      const int syncError = errno;
      unlinkat(folder.fd(), name_.c_str(), 0);
      RaiseFault(FaultForErrno(syncError), where);
    }
    oldBytes_ = std::move(*old);
    // Kept open, and so locked, until the save ends.
    fd_ = fd.Release();
    return;
  }
}

SaveJournal::~SaveJournal() {
  if (fd_ >= 0) close(fd_);
}

bool SaveJournal::Finish() {
  if (fd_ < 0) return true;
  const bool removed = unlinkat(folder_.fd(), name_.c_str(), 0) == 0 && SyncFolder(folder_.fd());
  const int error = errno;
  close(fd_);
  fd_ = -1;
  errno = error;
  return removed;
}

}  // namespace qd
