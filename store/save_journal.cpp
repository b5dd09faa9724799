#include "store/save_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include "core/characters.h"
#include "core/faults.h"
#include "core/hash.h"
#include "os/file_io.h"
#include "store/dates_faults.h"
#include "store/kept_files.h"

namespace qd {

namespace {

constexpr std::string_view kMagic = "quill-daystone journal 2\n";
constexpr std::string_view kJournalPrefix = "dates-";
constexpr std::string_view kJournalSuffix = ".journal";
// The first form, which held the old contents alone.
constexpr std::string_view kFirstMagic = "quill-daystone journal 1\n";
constexpr std::chrono::milliseconds kRetryPause{10};
// Enough for the magic line and the numbers line of any journal.
constexpr size_t kHeaderLook = 512;

// The checksum of a journal's numbers line (without the checksum), path and contents.
std::uint64_t JournalChecksum(std::string_view numbers, std::string_view path,
                              std::string_view oldBytes, std::string_view newBytes) {
  Fnv1a sum;
  for (const std::string_view part :
       {numbers, std::string_view("\n"), path, std::string_view("\n"), oldBytes, newBytes}) {
    sum.Add(part);
  }
  return sum.value();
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
    if (IsDigit(c)) digit = c - '0';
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

// A journal's header: its numbers, and where its body begins.
struct Header {
  bool first = false;  // the first form (old contents only)
  std::uint64_t device = 0, inode = 0, birth = 0, pathSize = 0, oldSize = 0, newSize = 0, sum = 0;
  std::string_view numbers;  // the numbers line without its checksum
  size_t size = 0;           // of the magic and numbers lines
};

// Reads the header at the front of `journal`.
std::optional<Header> ReadHeader(std::string_view journal) {
  Header header;
  if (journal.substr(0, kMagic.size()) == kMagic) {
    journal.remove_prefix(kMagic.size());
  } else if (journal.substr(0, kFirstMagic.size()) == kFirstMagic) {
    header.first = true;
    journal.remove_prefix(kFirstMagic.size());
  } else {
    return std::nullopt;
  }
  const size_t lineEnd = journal.find('\n');
  if (lineEnd == std::string_view::npos) return std::nullopt;
  std::string_view line = journal.substr(0, lineEnd);
  const size_t lastBlank = line.rfind(' ');
  if (lastBlank == std::string_view::npos) return std::nullopt;
  header.numbers = line.substr(0, lastBlank);
  bool ok = TakeNumber(line, header.device) && TakeNumber(line, header.inode);
  if (header.first) {
    ok = ok && TakeNumber(line, header.pathSize) && TakeNumber(line, header.oldSize);
  } else {
    ok = ok && TakeNumber(line, header.birth) && TakeNumber(line, header.pathSize) &&
         TakeNumber(line, header.oldSize) && TakeNumber(line, header.newSize);
  }
  if (!ok || !TakeNumber(line, header.sum, true) || !line.empty()) return std::nullopt;
  header.size = (header.first ? kFirstMagic.size() : kMagic.size()) + lineEnd + 1;
  return header;
}

// The whole size of the journal with `header`; nothing when it cannot be held.
std::optional<size_t> SizeOf(const Header& header) {
  constexpr std::uint64_t kMax = std::numeric_limits<size_t>::max() / 4;
  if (header.pathSize > kMax || header.oldSize > kMax || header.newSize > kMax) return std::nullopt;
  return header.size + header.pathSize + 1 + header.oldSize + header.newSize;
}

// --- Set-aside journals -------------------------------------------------------------

// Gives `name` in `folder` a new name that says it was set aside (and when);
// that name, or nothing when the rename fails.
std::optional<std::string> SetAside(const StateFolder& folder, const std::string& name,
                                    const DiskWait& diskWait) {
  const std::string stem = name.substr(0, name.size() - kJournalSuffix.size()) + "-set-aside";
  auto aside = KeepUnderFreeName(stem, kJournalSuffix, [&](const std::string& candidate) {
    return RenameNoReplace(folder.fd(), name, candidate);
  });
  if (aside) SyncFolder(folder.fd(), diskWait);
  return aside;
}

// Sets aside the journal `name` of a save of the file `path` that cannot be
// undone, since the file changed after it died, and says so at the program's end.
void SetAsideChanged(const StateFolder& folder, const std::string& name, const std::string& path,
                     std::string_view where, const DiskWait& diskWait) {
  const auto aside = SetAside(folder, name, diskWait);
  if (!aside) RaiseDatesError(errno, where, folder.path(), DatesAction::kSave);
  TellAtEnd(std::string(program_invocation_short_name) + ": " + path +
            " changed after a save of it was cut short, so it was left as it is; that save's "
            "journal, with the file's contents before and after it, is kept as " +
            folder.path() + "/" + *aside);
}

// --- Recovery -------------------------------------------------------------------

// What one look at a file's journal found.
enum class JournalLook {
  kDone,     // nothing more to do (the outcome is set)
  kBusy,     // a journal that a live save holds
  kChanged,  // the journal changed while it was looked at: look again
};

// Writes `old` back as the whole contents of the file at `path`, which must
// still be the file with `st`'s identity; faults (naming `where`) when it cannot.
void PutBack(const std::string& path, const struct stat& st, const std::string& old,
             std::string_view where, std::string_view file, const DiskWait& diskWait) {
  FileDescriptor fd(open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) RaiseDatesError(errno, where, file, DatesAction::kSave);
  struct stat now {};
  if (fstat(fd.get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev ||
      now.st_ino != st.st_ino) {
    RaiseDatesFault(kPathFileAccessError, where, file,
                    "changed while its cut-short save was being undone; try again");
  }
  if (!RewriteWhole(fd.get(), old, diskWait) || fd.Close() != 0) {
    RaiseDatesError(errno, where, file, DatesAction::kSave);
  }
}

// Looks once at the journal of the file open as `fileFd` (identity `st`, at
// `path`) in `folder`, and does what its header and the file's bytes call for.
JournalLook LookAtJournal(const StateFolder& folder, int fileFd, const struct stat& st,
                          const std::string& path, std::string_view where, std::string_view file,
                          const DiskWait& diskWait, Recovery& outcome) {
  outcome = Recovery::kNone;
  const std::string name = JournalName(st);
  RemoveStaleTemporaries(folder.fd(), name);
  struct stat named {};
  if (fstatat(folder.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return JournalLook::kDone;
    RaiseDatesError(errno, where, folder.path(), DatesAction::kRead);
  }
  // A link, a folder or a FIFO is no journal, and must not block the next save.
  if (!S_ISREG(named.st_mode)) {
    if (!SetAside(folder, name, diskWait)) {
      RaiseDatesError(errno, where, folder.path(), DatesAction::kSave);
    }
    return JournalLook::kDone;
  }
  FileDescriptor fd(
      openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT ? JournalLook::kChanged : JournalLook::kDone;
  struct stat held {};
  if (fstat(fd.get(), &held) != 0 || held.st_ino != named.st_ino) return JournalLook::kChanged;
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? JournalLook::kBusy : JournalLook::kDone;
  }
  // Locked: still the journal under that name, not one removed meanwhile?
  if (fstatat(folder.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    return JournalLook::kChanged;
  }
  // Read no more than the header says there is.
  char start[kHeaderLook];
  ssize_t got;
  while ((got = pread(fd.get(), start, sizeof start, 0)) < 0 && errno == EINTR) {
  }
  if (got < 0) RaiseDatesError(errno, where, folder.path(), DatesAction::kRead);
  std::optional<JournalContents> journal;
  if (const auto size = JournalSize(std::string_view(start, static_cast<size_t>(got)))) {
    if (const auto bytes = ReadWhole(fd.get(), *size)) journal = ParseJournal(*bytes);
  }
  auto remove = [&] {
    if (unlinkat(folder.fd(), name.c_str(), 0) != 0 || !SyncFolder(folder.fd(), diskWait)) {
      RaiseDatesError(errno, where, folder.path(), DatesAction::kSave);
    }
  };
  // A torn journal was not yet whole, so its save had not touched the file;
  // one of another file was never this one's.
  if (!journal || journal->device != st.st_dev || journal->inode != st.st_ino) {
    remove();
    return JournalLook::kDone;
  }
  const std::optional<std::string> now = ReadWhole(fileFd, std::numeric_limits<size_t>::max());
  if (!now) RaiseDatesError(errno, where, file, DatesAction::kRead);
  const std::uint64_t birth = BirthOf(fileFd);
  const bool sameFile = journal->birth == 0 || birth == 0 || journal->birth == birth;
  // The new contents: the save completed; the old ones: it never touched the file.
  if (sameFile && ((journal->newBytes && *now == *journal->newBytes) || *now == journal->bytes)) {
    outcome = Recovery::kCompleted;
  } else if (sameFile && journal->newBytes &&
             IsTornMixture(*now, journal->bytes, *journal->newBytes)) {
    PutBack(path, st, journal->bytes, where, file, diskWait);
    outcome = Recovery::kPutBack;
  } else {
    // Changed after the save died: what is there now is kept, and so is the journal.
    SetAsideChanged(folder, name, journal->path, where, diskWait);
    outcome = Recovery::kSetAside;
    return JournalLook::kDone;
  }
  remove();
  return JournalLook::kDone;
}

// Looks at the journal of the file until no live save holds one; false when
// a save still holds it at `deadline`.
bool WaitForFreeJournal(const StateFolder& folder, int fileFd, const struct stat& st,
                        const std::string& path, std::string_view where, std::string_view file,
                        const DiskWait& diskWait, std::chrono::steady_clock::time_point deadline,
                        Recovery& outcome) {
  for (;;) {
    const JournalLook look =
        LookAtJournal(folder, fileFd, st, path, where, file, diskWait, outcome);
    if (look == JournalLook::kDone) return true;
    if (look == JournalLook::kBusy) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kRetryPause);
    }
  }
}

// --- Journals of a file since replaced under its name --------------------------------
//
// A journal is named after its file's inode, which a save by rename (through
// another state folder, or another user's) gives to a new file: the journal
// is then found by the path its header names instead.

// Whether `name` is a journal's own name, "dates-D-I.journal" (not a
// set-aside journal, nor a temporary one).
bool IsJournalName(std::string_view name) {
  if (!name.starts_with(kJournalPrefix) || !name.ends_with(kJournalSuffix)) return false;
  name.remove_prefix(kJournalPrefix.size());
  name.remove_suffix(kJournalSuffix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return IsDigit(c) || c == '-'; }) &&
         name.find('-', dash + 1) == std::string_view::npos;
}

// Whether the path `named`, as a journal names its file, is the name `path`
// stands for now: the same name in the same folder, however either is spelt.
bool IsNameOf(const std::string& named, const std::string& path) {
  if (BaseNameOf(named) != BaseNameOf(path)) return false;
  struct stat journalFolder {};
  struct stat fileFolder {};
  return stat(FolderOf(named).c_str(), &journalFolder) == 0 &&
         stat(FolderOf(path).c_str(), &fileFolder) == 0 &&
         journalFolder.st_dev == fileFolder.st_dev && journalFolder.st_ino == fileFolder.st_ino;
}

// The path that the journal open as `fd` names its file by, from its header
// alone; nothing when it is no journal's header.
std::optional<std::string> HeaderPath(int fd) {
  // A path longer than this is none the system can open.
  constexpr std::uint64_t kLongestPath = 4096;
  char start[kHeaderLook];
  ssize_t got;
  while ((got = pread(fd, start, sizeof start, 0)) < 0 && errno == EINTR) {
  }
  if (got < 0) return std::nullopt;
  const auto header = ReadHeader(std::string_view(start, static_cast<size_t>(got)));
  if (!header || header->pathSize > kLongestPath) return std::nullopt;
  std::string path(header->pathSize, '\0');
  while ((got = pread(fd, path.data(), path.size(), static_cast<off_t>(header->size))) < 0 &&
         errno == EINTR) {
  }
  if (got < 0 || static_cast<size_t>(got) != path.size()) return std::nullopt;
  return path;
}

// The journals in `folder`, other than the one named after `st`'s identity,
// whose header names the file at `path`: those of saves of a file that has
// since been replaced under that name.
std::vector<std::string> ReplacedFileJournals(const StateFolder& folder, const struct stat& st,
                                              const std::string& path) {
  std::vector<std::string> found;
  FileDescriptor listFd(openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listFd.valid()) return found;
  const DirectoryStream dir(fdopendir(listFd.get()));
  if (!dir) return found;
  // The stream owns the descriptor now, and closes it.
  (void)listFd.Release();
  const std::string own = JournalName(st);
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!IsJournalName(name) || name == own) continue;
    const FileDescriptor fd(
        openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    if (!fd.valid() || fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    const auto named = HeaderPath(fd.get());
    if (named && IsNameOf(*named, path)) found.push_back(name);
  }
  return found;
}

// Sets aside the journal `name` in `folder` when it is a whole journal of a
// save of another file than `st`'s under the name `path`, which nothing can
// undo now; true when it did. A journal that a live save holds is left to it.
bool SetAsideReplacedFileJournal(const StateFolder& folder, const std::string& name,
                                 const struct stat& st, const std::string& path,
                                 std::string_view where, const DiskWait& diskWait) {
  FileDescriptor fd(
      openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() || flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  // Locked: still the journal under that name, not one removed meanwhile?
  struct stat held {};
  struct stat named {};
  if (fstat(fd.get(), &held) != 0 ||
      fstatat(folder.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != held.st_dev || named.st_ino != held.st_ino || !S_ISREG(held.st_mode)) {
    return false;
  }
  const auto bytes = ReadWhole(fd.get(), static_cast<size_t>(held.st_size));
  const auto journal = bytes ? ParseJournal(*bytes) : std::nullopt;
  // A damaged journal tells nothing sure about its file: it stays as it is.
  if (!journal || (journal->device == st.st_dev && journal->inode == st.st_ino) ||
      !IsNameOf(journal->path, path)) {
    return false;
  }
  SetAsideChanged(folder, name, journal->path, where, diskWait);
  return true;
}

// The user's state folder when it exists; faults when it exists but cannot be used.
std::optional<StateFolder> ExistingStateFolder(bool create, std::string_view where,
                                               std::string_view file) {
  const std::string path = StateFolderPath();
  std::string problem;
  auto folder = StateFolder::Open(path, create, problem);
  if (!folder && !problem.empty()) {
    RaiseFault(kPathFileAccessError, where,
               path + ": the state folder, where the journals of saves of " + std::string(file) +
                   " are kept, cannot be used (" + problem +
                   "); it must be a folder of this user's own that no one else may write");
  }
  return folder;
}

[[noreturn]] void RaiseJournalHeld(std::string_view where, std::string_view file) {
  RaiseDatesFault(kDeviceTimeout, where, file,
                  "the journal of another program's save of it is still held after " +
                      std::to_string(kJournalWait.count() / 1000) +
                      " seconds; try again when that program has finished");
}

}  // namespace

std::string JournalName(const struct stat& st) {
  return std::string(kJournalPrefix) + std::to_string(static_cast<std::uint64_t>(st.st_dev)) + "-" +
         std::to_string(static_cast<std::uint64_t>(st.st_ino)) + std::string(kJournalSuffix);
}

std::uint64_t BirthOf(int fd) {
  struct statx status {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &status) != 0 ||
      (status.stx_mask & STATX_BTIME) == 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(status.stx_btime.tv_sec) * 1000000000ULL +
         status.stx_btime.tv_nsec;
}

std::string JournalBytes(const struct stat& st, std::uint64_t birth, const std::string& path,
                         std::string_view oldBytes, std::string_view newBytes) {
  const std::string numbers = std::to_string(static_cast<std::uint64_t>(st.st_dev)) + " " +
                              std::to_string(static_cast<std::uint64_t>(st.st_ino)) + " " +
                              std::to_string(birth) + " " + std::to_string(path.size()) + " " +
                              std::to_string(oldBytes.size()) + " " +
                              std::to_string(newBytes.size());
  std::string journal(kMagic);
  journal += numbers + " " + Hex(JournalChecksum(numbers, path, oldBytes, newBytes)) + "\n";
  journal += path;
  journal += '\n';
  journal += oldBytes;
  journal += newBytes;
  return journal;
}

std::optional<size_t> JournalSize(std::string_view start) {
  const auto header = ReadHeader(start);
  if (!header) return std::nullopt;
  return SizeOf(*header);
}

std::optional<JournalContents> ParseJournal(std::string_view journal) {
  const auto header = ReadHeader(journal);
  if (!header) return std::nullopt;
  const auto size = SizeOf(*header);
  if (!size || journal.size() != *size) return std::nullopt;
  const std::string_view body = journal.substr(header->size);
  if (body[header->pathSize] != '\n') return std::nullopt;
  const std::string_view path = body.substr(0, header->pathSize);
  const std::string_view oldBytes = body.substr(header->pathSize + 1, header->oldSize);
  const std::string_view newBytes = body.substr(header->pathSize + 1 + header->oldSize);
  if (JournalChecksum(header->numbers, path, oldBytes, newBytes) != header->sum) {
    return std::nullopt;
  }
  JournalContents contents;
  contents.device = static_cast<dev_t>(header->device);
  contents.inode = static_cast<ino_t>(header->inode);
  contents.birth = header->birth;
  contents.path = path;
  contents.bytes = oldBytes;
  if (!header->first) contents.newBytes = std::string(newBytes);
  return contents;
}

bool IsTornMixture(std::string_view now, std::string_view oldBytes, std::string_view newBytes) {
  const size_t shorter = std::min(oldBytes.size(), newBytes.size());
  const size_t longer = std::max(oldBytes.size(), newBytes.size());
  if (now.size() < shorter || now.size() > longer) return false;
  for (size_t i = 0; i < now.size(); ++i) {
    const char c = now[i];
    if (c == 0 || (i < oldBytes.size() && oldBytes[i] == c) ||
        (i < newBytes.size() && newBytes[i] == c)) {
      continue;
    }
    return false;
  }
  return true;
}

bool JournalPresent(const struct stat& st, const std::string& path, std::string_view where,
                    std::string_view file) {
  const auto folder = ExistingStateFolder(false, where, file);
  if (!folder) return false;
  struct stat named {};
  return fstatat(folder->fd(), JournalName(st).c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 ||
         !ReplacedFileJournals(*folder, st, path).empty();
}

Recovery RecoverDatesFile(int fd, const struct stat& st, const std::string& path,
                          std::string_view where, std::string_view file,
                          std::chrono::milliseconds wait, const DiskWait& diskWait) {
  const auto folder = ExistingStateFolder(false, where, file);
  if (!folder) return Recovery::kNone;
  Recovery outcome = Recovery::kNone;
  if (!WaitForFreeJournal(*folder, fd, st, path, where, file, diskWait,
                          std::chrono::steady_clock::now() + wait, outcome)) {
    RaiseJournalHeld(where, file);
  }
  for (const std::string& name : ReplacedFileJournals(*folder, st, path)) {
    if (SetAsideReplacedFileJournal(*folder, name, st, path, where, diskWait) &&
        outcome == Recovery::kNone) {
      outcome = Recovery::kSetAside;
    }
  }
  return outcome;
}

SaveJournal::SaveJournal(const StateFolder& folder, int fileFd, const struct stat& st,
                         const std::string& path, std::string oldBytes, std::string_view newBytes,
                         std::string_view where, std::string_view file, DiskWait diskWait)
    : folder_(folder),
      name_(JournalName(st)),
      oldBytes_(std::move(oldBytes)),
      diskWait_(std::move(diskWait)) {
  const auto deadline = std::chrono::steady_clock::now() + kJournalWait;
  const std::string journal = JournalBytes(st, BirthOf(fileFd), path, oldBytes_, newBytes);
  for (;;) {
    RemoveStaleTemporaries(folder.fd(), name_);
    std::string temporary;
    FileDescriptor fd = CreateTemporary(folder.fd(), name_, 0600, temporary);
    if (!fd.valid()) RaiseDatesError(errno, where, file, DatesAction::kSave);
    // Locked before it has its name, so that no one ever finds it unheld.
    bool ok = flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && WriteAll(fd.get(), journal) &&
              SyncFile(fd.get(), diskWait_) && RenameNoReplace(folder.fd(), temporary, name_);
    const int error = errno;
    if (!ok) {
      unlinkat(folder.fd(), temporary.c_str(), 0);
      if (error != EEXIST) RaiseDatesError(error, where, file, DatesAction::kSave);
      // Something took the name since the recovery: look at it as that does.
      Recovery outcome;
      if (!WaitForFreeJournal(folder, fileFd, st, path, where, file, diskWait_, deadline,
                              outcome)) {
        RaiseJournalHeld(where, file);
      }
      if (outcome == Recovery::kPutBack) {
        RaiseDatesFault(kPathFileAccessError, where, file,
                        "changed while it was being saved; try again");
      }
      continue;
    }
    // The journal's name is on disk before any byte of the file changes.
    if (!SyncFolder(folder.fd(), diskWait_)) {
      const int syncError = errno;
      unlinkat(folder.fd(), name_.c_str(), 0);
      RaiseDatesError(syncError, where, file, DatesAction::kSave);
    }
    // Kept open, and so locked, until the save ends.
    fd_ = std::move(fd);
    return;
  }
}

bool SaveJournal::Finish() {
  if (!fd_.valid()) return true;
  const bool removed =
      unlinkat(folder_.fd(), name_.c_str(), 0) == 0 && SyncFolder(folder_.fd(), diskWait_);
  const int error = errno;
  fd_.Close();
  errno = error;
  return removed;
}

}  // namespace qd
