/*
 * Tries time-stamped names through the caller's callback until one is taken, and queues notices in
 * one process-wide list that an exit handler prints and empties.
 */
#include "store/kept_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace qd {

namespace {

// The numbers tried run from 1 to 999, so the last candidate has "-999" before its suffix.
constexpr int kMostNames = 1000;

std::vector<std::string>& PendingNotices() {
  static std::vector<std::string> notices;
  return notices;
}

void PrintNotices() {
  for (const std::string& notice : PendingNotices()) {
    std::fwrite(notice.data(), 1, notice.size(), stderr);
    std::fputc('\n', stderr);
  }
  std::fflush(stderr);
  PendingNotices().clear();
}

}  // namespace

std::optional<std::string> KeepUnderFreeName(std::string_view stem, std::string_view suffix,
                                             const std::function<bool(const std::string&)>& place) {
  // Stays empty when localtime_r fails; the candidates are then "STEM-", "STEM--2" and so on, each
  // with the suffix.
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  }
  for (int n = 1; n < kMostNames; ++n) {
    const std::string name = std::string(stem) + "-" + stamp +
                             (n > 1 ? "-" + std::to_string(n) : "") + std::string(suffix);
    if (place(name)) return name;
    // Only a taken name leads to another number; any other errno reaches the caller as `place` set
    // it.
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

void TellAtEnd(std::string notice) {
  static const bool registered = [] {
    // Made before the handler is registered, so that it is still there when the handler runs.
    PendingNotices();
    return std::atexit(PrintNotices) == 0;
  }();
  // Without the exit handler nothing would print the list, so the notice goes out at once.
  if (!registered) {
    std::fprintf(stderr, "%s\n", notice.c_str());
    return;
  }
  PendingNotices().push_back(std::move(notice));
}

}  // namespace qd
