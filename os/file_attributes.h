// The extended attributes of a file, POSIX ACLs among them
// (system.posix_acl_access), carried over to the new file of a save.
#pragma once

namespace qd {

// Gives the file open as `to` exactly the extended attributes of the file
// open as `from`, removing any other it has (one inherited from its folder's
// default ACL, say). False (errno set) when one cannot be read, set or
// removed; `to` may then hold some of them.
bool CopyExtendedAttributes(int from, int to);

}  // namespace qd
