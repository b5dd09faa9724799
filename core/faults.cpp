/*
 * Builds and throws the numbered faults, and translates errno values into them. A raise goes
 * through the Fault constructor, which takes its text from the catalogue, so callers supply only a
 * number and a place. Internal faults bypass the catalogue and bring their own text.
 */
#include "core/faults.h"

#include <cerrno>

namespace qd {

namespace {

struct CatalogueEntry {
  int number;
  std::string_view text;
};

// Searched from the top by number, so order is free but a repeated number would never be reached.
// A number added to FaultNumber needs a line here too, or its text is "Unprintable error".
constexpr CatalogueEntry kCatalogue[] = {
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

}  // namespace

std::string_view FaultText(int number) {
  for (const auto& entry : kCatalogue) {
    if (entry.number == number) return entry.text;
  }
  return "Unprintable error";
}

Fault::Fault(int number, std::string where)
    : number_(number), text_(FaultText(number)), where_(std::move(where)) {}

Fault Fault::Internal(std::string text, std::string where) {
  // Only the private default constructor avoids the catalogue lookup; number 0 then makes
  // trappable() false.
  Fault f;
  f.number_ = 0;
  f.text_ = std::move(text);
  f.where_ = std::move(where);
  return f;
}

void RaiseFault(int number, std::string_view where) {
  // `where` is copied because the exception may outlive the text the caller's view points to.
  throw Fault(number, std::string(where));
}

void RaiseFault(int number, std::string_view where, std::string detail) {
  throw Fault(number, std::string(where)).WithDetail(std::move(detail));
}

// Takes the value rather than reading errno, so callers can save it before another call changes
// it.
int FaultForErrno(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENAMETOOLONG:
      return kBadFileName;
    case EISDIR:
      return kPathFileAccessError;
    case ENOMEM:
      return kOutOfMemory;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    default:
      // Any value not listed, 0 included, becomes fault 57.
      return kDeviceIOError;
  }
}

}  // namespace qd
