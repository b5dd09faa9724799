/*
 * Turns a typed name into the path of the file to open, in two separate steps. ResolveName picks a
 * spelling from the current folder's entries and follows no links. Follow then replaces a link by
 * its target, one per turn, until it meets something that is no link or does not exist. Its file
 * pointer selects the stricter rules and detailed faults of a save; null means plain following.
 */
#include "store/dates_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/conversions.h"
#include "core/faults.h"
#include "os/file_descriptor.h"
#include "os/file_io.h"
#include "store/dates_faults.h"

namespace qd {

namespace {

constexpr int kMaxLinks = 40;

// Whether a user other than this one and root may write the folder `folder`.
bool OthersMayWrite(const struct stat& folder) {
  // Mode 0755 owned by root gives false, 0775 gives true whoever is in the group, and 0755 owned
  // by a third user gives true.
  const uid_t me = geteuid();
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) return true;
  return folder.st_uid != me && folder.st_uid != 0 && (folder.st_mode & S_IWUSR) != 0;
}

// Follows the links of `path`; with `file` set, refuses an untrusted one (FollowTrustedLinks).
std::string Follow(std::string path, std::string_view where, const std::string_view* file) {
  // Each turn looks at one path, so 39 links ending in a file still pass and a 40th faults.
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      // A missing end is a valid answer: the path of a file yet to be made, even behind a dangling
      // link.
      if (errno == ENOENT) return path;
      if (file != nullptr) RaiseDatesError(errno, where, *file, DatesAction::kSave);
      RaiseFault(FaultForErrno(errno), where);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    if (file != nullptr && st.st_uid != geteuid() && st.st_uid != 0) {
      struct stat folder {};
      const std::string folderPath = FolderOf(path);
      // A folder that cannot be looked at counts as one others may write.
      if (stat(folderPath.c_str(), &folder) != 0 || OthersMayWrite(folder)) {
        RaiseDatesFault(kPathFileAccessError, where, *file,
                        "reached through the link " + path +
                            " of another user in a folder others may write; nothing was saved");
      }
    }
    // Room beyond the reported size shows truncation: a 10-byte target gets 12 bytes, and a read
    // that fills all 12 may have been cut.
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t got = readlink(path.c_str(), target.data(), target.size());
    if (got < 0) RaiseFault(FaultForErrno(errno), where);
    // The link changed under us if it no longer fits; look again.
    if (static_cast<size_t>(got) >= target.size()) continue;
    std::string next(target.data(), static_cast<size_t>(got));
    if (next.empty()) RaiseFault(kPathNotFound, where);
    // A relative target counts from the link's own folder, not the current one. A path without a
    // slash lies in the current folder, so its target already fits.
    if (next.front() != '/' && path.find('/') != std::string::npos) {
      next.insert(0, FolderOf(path) + "/");
    }
    path = std::move(next);
  }
  if (file != nullptr) RaiseDatesError(ELOOP, where, *file, DatesAction::kSave);
  RaiseFault(kPathNotFound, where);
}

}  // namespace

std::string ResolveName(std::string_view name, std::string_view where) {
  if (name.find('/') != std::string_view::npos) return std::string(name);
  const DirectoryStream dir(opendir("."));
  if (!dir) {
    const int error = errno;
    RaiseFault(FaultForErrno(error), where,
               DatesDetail(LowerText(name), "the current folder cannot be read (" +
                                                DatesCause(error, DatesAction::kRead) + ")"));
  }
  std::string wanted = LowerText(name);
  std::string first;
  bool lowerFound = false;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view found = entry->d_name;
    if (found.size() != wanted.size() || LowerText(found) != wanted) continue;
    if (found == wanted) lowerFound = true;
    // Keeps the lowest in byte order, whatever order readdir gives: DATES.QD wins over Dates.qd,
    // as capitals sort first.
    if (first.empty() || found < first) first = found;
  }
  const int error = errno;
  if (error != 0) {
    RaiseFault(FaultForErrno(error), where,
               DatesDetail(wanted, "the current folder cannot be read (" +
                                       DatesCause(error, DatesAction::kRead) + ")"));
  }
  // The same answer for every spelling asked for, so that both programs reach one file.
  if (lowerFound || first.empty()) return wanted;
  return first;
}

std::string FollowLinks(std::string path, std::string_view where) {
  return Follow(std::move(path), where, nullptr);
}

std::string FollowTrustedLinks(std::string path, std::string_view where, std::string_view file) {
  return Follow(std::move(path), where, &file);
}

}  // namespace qd
