#include "terminal/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace qd {
namespace {

// The terminal open as `fd`, opened again by name without blocking; none when it cannot be.
FileDescriptor OpenAgain(int fd) {
  char name[PATH_MAX];
  if (ttyname_r(fd, name, sizeof name) != 0) return FileDescriptor();
  return FileDescriptor(open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

}  // namespace

TerminalOutput::TerminalOutput(int fd) : own_(OpenAgain(fd)), fd_(own_.valid() ? own_.get() : fd) {}

bool TerminalOutput::Send(std::string_view bytes) {
  if (failed_) return false;
  waiting_.append(bytes);
  // Straight to a terminal that makes the writer wait: all of it, now.
  if (!own_.valid()) return WriteWaiting(0, true);
  if (!WriteWaiting(0, false)) return false;
  return Waiting() <= kMaxWaiting || WriteWaiting(kMaxWaiting / 2, true);
}

void TerminalOutput::Pump() {
  if (!failed_ && Waiting() > 0) WriteWaiting(0, false);
}

bool TerminalOutput::Drain() {
  return !failed_ && WriteWaiting(0, true);
}

bool TerminalOutput::WriteWaiting(size_t keep, bool wait) {
  while (Waiting() > keep) {
    const ssize_t written = write(fd_, waiting_.data() + sent_, Waiting());
    if (written > 0) {
      sent_ += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait) break;
      pollfd room{fd_, POLLOUT, 0};
      poll(&room, 1, 1000);
      continue;
    }
    failed_ = true;
    waiting_.clear();
    sent_ = 0;
    return false;
  }
  // Written bytes are dropped once they are most of the buffer.
  if (sent_ > 0 && sent_ >= waiting_.size() / 2) {
    waiting_.erase(0, sent_);
    sent_ = 0;
  }
  return true;
}

}  // namespace qd
