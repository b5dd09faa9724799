// pty_run: runs a program on a pseudo-terminal of its own and measures it.
//
// Usage: pty_run [options] -- PROGRAM [ARGS...]
//   --size COLSxROWS     the terminal's size (80x25)
//   --env NAME=VALUE     sets a variable for the program (repeatable)
//   --send TEXT KEYS     once TEXT has come from the program (after the text
//                        of the step before), types KEYS (\r \n \e \\ escapes);
//                        repeatable, the steps run in order. Keys typed while
//                        the program is not yet reading may be dropped by it, so
//                        keys that bring no output within half a second are typed
//                        again (until the next step's text has come)
//   --mark               the span starts when the --send step just before this
//                        option types its keys (default: at the program's start)
//   --until TEXT         the span ends when TEXT has come (default: at the end)
//   --dump FILE          writes the bytes that came during the span to FILE
//   --timeout SECONDS    kills the program after this long (120)
//   --raw                starts the program with the terminal in raw mode (as the
//                        programs set it themselves), so bytes pass unchanged
//
// Like a terminal, it answers the cursor position query ESC [ 6 n with
// ESC [ 1 ; 1 R. At the end it prints one line of figures:
//   wall_s=... cpu_s=... bytes=... span_s=... span_bytes=... maxrss_kib=... status=...
// (cpu_s is the program's user + system time, maxrss_kib its peak resident set).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
  std::string text;
  std::string keys;
};

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 'e':
        out += '\x1b';
        break;
      default:
        out += text[i];
        break;
    }
  }
  return out;
}

[[noreturn]] void Usage() {
  std::fputs(
      "usage: pty_run [--size COLSxROWS] [--env NAME=VALUE]... [--send TEXT KEYS]...\n"
      "               [--mark] [--until TEXT] [--dump FILE] [--timeout S] -- PROGRAM [ARGS...]\n",
      stderr);
  std::exit(2);
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int columns = 80, rows = 25;
  std::vector<std::string> environment;
  std::vector<Step> steps;
  std::size_t markStep = std::string::npos;  // the step that starts the span
  std::string until, dumpPath;
  double timeoutSeconds = 120;
  bool raw = false;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string_view arg = argv[first];
    auto need = [&](int n) {
      if (first + n >= argc) Usage();
    };
    if (arg == "--") {
      ++first;
      break;
    }
    if (arg == "--size") {
      need(1);
      if (std::sscanf(argv[++first], "%dx%d", &columns, &rows) != 2) Usage();
    } else if (arg == "--env") {
      need(1);
      environment.emplace_back(argv[++first]);
    } else if (arg == "--send") {
      need(2);
      steps.push_back({Unescape(argv[first + 1]), Unescape(argv[first + 2])});
      first += 2;
    } else if (arg == "--raw") {
      raw = true;
    } else if (arg == "--mark") {
      if (steps.empty()) Usage();
      markStep = steps.size() - 1;
    } else if (arg == "--until") {
      need(1);
      until = Unescape(argv[++first]);
    } else if (arg == "--dump") {
      need(1);
      dumpPath = argv[++first];
    } else if (arg == "--timeout") {
      need(1);
      timeoutSeconds = std::atof(argv[++first]);
    } else {
      Usage();
    }
  }
  if (first >= argc) Usage();

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pty_run: posix_openpt");
    return 1;
  }
  const char* slaveName = ptsname(master);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);

  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("pty_run: fork");
    return 1;
  }
  if (child == 0) {
    setsid();
    const int slave = open(slaveName, O_RDWR);
    if (slave < 0) _exit(126);
    ioctl(slave, TIOCSCTTY, 0);
    ioctl(slave, TIOCSWINSZ, &size);
    if (raw) {
      termios modes{};
      tcgetattr(slave, &modes);
      cfmakeraw(&modes);
      tcsetattr(slave, TCSANOW, &modes);
    }
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    close(master);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    execvp(argv[first], argv + first);
    _exit(127);
  }

  std::string received;         // everything, for the text searches
  std::size_t searchFrom = 0;   // where the next step's text is looked for
  std::size_t querySearch = 0;  // where the next cursor query is looked for
  std::size_t nextStep = 0;
  Clock::time_point spanStart = markStep != std::string::npos ? Clock::time_point{} : start;
  Clock::time_point spanEnd{};
  std::size_t spanFrom = 0, spanTo = std::string::npos;
  const std::string query = "\x1b[6n";
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(timeoutSeconds));
  bool timedOut = false;
  // The step whose keys were typed last, for typing them again.
  std::size_t lastSent = std::string::npos;
  std::size_t bytesAtSend = 0;
  Clock::time_point sentAt{};
  const auto resendAfter = std::chrono::milliseconds(500);
  char buffer[65536];
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) {
      timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    if (lastSent != std::string::npos && !steps[lastSent].keys.empty() &&
        received.size() == bytesAtSend && now - sentAt >= resendAfter) {
      WriteAll(master, steps[lastSent].keys);
      sentAt = now;
      if (lastSent == markStep) spanStart = now;
    }
    pollfd fd{master, POLLIN, 0};
    const int left = static_cast<int>(std::min<long long>(
        100, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
    const int ready = poll(&fd, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: every end of the terminal has been closed
    const Clock::time_point arrived = Clock::now();
    received.append(buffer, static_cast<std::size_t>(n));
    lastSent = std::string::npos;  // the keys brought output: they were read

    // The terminal's answers to cursor position queries.
    for (std::size_t at; (at = received.find(query, querySearch)) != std::string::npos;) {
      WriteAll(master, "\x1b[1;1R");
      querySearch = at + query.size();
    }
    if (received.size() >= query.size())
      querySearch = std::max(querySearch, received.size() - query.size() + 1);

    // The steps, in order.
    while (nextStep < steps.size()) {
      const std::size_t at = received.find(steps[nextStep].text, searchFrom);
      if (at == std::string::npos) break;
      searchFrom = at + steps[nextStep].text.size();
      WriteAll(master, steps[nextStep].keys);
      lastSent = nextStep;
      bytesAtSend = received.size();
      sentAt = Clock::now();
      if (nextStep == markStep) {
        spanStart = sentAt;
        spanFrom = received.size();
      }
      ++nextStep;
    }
    if (!until.empty() && spanTo == std::string::npos && spanStart != Clock::time_point{}) {
      const std::size_t from = spanFrom > until.size() ? spanFrom - until.size() : 0;
      const std::size_t at = received.find(until, from);
      if (at != std::string::npos) {
        spanEnd = arrived;
        spanTo = at + until.size();
      }
    }
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const Clock::time_point end = Clock::now();
  if (spanTo == std::string::npos) {
    spanEnd = end;
    spanTo = received.size();
  }
  if (spanStart == Clock::time_point{}) {
    spanStart = end;
    spanFrom = received.size();
  }
  if (nextStep < steps.size()) {
    std::fprintf(stderr, "pty_run: the steps never all ran (%zu of %zu)\n", nextStep, steps.size());
  }
  if (!until.empty() && spanEnd == end && received.find(until) == std::string::npos) {
    std::fprintf(stderr, "pty_run: the program never showed the --until text\n");
  }
  if (!dumpPath.empty()) {
    if (std::FILE* out = std::fopen(dumpPath.c_str(), "wb")) {
      std::fwrite(received.data() + spanFrom, 1, spanTo - spanFrom, out);
      std::fclose(out);
    }
  }
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf(
      "wall_s=%.6f cpu_s=%.6f bytes=%zu span_s=%.6f span_bytes=%zu maxrss_kib=%ld status=%d%s\n",
      Seconds(end - start), cpu, received.size(), Seconds(spanEnd - spanStart), spanTo - spanFrom,
      usage.ru_maxrss, exitStatus, timedOut ? " timed_out=1" : "");
  return timedOut || nextStep < steps.size() ? 1 : 0;
}
