/*
 * Gives up a descriptor, closed or handed over, leaving -1 so the destructor skips it.
 */
#include "os/file_descriptor.h"

#include <unistd.h>

namespace qd {

int FileDescriptor::Close() {
  if (fd_ < 0) return 0;
  const int result = close(fd_);
  fd_ = -1;
  return result;
}

int FileDescriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace qd
