// What the store keeps for the user in the state folder when it cannot put
// things right by itself (a journal whose file changed after its save died,
// the reminders of before an empty start), and the lines that say so on
// standard error at the program's end.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qd {

// Puts something under the first free name "STEM-DATE-TIME.SUFFIX" (the
// local date and time as YYYYMMDD-HHMMSS; "-2", "-3", ... before the suffix
// when that is taken), by `place`, which answers false (errno set, EEXIST
// when the name is taken) when it cannot. The name used, or nothing (errno
// set) when `place` fails otherwise or no name is free.
std::optional<std::string> KeepUnderFreeName(std::string_view stem, std::string_view suffix,
                                             const std::function<bool(const std::string&)>& place);

// Keeps `notice` for standard error at the program's end, when the terminal
// has been given back (now, it would land in the middle of a screen).
void TellAtEnd(std::string notice);

}  // namespace qd
