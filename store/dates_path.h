// The way from a name to the dates file: the name looked up without regard
// to case, and the symbolic links followed, refusing one that another user
// may have put there.
#pragma once

#include <string>
#include <string_view>

namespace qd {

// The name of the file in the current directory that `name` reaches (see
// ResolveDatesName); faults (naming `where`) on an unreadable directory.
std::string ResolveName(std::string_view name, std::string_view where);

// The path that `path` finally names once symbolic links are followed (it
// may not exist yet). Faults (naming `where`) on a loop or a failed look.
std::string FollowLinks(std::string path, std::string_view where);

// As FollowLinks, for a save: a link is refused (fault 75 with its detail,
// `file` naming the dates file) when another user than this one and root
// owns it and its folder may be written by a user other than this one and
// root, since that user may have put it there to send the save elsewhere.
std::string FollowTrustedLinks(std::string path, std::string_view where, std::string_view file);

}  // namespace qd
