/*
 * Turns errno values and unexpected ends of a dates file into one-line details and raises them as
 * faults. For a failed system call, one errno gives both the fault number and the wording; other
 * callers supply their own number and cause. The end-of-file diagnosis only returns text, for the
 * caller to raise.
 */
#include "store/dates_faults.h"

#include <cerrno>
#include <cstring>

#include "core/characters.h"
#include "core/faults.h"

namespace qd {

std::string DatesDetail(std::string_view file, std::string_view cause) {
  return std::string(file) + ": " + std::string(cause);
}

std::string DatesCause(int error, DatesAction action) {
  // Only the missing-file and permission causes depend on the action; the others read the same for
  // a load and a save.
  const bool reading = action == DatesAction::kRead;
  switch (error) {
    case ENOENT:
      return reading ? "no such file; run qddates and answer Y to make it"
                     : "no such file or folder";
    case EACCES:
    case EPERM:
      return reading ? "permission denied; this user may not read it"
                     : "permission denied; this user may not write it or its folder";
    case EROFS:
      return "the file system is read-only";
    case ENOSPC:
      return "the disk is full; nothing was saved";
    case EDQUOT:
      return "the disk quota is used up; nothing was saved";
    case EFBIG:
      return "the file would be larger than this user may write; nothing was saved";
    case ELOOP:
      return "too many symbolic links on the way to it";
    case ENOTDIR:
      return "a part of its path is not a folder";
    case EISDIR:
      return "it is a folder, not a file";
    default: {
      // The system's words, as a cause: "input/output error".
      std::string text = std::strerror(error);
      if (!text.empty()) text[0] = LowerCase(text[0]);
      return text;
    }
  }
}

void RaiseDatesError(int error, std::string_view where, std::string_view file, DatesAction action) {
  RaiseFault(FaultForErrno(error), where, DatesDetail(file, DatesCause(error, action)));
}

void RaiseDatesFault(int number, std::string_view where, std::string_view file,
                     std::string_view cause) {
  RaiseFault(number, where, DatesDetail(file, cause));
}

std::string EndOfFileCause(std::string_view bytes, std::string_view file) {
  // Nothing after a Ctrl-Z is ever read.
  bytes = bytes.substr(0, bytes.find('\x1a'));
  // A lone LF does not end a line, so a file written with LF ends reads as one item.
  bool loneLf = false;
  for (size_t i = 0; i < bytes.size() && !loneLf; ++i) {
    // In "A\r\nB\n" the LF at index 2 follows a CR and passes, while the one at index 4 counts as
    // lone. An LF at index 0 has no byte before it, so it is lone too.
    loneLf = bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r');
  }
  if (loneLf) {
    const std::string name(file);
    return "its lines end in LF alone; they must end in CR LF (convert it with unix2dos " + name +
           " or sed -i 's/$/\\r/' " + name + ")";
  }
  // The explicit length 1 keeps the NUL in the set; a plain "\0" would be an empty set, and a file
  // of NULs alone would not count as empty.
  if (bytes.find_first_not_of(std::string_view("\0", 1)) == std::string_view::npos) {
    return "the file is empty; END is missing (a file without reminders holds the line END)";
  }
  return "END is missing; the file ends before its last line END";
}

}  // namespace qd
