// The folder a program keeps its dates file in: the current directory, or
// the one QUILL_DAYSTONE_DIR names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qd {

// The name of the environment variable that names the data folder.
inline constexpr char kDataFolderVariable[] = "QUILL_DAYSTONE_DIR";

// Makes the data folder the current directory: the folder QUILL_DAYSTONE_DIR
// names when it is set and not empty, else nothing changes. A relative name
// is replaced in the environment by the folder's whole path, for the programs
// started from here. Returns the one-line message for `program` when that
// folder cannot be entered.
std::optional<std::string> EnterDataFolder(std::string_view program);

}  // namespace qd
