#include "os/file_attributes.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qd {

namespace {

// The names of the extended attributes of `fd`; nothing (errno set) on failure.
std::optional<std::set<std::string>> NamesOf(int fd) {
  std::vector<char> list;
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) {
      // A file system without them: the file has none.
      if (errno == ENOTSUP) return std::set<std::string>{};
      return std::nullopt;
    }
    list.resize(static_cast<size_t>(size));
    const ssize_t got = flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // more came meanwhile
    if (got < 0) return std::nullopt;
    list.resize(static_cast<size_t>(got));
    break;
  }
  std::set<std::string> names;
  for (size_t at = 0; at < list.size();) {
    const std::string name(list.data() + at);
    at += name.size() + 1;
    if (!name.empty()) names.insert(name);
  }
  return names;
}

// The value of attribute `name` of `fd`; nothing (errno set) on failure.
std::optional<std::vector<char>> ValueOf(int fd, const std::string& name) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return std::nullopt;
    std::vector<char> value(static_cast<size_t>(size));
    const ssize_t got = fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return std::nullopt;
    value.resize(static_cast<size_t>(got));
    return value;
  }
}

}  // namespace

bool CopyExtendedAttributes(int from, int to) {
  const auto wanted = NamesOf(from);
  const auto present = NamesOf(to);
  if (!wanted || !present) return false;
  for (const std::string& name : *present) {
    if (wanted->count(name) == 0 && fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
      return false;
    }
  }
  for (const std::string& name : *wanted) {
    const auto value = ValueOf(from, name);
    if (!value) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return false;
    }
    if (fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  return true;
}

}  // namespace qd
