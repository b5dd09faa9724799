// The whole path of a folder that is open already, taken from the open
// folder itself, so that a link swapped between the open and the look-up
// cannot name another folder.
#pragma once

#include <optional>
#include <string>

namespace qd {

// The whole path, its links followed, of the folder open as `fd` (which the
// user named `name`): the path that names that very folder now. Nothing
// (errno set) when no path does.
std::optional<std::string> OpenFolderPath(int fd, const std::string& name);

}  // namespace qd
