#include "terminal/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "os/file_io.h"
#include "terminal/terminal_sequences.h"

namespace qd {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Waits up to `timeout` for `fd` to become readable (or hung up); the poll(2) result and events.
std::pair<int, short> PollInput(int fd, milliseconds timeout) {
  pollfd entry{fd, POLLIN, 0};
  int timeoutMs = static_cast<int>(std::clamp<milliseconds::rep>(timeout.count(), 0, 1 << 30));
  int result = ::poll(&entry, 1, timeoutMs);
  return {result, entry.revents};
}

// True when poll's `events` say a read will not block.
bool Readable(short events) {
  return (events & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, bool isTerminal)
    : fd_(fd), isTerminal_(isTerminal), start_(steady_clock::now()) {}

KeyDecoder::Elapsed TerminalKeyboard::Now() const {
  return std::chrono::duration_cast<KeyDecoder::Elapsed>(steady_clock::now() - start_);
}

void TerminalKeyboard::ReadTerminal() {
  if (ended_) return;
  auto [result, events] = PollInput(fd_, milliseconds{0});
  if (result <= 0) return;
  if (events & POLLNVAL) {
    ended_ = true;
    return;
  }
  if (!Readable(events)) return;
  char buffer[256];
  ssize_t count = ::read(fd_, buffer, sizeof buffer);
  if (count > 0) {
    decoder_.Feed(std::string_view(buffer, static_cast<size_t>(count)), Now());
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    // A terminal that reads as ended (or fails, EIO after a hang-up) has gone away.
    ended_ = true;
  }
}

void TerminalKeyboard::DrainDecoder() {
  KeyDecoder::Elapsed now = Now();
  for (std::string key = decoder_.Take(now); !key.empty(); key = decoder_.Take(now)) {
    keys_.push_back(std::move(key));
  }
  if (auto report = decoder_.TakeCursorReport()) report_ = report;
}

std::string TerminalKeyboard::Poll(bool& ended) {
  if (onLook_) onLook_();
  if (!isTerminal_) {
    // Redirected input: one raw byte per poll, no decoding at all.
    if (!ended_) {
      auto [result, events] = PollInput(fd_, milliseconds{0});
      if (result > 0 && (events & POLLNVAL)) {
        ended_ = true;
      } else if (result > 0 && Readable(events)) {
        char byte = 0;
        ssize_t count = ::read(fd_, &byte, 1);
        if (count == 1) return std::string(1, byte);
        if (count == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
      }
    }
    ended = ended_;
    return "";
  }
  if (keys_.empty()) {
    ReadTerminal();
    DrainDecoder();
  }
  if (!keys_.empty()) {
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    return key;
  }
  ended = ended_;
  return "";
}

bool TerminalKeyboard::AwaitInput(milliseconds timeout) {
  if (onLook_) onLook_();
  if (!keys_.empty() || ended_) return true;
  milliseconds wait = std::max(timeout, milliseconds{0});
  bool deadlineFirst = false;
  const auto deadline = decoder_.Deadline();
  if (deadline) {
    // A held Esc turns into a key at its deadline: wake up for it.
    auto untilDeadline = std::chrono::ceil<milliseconds>(*deadline - Now());
    if (untilDeadline <= milliseconds{0}) return true;
    if (untilDeadline < wait) {
      wait = untilDeadline;
      deadlineFirst = true;
    }
  }
  auto [result, events] = PollInput(fd_, wait);
  (void)events;
  if (result == 0 && deadlineFirst) {
    // The wait ran out with no byte after the Esc: it is the Esc key, even
    // when the clock stands still (a frozen fake clock in tests).
    const KeyDecoder::Elapsed at = std::max(Now(), *deadline);
    for (std::string key = decoder_.Take(at); !key.empty(); key = decoder_.Take(at)) {
      keys_.push_back(std::move(key));
    }
  }
  if (result == 0) return deadlineFirst;
  // Input, a hang-up, or an interruption: let the next Poll find out which.
  return true;
}

void TerminalKeyboard::Discard() {
  // Redirected input is not typed ahead: every byte of it is meant to be read.
  if (!isTerminal_) return;
  keys_.clear();
  while (!ended_) {
    auto [result, events] = PollInput(fd_, milliseconds{0});
    if (result <= 0 || !Readable(events)) break;
    char buffer[256];
    ssize_t count = ::read(fd_, buffer, sizeof buffer);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) ended_ = true;
    if (count <= 0) break;
  }
  decoder_.Clear();
}

std::optional<std::pair<int, int>> TerminalKeyboard::QueryCursor(int outFd, milliseconds timeout) {
  if (!isTerminal_ || ended_) return std::nullopt;
  report_.reset();
  decoder_.ExpectCursorReport(true);
  if (WriteAll(outFd, sequences::kCursorPositionQuery)) {
    auto deadline = steady_clock::now() + timeout;
    while (true) {
      ReadTerminal();
      DrainDecoder();
      if (report_ || ended_) break;
      auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
      if (left <= milliseconds{0}) break;
      // A wait that runs out ends the query even if the clock stands still.
      if (PollInput(fd_, std::min(left, timeout)).first == 0) break;
    }
  }
  decoder_.ExpectCursorReport(false);
  auto report = report_;
  report_.reset();
  return report;
}

}  // namespace qd
