// The owners of what the system opens for a program: a file descriptor, and
// a folder's list of names (DIR), each closed when its owner goes.
#pragma once

#include <dirent.h>

#include <memory>

namespace qd {

// An open file descriptor, closed when it goes; it moves, and is never copied.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.Release();
    }
    return *this;
  }
  ~FileDescriptor() { Close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor now; the result of close(2), 0 when there was none.
  int Close();
  // Hands the descriptor over to the caller, who closes it.
  [[nodiscard]] int Release();

 private:
  int fd_;
};

struct DirectoryCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// A folder open for reading its names (opendir, fdopendir), closed when it goes.
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

}  // namespace qd
