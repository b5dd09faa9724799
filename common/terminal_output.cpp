/*
 * Queues bytes for a terminal so that a slow one seldom holds up the caller. Send appends and
 * writes what fits, Pump carries on with the rest without waiting, and Drain waits until all is
 * written. A failed write stops all later output.
 */
#include "common/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace qd {

TerminalOutput::TerminalOutput(int fd) : fd_(fd) {
  char name[PATH_MAX];
  if (ttyname_r(fd, name, sizeof name) != 0) return;
  // A new open has its own status flags, so non-blocking mode does not spread to others that share
  // `fd`.
  const int own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return;
  fd_ = own;
  ownFd_ = true;
}

TerminalOutput::~TerminalOutput() {
  if (ownFd_) close(fd_);
}

bool TerminalOutput::Send(std::string_view bytes) {
  if (failed_) return false;
  if (sent_ == waiting_.size()) {
    waiting_.clear();
    sent_ = 0;
  }
  waiting_.append(bytes);
  // Straight to a terminal that makes the writer wait: all of it, now.
  if (!ownFd_) return WriteWaiting(0, true);
  if (!WriteWaiting(0, false)) return false;
  // Over the limit, waits until at most half of it is left, not just for room.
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
      if (!wait) return true;
      pollfd room{fd_, POLLOUT, 0};
      // The result is not needed: the write is tried again either way.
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
