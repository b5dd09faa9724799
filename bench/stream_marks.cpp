// stream_marks: reads a program's output as a terminal takes it in (from tmux's
// pipe-pane, say) and times the span between two marks in it.
//
// Usage: stream_marks AFTER UNTIL
//   The span starts with the first read after the one that completed AFTER
//   (the answer to a prompt that was on the screen when the key was typed)
//   and ends with the read that completes UNTIL. Prints one line:
//     span_s=... span_bytes=...
//   and then reads on to the end of the input, so the writer never blocks.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: stream_marks AFTER UNTIL\n", stderr);
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  const std::string_view after = argv[1];
  const std::string_view until = argv[2];
  std::string seen;
  bool afterSeen = false;
  bool started = false;
  std::size_t startAt = 0;
  Clock::time_point start{};
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const Clock::time_point now = Clock::now();
    const std::size_t before = seen.size();
    seen.append(buffer, static_cast<std::size_t>(n));
    if (!afterSeen) {
      afterSeen = seen.find(after) != std::string::npos;
      continue;
    }
    if (!started) {
      started = true;
      start = now;
      startAt = before;
    }
    const std::size_t from = std::max(startAt, before > until.size() ? before - until.size() : 0);
    const std::size_t at = seen.find(until, from);
    if (at != std::string::npos) {
      std::printf("span_s=%.6f span_bytes=%zu\n",
                  std::chrono::duration<double>(now - start).count(), at + until.size() - startAt);
      std::fflush(stdout);
      seen.clear();
      while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
      }
      return 0;
    }
  }
  std::fputs("stream_marks: the input ended before both marks\n", stderr);
  return 1;
}
