#include "terminal/raw_mode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qd {
namespace {

// Settings as a cooked terminal has them.
termios CookedSettings() {
  termios t{};
  t.c_iflag = ICRNL | IXON | BRKINT | ISTRIP | INPCK | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ISIG | ICANON | ECHO | ECHOE | IEXTEN;
  t.c_cflag = CS7 | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 5;
  t.c_cc[VINTR] = 3;
  return t;
}

TEST(RawSettings, EveryKeyArrivesAsTypedAndAtOnce) {
  const termios raw = RawSettings(CookedSettings());
  const struct {
    const char* name;
    tcflag_t flags, bit;
  } cleared[] = {
      {"ISIG", raw.c_lflag, ISIG},     {"ICANON", raw.c_lflag, ICANON},
      {"ECHO", raw.c_lflag, ECHO},     {"IEXTEN", raw.c_lflag, IEXTEN},
      {"IXON", raw.c_iflag, IXON},     {"ICRNL", raw.c_iflag, ICRNL},
      {"BRKINT", raw.c_iflag, BRKINT}, {"ISTRIP", raw.c_iflag, ISTRIP},
  };
  for (const auto& c : cleared) EXPECT_EQ(c.flags & c.bit, 0u) << c.name << " still set";
  EXPECT_EQ(raw.c_cc[VMIN], 0);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST(RawSettings, OutputProcessingIsOffAndTheRestStaysAsFound) {
  const termios found = CookedSettings();
  const termios raw = RawSettings(found);
  // The output writes its own CR LF; the other output flags stay for the time it is back on.
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_oflag | OPOST, found.c_oflag | OPOST);
  EXPECT_NE(raw.c_iflag & IUTF8, 0u);
  EXPECT_NE(raw.c_lflag & ECHOE, 0u);
  EXPECT_NE(raw.c_cflag & CREAD, 0u);
  EXPECT_EQ(raw.c_cc[VINTR], 3);
}

TEST(RawSettings, NothingHappensWithoutATerminal) {
  EXPECT_FALSE(SaveTerminalModes(-1));
  EnterRawMode();
  LeaveRawMode();
}

// Runs `body` in a child process (signal handlers stay out of the test
// runner); the child's exit status, or -1 when it did not exit.
template <typename Body>
int InChild(Body body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ScreenSignals, ANewSizeIsTakenOnce) {
  EXPECT_EQ(InChild([] {
              InstallEndSignals("", -1);
              if (TakeResized()) return 1;
              raise(SIGWINCH);
              if (!TakeResized()) return 2;
              if (TakeResized()) return 3;
              return 0;
            }),
            0);
}

TEST(ScreenSignals, AContinueWithoutARawTerminalAsksForNoRepaint) {
  EXPECT_EQ(InChild([] {
              InstallEndSignals("", -1);
              raise(SIGCONT);
              return TakeContinued() ? 1 : 0;
            }),
            0);
}

TEST(EndCursorMove, TheRowBelowTheScreenOrANewLine) {
  const struct {
    int row, rows;
    const char* move;
  } cases[] = {
      {18, 25, "\x1b[18;1H"},      // below the last row used
      {1, 25, "\x1b[1;1H"},        // nothing shown at all
      {25, 25, "\x1b[25;1H"},      // a blank last row
      {26, 25, "\x1b[25;1H\r\n"},  // the last row used: the screen scrolls up a row
      {25, 24, "\x1b[24;1H\r\n"},  // on a 24-row terminal
      {0, 25, "\r\n"},             // not known: a new line where the cursor stands
      {0, 0, "\r\n"},
  };
  for (const auto& c : cases) {
    char out[24];
    const std::size_t length = EndCursorMove(c.row, c.rows, out);
    EXPECT_EQ(std::string(out, length), c.move) << c.row << " of " << c.rows;
  }
}

// ---------------------------------------------------------------------------
// The handlers on a pseudo-terminal of their own

// How a run on a pseudo-terminal went.
struct PtyRun {
  int exitStatus = -1;  // when it exited
  int signal = 0;       // when a signal ended it
  std::string output;   // what it wrote to the terminal
  termios modes{};      // the terminal's settings after it
  int stopsSeen = 0;    // how often it stopped (and was continued by the test)
  bool rawWhileStopped = true;
};

// The settings the pseudo-terminal starts with: cooked, with TOSTOP, so that a
// write from the background would stop the writer, and without output
// processing, so that the bytes read back are the bytes written.
termios StartSettings(int fd) {
  termios modes{};
  tcgetattr(fd, &modes);
  modes.c_lflag |= ICANON | ECHO | ISIG | TOSTOP;
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return modes;
}

// True when `modes` are the raw settings (no line editing, no echo).
bool IsRaw(const termios& modes) {
  return (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// Where RunOnPty runs a program.
enum class Session {
  kJobControl,  // in a group of its own under a session leader, as a shell runs it
  kOrphaned,    // as the session leader itself: no shell looks after its group
};

// Runs `body` (given the terminal's descriptor) in a process in the
// foreground of a new pseudo-terminal; under job control, each time it
// stops, it is looked at and continued.
PtyRun RunOnPty(const std::function<void(int)>& body, Session kind = Session::kJobControl) {
  PtyRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return run;
  }
  const std::string slaveName = ptsname(master);
  int report[2];
  if (pipe(report) != 0) return run;
  const pid_t session = fork();
  if (session == 0) {
    // The session leader, as a shell: the program runs in a group of its own.
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(90);
    const termios start = StartSettings(slave);
    tcsetattr(slave, TCSANOW, &start);
    if (kind == Session::kOrphaned) {
      body(slave);
      _exit(0);
    }
    signal(SIGTTOU, SIG_IGN);  // the leader gives the foreground back without stopping
    const pid_t program = fork();
    if (program == 0) {
      setpgid(0, 0);
      tcsetpgrp(slave, getpgrp());
      body(slave);
      _exit(0);
    }
    setpgid(program, program);
    tcsetpgrp(slave, program);
    int status = 0, stops = 0, rawStopped = 1;
    while (waitpid(program, &status, WUNTRACED) == program && WIFSTOPPED(status)) {
      ++stops;
      termios now{};
      tcgetattr(slave, &now);
      if (!IsRaw(now)) rawStopped = 0;
      tcsetpgrp(slave, program);
      kill(program, SIGCONT);
    }
    const int facts[4] = {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                          WIFSIGNALED(status) ? WTERMSIG(status) : 0, stops, rawStopped};
    if (write(report[1], facts, sizeof facts) != sizeof facts) _exit(91);
    _exit(0);
  }
  close(report[1]);
  int facts[4] = {-1, 0, 0, 1};
  if (kind == Session::kOrphaned) {
    int status = 0;
    if (waitpid(session, &status, 0) == session) {
      facts[0] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      facts[1] = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
  } else {
    if (read(report[0], facts, sizeof facts) != sizeof facts) ADD_FAILURE() << "no report";
    waitpid(session, nullptr, 0);
  }
  close(report[0]);
  run.exitStatus = facts[0];
  run.signal = facts[1];
  run.stopsSeen = facts[2];
  run.rawWhileStopped = facts[3] != 0;
  const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  if (slave >= 0) {
    tcgetattr(slave, &run.modes);
    close(slave);
  }
  char buffer[512];
  pollfd ready{master, POLLIN, 0};
  while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
    const ssize_t count = read(master, buffer, sizeof buffer);
    if (count <= 0) break;
    run.output.append(buffer, static_cast<size_t>(count));
  }
  close(master);
  return run;
}

// The program's side: takes the terminal as the programs do, with the end
// cursor on row 18 of 25, and then does `then`.
std::function<void(int)> Holding(std::function<void(int)> then) {
  return [then](int fd) {
    SaveTerminalModes(fd);
    InstallEndSignals("<RESET>", fd);
    SetEndCursorRow(18, 25);
    EnterRawMode();
    then(fd);
  };
}

constexpr char kGivenBack[] = "<RESET>\x1b[18;1H";

TEST(EndSignals, InTheForegroundTheTerminalIsGivenBackAndTheStatusIs128PlusTheSignal) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    const PtyRun run = RunOnPty(Holding([signal](int) { raise(signal); }));
    EXPECT_EQ(run.exitStatus, 128 + signal) << strsignal(signal);
    EXPECT_EQ(run.output, kGivenBack) << strsignal(signal);
    EXPECT_FALSE(IsRaw(run.modes)) << strsignal(signal);
    EXPECT_EQ(run.stopsSeen, 0) << strsignal(signal);
  }
}

TEST(EndSignals, InTheBackgroundTheTerminalIsLeftToTheShellAndTheProgramStillEnds) {
  // As after a stop and `bg`, or a stopped job ended with `kill %1`: the
  // shell has the terminal; a write or a change of settings would stop the
  // program (TOSTOP, SIGTTOU) inside its handler.
  for (int signal : {SIGTERM, SIGHUP, SIGUSR1}) {
    const PtyRun run = RunOnPty(Holding([signal](int fd) {
      tcsetpgrp(fd, getpgid(getppid()));
      raise(signal);
    }));
    EXPECT_EQ(run.stopsSeen, 0) << strsignal(signal);
    if (signal == SIGUSR1) {
      EXPECT_EQ(run.signal, SIGUSR1);
    } else {
      EXPECT_EQ(run.exitStatus, 128 + signal) << strsignal(signal);
    }
    EXPECT_EQ(run.output, "") << strsignal(signal);
    EXPECT_TRUE(IsRaw(run.modes)) << "the settings were changed from the background";
  }
}

TEST(EndSignals, OtherEndingSignalsGiveTheTerminalBackThenEndByTheirDefaultAction) {
  std::vector<int> signals = {SIGUSR1, SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM, SIGABRT,
                              SIGXCPU, SIGSYS,  SIGTRAP, SIGPOLL, SIGRTMIN,  SIGRTMAX};
  if (!FaultSignalsLeftToSanitizer()) {
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signals.push_back(fault);
  }
  for (int signal : signals) {
    const PtyRun run = RunOnPty(Holding([signal](int) {
      // No core file from the signals that dump one.
      struct rlimit none {};
      setrlimit(RLIMIT_CORE, &none);
      raise(signal);
    }));
    EXPECT_EQ(run.signal, signal) << strsignal(signal);
    EXPECT_EQ(run.output, kGivenBack) << strsignal(signal);
    EXPECT_FALSE(IsRaw(run.modes)) << strsignal(signal);
  }
}

TEST(EndSignals, AnIgnoredSignalStaysIgnored) {
  const PtyRun run = RunOnPty([](int fd) {
    signal(SIGUSR1, SIG_IGN);
    Holding([](int) {
      raise(SIGUSR1);
      _exit(7);
    })(fd);
  });
  EXPECT_EQ(run.exitStatus, 7);
  EXPECT_EQ(run.output, "");
}

TEST(EndSignals, IgnoredSignalsStayIgnoredAndTheOthersAreHandled) {
  EXPECT_EQ(InChild([] {
              std::vector<int> ignored = {SIGUSR1, SIGTSTP, SIGPROF, SIGRTMIN + 3, SIGRTMAX};
              std::vector<int> handled = {SIGTERM, SIGUSR2, SIGALRM, SIGRTMIN, SIGRTMAX - 1};
              if (!FaultSignalsLeftToSanitizer()) {
                ignored.push_back(SIGBUS);
                handled.push_back(SIGSEGV);
              }
              for (const int number : ignored) signal(number, SIG_IGN);
              InstallEndSignals("", -1);
              for (const int signal : ignored) {
                struct sigaction now {};
                if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_IGN)
                  return signal;
              }
              for (const int signal : handled) {
                struct sigaction now {};
                if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN ||
                    now.sa_handler == SIG_DFL) {
                  return 100 + signal;
                }
              }
              return 0;
            }),
            0);
}

TEST(EndSignals, TheSignalMaskIsAsItWasBefore) {
  EXPECT_EQ(InChild([] {
              sigset_t mine;
              sigemptyset(&mine);
              sigaddset(&mine, SIGUSR2);
              sigaddset(&mine, SIGWINCH);
              sigaddset(&mine, SIGRTMIN + 1);
              sigprocmask(SIG_SETMASK, &mine, nullptr);
              InstallEndSignals("", -1);
              sigset_t now;
              sigprocmask(SIG_SETMASK, nullptr, &now);
              for (int number = 1; number < NSIG; ++number) {
                if (sigismember(&now, number) != sigismember(&mine, number)) return number;
              }
              return 0;
            }),
            0);
}

TEST(EndSignals, AnIgnoredSignalThatWaitsIsNeverHandled) {
  EXPECT_EQ(InChild([] {
              // Blocked, an ignored signal waits; it must not reach the handler later.
              signal(SIGUSR1, SIG_IGN);
              sigset_t usr1;
              sigemptyset(&usr1);
              sigaddset(&usr1, SIGUSR1);
              sigprocmask(SIG_BLOCK, &usr1, nullptr);
              raise(SIGUSR1);
              InstallEndSignals("", -1);
              sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
              return 0;
            }),
            0);
}

TEST(EndSignals, AProgramThatGaveTheTerminalUpLeavesItAlone) {
  // After its end (or while an outside command has the terminal).
  const PtyRun run = RunOnPty(Holding([](int) {
    LeaveRawMode();
    raise(SIGTERM);
  }));
  EXPECT_EQ(run.exitStatus, 128 + SIGTERM);
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(IsRaw(run.modes));
}

// The program's side of a stop: SIGTSTP, then, going on in the foreground,
// the exit status says whether raw mode (else 4) and a repaint (else 3) came back.
void StopThenGoOn(int fd) {
  raise(SIGTSTP);
  termios now{};
  tcgetattr(fd, &now);
  if (!TakeContinued()) _exit(3);
  if (!IsRaw(now)) _exit(4);
  _exit(0);
}

TEST(EndSignals, AStopTheSystemDiscardsLeavesTheProgramOnItsTerminal) {
  // The program a terminal emulator starts itself leads an orphaned group:
  // the kernel drops SIGTSTP's stop, and the program goes on at once.
  const PtyRun run = RunOnPty(Holding(StopThenGoOn), Session::kOrphaned);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kGivenBack);
}

TEST(EndSignals, AnIgnoredStopStaysIgnored) {
  const PtyRun run = RunOnPty([](int fd) {
    signal(SIGTSTP, SIG_IGN);
    Holding([](int) {
      raise(SIGTSTP);
      _exit(TakeContinued() ? 3 : 7);
    })(fd);
  });
  EXPECT_EQ(run.stopsSeen, 0);
  EXPECT_EQ(run.exitStatus, 7);
  EXPECT_EQ(run.output, "");
}

TEST(EndSignals, AStopGivesTheTerminalBackAndTheContinueTakesItAgain) {
  const PtyRun run = RunOnPty(Holding(StopThenGoOn));
  EXPECT_EQ(run.stopsSeen, 1);
  EXPECT_FALSE(run.rawWhileStopped);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kGivenBack);
}

}  // namespace
}  // namespace qd
