// Faults: the numbered catalogue, the exception that carries a fault to the
// program's top level, and the unwinding signal of a program end.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace qd {

// Fault numbers of the catalogue that the code raises by name.
enum FaultNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIOError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The fixed text of a catalogued fault; "Unprintable error" for a number
// outside the catalogue.
std::string_view FaultText(int number);

// A fault in flight. Ordinary faults have a number 1-255 and go to the
// program's handler; internal faults (number 0) always take the fatal path.
class Fault : public std::exception {
 public:
  Fault(int number, std::string where);
  // An internal fault that cannot be trapped ("String space corrupt" ...).
  static Fault Internal(std::string text, std::string where);

  int number() const { return number_; }
  bool trappable() const { return number_ != 0; }
  const std::string& text() const { return text_; }
  // Where the fault happened, shown on the fatal path ("in ReadItem").
  const std::string& where() const { return where_; }
  // What a user can act on, for the one line a program leaves on standard
  // error when a fault ends it: the file and the cause, with a hint where one
  // helps ("dates.qd: no such file; run qddates and answer Y to make it").
  // Empty when the fault carries none; the screens never show it.
  const std::string& detail() const { return detail_; }
  Fault&& WithDetail(std::string detail) && {
    detail_ = std::move(detail);
    return std::move(*this);
  }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Fault() = default;
  int number_ = 0;
  std::string text_;
  std::string where_;
  std::string detail_;
};

// Raises fault `number`, recording the operation that raised it.
[[noreturn]] void RaiseFault(int number, std::string_view where);
// Raises fault `number` with the detail a user can act on (Fault::detail).
[[noreturn]] void RaiseFault(int number, std::string_view where, std::string detail);

// Maps an errno value of a failed file operation to a catalogued fault number.
int FaultForErrno(int error);

// Unwinds every routine in progress when the program ends (EndProgram,
// AbortProgram, end of redirected input). Caught only by Console::Run.
struct ProgramEnd {
  int status = 0;
};

}  // namespace qd
