/*
 * Covers the terminal helpers that can be checked without a screen. The raw settings are computed
 * from a set of cooked ones, so flags can be compared directly. Signal tests run in a forked
 * child, because installed handlers last for the whole process, and report their result as its
 * exit status. The command line and startup checks are plain calls that map arguments or terminal
 * properties to a request or a stop message.
 */
#include "common/unix_terminal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/unix_main.h"

namespace qd {
namespace {

// Settings as a cooked terminal has them.
termios CookedSettings() {
  termios t{};
  t.c_iflag = ICRNL | IXON | BRKINT | ISTRIP | INPCK | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ISIG | ICANON | ECHO | ECHOE | IEXTEN;
  // Seven data bits here, so that the change to eight in raw mode can be seen.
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
  // With both at 0 a read returns at once, with no bytes when nothing was typed.
  EXPECT_EQ(raw.c_cc[VMIN], 0);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  // The character size is a field of several bits, so it is masked and compared as a whole.
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST(RawSettings, OutputProcessingIsOffAndTheRestStaysAsFound) {
  const termios found = CookedSettings();
  const termios raw = RawSettings(found);
  // The output writes its own CR LF; the other output flags stay for the time it is back on.
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  // Setting OPOST on both sides hides the one allowed difference; every other output flag must
  // match.
  EXPECT_EQ(raw.c_oflag | OPOST, found.c_oflag | OPOST);
  EXPECT_NE(raw.c_iflag & IUTF8, 0u);
  EXPECT_NE(raw.c_lflag & ECHOE, 0u);
  EXPECT_NE(raw.c_cflag & CREAD, 0u);
  EXPECT_EQ(raw.c_cc[VINTR], 3);
}

TEST(RawSettings, NothingHappensWithoutATerminal) {
  // -1 is no terminal, so saving fails, and the two calls after it must cope with having no saved
  // modes.
  EXPECT_FALSE(SaveTerminalModes(-1));
  EnterRawMode();
  LeaveRawMode();
}

// Runs ReadCommandLine over `arguments` (the program name first).
CommandLineRequest Read(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  // The pointers lead into the strings of `arguments`, which is a copy owned by this call and
  // lives until it returns.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return ReadCommandLine(static_cast<int>(arguments.size()), argv.data());
}

// Runs `body` in a child process (signal handlers stay out of the test
// runner); the child's exit status, or -1 when it did not exit.
template <typename Body>
int InChild(Body body) {
  const pid_t child = fork();
  // _exit skips the exit handlers and stream buffers that the child copied from the test runner.
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ScreenSignals, ANewSizeIsTakenOnce) {
  EXPECT_EQ(InChild([] {
              InstallEndSignals("", -1);
              // Each step has its own status, so a failure shows which one went wrong: 1 for a
              // resize before the signal, 2 for a missed one, 3 for one reported twice.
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

TEST(CommandLine, HelpAndVersionAreAnsweredAndOtherArgumentsIgnored) {
  EXPECT_EQ(Read({"qdview"}), CommandLineRequest::kRun);
  EXPECT_EQ(Read({"qdview", "extra", "-x"}), CommandLineRequest::kRun);
  EXPECT_EQ(Read({"qdview", "--help"}), CommandLineRequest::kHelp);
  EXPECT_EQ(Read({"qdview", "junk", "--version"}), CommandLineRequest::kVersion);
  // The first known option decides, not a fixed priority.
  EXPECT_EQ(Read({"qdview", "--version", "--help"}), CommandLineRequest::kVersion);
  EXPECT_EQ(Read({"qdview", "-help"}), CommandLineRequest::kRun);
}

TEST(StartupStop, TheScreensNeedCursorAddressingAnd80x24) {
  const struct {
    bool terminal;
    const char* term;
    int rows, columns;
    const char* message;  // nullptr: the program runs
  } cases[] = {
      {true, "xterm-256color", 25, 80, nullptr},
      {true, "xterm", 24, 80, nullptr},
      {true, "linux", 50, 132, nullptr},
      {false, nullptr, 10, 10, nullptr},  // output to a file needs no terminal
      {true, nullptr, 25, 80,
       "qdview: TERM is not set; the screens need a terminal with cursor addressing"},
      {true, "", 25, 80,
       "qdview: TERM is not set; the screens need a terminal with cursor addressing"},
      {true, "dumb", 25, 80,
       "qdview: TERM is \"dumb\"; the screens need a terminal with cursor addressing"},
      {true, "xterm", 24, 79, "qdview: the terminal is 79x24; it needs at least 80x24"},
      {true, "xterm", 23, 120, "qdview: the terminal is 120x23; it needs at least 80x24"},
  };
  for (const auto& c : cases) {
    // Rows go in before columns, but the message puts columns first: 24 rows and 79 columns read
    // as 79x24. Exactly 80x24 is enough.
    const auto stop = StartupStop("qdview", c.terminal, c.term, c.rows, c.columns);
    if (c.message == nullptr) {
      EXPECT_EQ(stop, std::nullopt)
          << (c.term ? c.term : "(unset)") << " " << c.columns << "x" << c.rows;
    } else {
      EXPECT_EQ(stop, std::make_optional<std::string>(c.message));
    }
  }
}

}  // namespace
}  // namespace qd
