// The faults of the dates layer, each with the one line a user can act on
// (Fault::detail): the file, the cause, and a hint for the common ones.
#pragma once

#include <string>
#include <string_view>

namespace qd {

// What was being done to the file when an operation failed.
enum class DatesAction { kRead, kSave };

// "<file>: <cause>", the form of every detail of the dates layer.
std::string DatesDetail(std::string_view file, std::string_view cause);

// The cause of the failed operation `error` (an errno value) in words, with
// a hint where one helps ("no such file; run qddates and answer Y to make it").
std::string DatesCause(int error, DatesAction action);

// Raises the fault of the failed operation `error` on `file`, with its detail.
[[noreturn]] void RaiseDatesError(int error, std::string_view where, std::string_view file,
                                  DatesAction action);

// Raises fault `number` on `file` with `cause` as the detail.
[[noreturn]] void RaiseDatesFault(int number, std::string_view where, std::string_view file,
                                  std::string_view cause);

// The cause when the end of the file comes where an item should begin:
// lines ended by LF alone, which read as one long item, or a missing END.
// `bytes` are the file's, `file` its name for the hint.
std::string EndOfFileCause(std::string_view bytes, std::string_view file);

}  // namespace qd
