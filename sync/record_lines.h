// The lines of the files a sync keeps in the state folder: fields between
// tabs, each escaped with backslashes (tabs, line ends and backslashes), so
// that any text stands in one field of one line.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qd {

// The fields of one line (without its line end), unescaped; nothing when one cannot be.
std::optional<std::vector<std::string>> RecordFields(std::string_view line);

// One line of `fields`, escaped and between tabs, with its line end.
std::string RecordLine(std::initializer_list<std::string_view> fields);

// Whether `checksum` has the form ItemChecksum gives.
bool IsChecksumText(std::string_view checksum);

}  // namespace qd
