// The command line of both programs: what is run, answered or refused, the
// --help text, and what a refused line prints and returns before anything starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/unix_program.h"
#include "os/data_folder.h"
#include "program_child.h"
#include "support/scratch_directory.h"

namespace qd {
namespace {

using Request = CommandLine::Request;

// Runs ReadCommandLine for "qdview" over `arguments` (the program name
// first), for a program with --list when `takesList`.
CommandLine Read(std::vector<std::string> arguments, bool takesList = false) {
  // The pointers lead into the strings of `arguments`, which is this function's own copy, so
  // data() gives the writable char* that an argv holds and stays valid until the call returns.
  // Nothing may be added to `arguments` once the pointers are taken.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  // C and C++ promise main a null pointer at argv[argc]. The count passed on leaves it out:
  // {"qdview", "--list"} gives a count of 2 and three pointers.
  argv.push_back(nullptr);
  return ReadCommandLine("qdview", static_cast<int>(arguments.size()), argv.data(), takesList);
}

// Of --help and --version the first one given decides, so "--version --help" tells the version. A
// bare "--" only ends the options; with nothing after it the program runs as it does without
// arguments.
TEST(CommandLine, RunsHelpsOrTellsTheVersion) {
  const struct {
    std::vector<std::string> arguments;
    Request request;
  } cases[] = {
      {{"qdview"}, Request::kRun},
      {{"qdview", "--"}, Request::kRun},
      {{"qdview", "--help"}, Request::kHelp},
      {{"qdview", "--version"}, Request::kVersion},
      {{"qdview", "--version", "--help"}, Request::kVersion},
      {{"qdview", "--help", "--version"}, Request::kHelp},
      {{"qdview", "--help", "--help"}, Request::kHelp},
      {{"qdview", "--", "--help"}, Request::kRefused},  // after "--" it is a name, not an option
  };
  for (const auto& c : cases) {
    const CommandLine line = Read(c.arguments);
    EXPECT_EQ(line.request, c.request) << testing::PrintToString(c.arguments);
    // A line that is not refused must leave `refusal` empty. The wording of refusals is the matter
    // of the next test.
    if (c.request != Request::kRefused) {
      EXPECT_EQ(line.refusal, "");
    }
  }
}

// Three kinds of refusal are told apart. A word that starts with '-' and goes on is an option,
// matched whole and by case, so "--hel" and "--HELP" are unknown. A known option followed by '='
// has its own message, even when the value is empty as in "--version=". The rest are names: a lone
// "-", the empty string, and whatever follows "--". The message quotes the word, which keeps even
// the empty one visible as ''.
TEST(CommandLine, AnyOtherArgumentIsRefusedByName) {
  const struct {
    std::vector<std::string> arguments;
    const char* refusal;
  } cases[] = {
      {{"qdview", "-h"}, "qdview: unknown option '-h'"},
      {{"qdview", "--bogus"}, "qdview: unknown option '--bogus'"},
      {{"qdview", "-help"}, "qdview: unknown option '-help'"},
      {{"qdview", "--hel"}, "qdview: unknown option '--hel'"},
      {{"qdview", "--HELP"}, "qdview: unknown option '--HELP'"},
      {{"qdview", "--help=all"}, "qdview: option '--help' takes no value"},
      {{"qdview", "--version="}, "qdview: option '--version' takes no value"},
      {{"qdview", "/home/ann/reminders/dates.qd"},
       "qdview: unexpected argument '/home/ann/reminders/dates.qd'"},
      {{"qdview", "-"}, "qdview: unexpected argument '-'"},
      {{"qdview", ""}, "qdview: unexpected argument ''"},
      {{"qdview", "--", "-x"}, "qdview: unexpected argument '-x'"},
      // The first one refused is named, even after --help.
      {{"qdview", "--help", "x", "--bogus"}, "qdview: unexpected argument 'x'"},
      {{"qdview", "--bogus", "--version"}, "qdview: unknown option '--bogus'"},
      // Control bytes are shown, not sent to the terminal.
      {{"qdview", "a\x1b[2Jb\n"}, "qdview: unexpected argument 'a\\x1B[2Jb\\x0A'"},
      {{"qdview", "caf\xc3\xa9"}, "qdview: unexpected argument 'caf\xc3\xa9'"},
  };
  // In the row with control bytes, ESC becomes the four characters \x1B and the newline \x0A, in
  // capitals, while "[2J" stays as it is. The two UTF-8 bytes after "caf" are above the control
  // range and pass unchanged.
  for (const auto& c : cases) {
    const CommandLine line = Read(c.arguments);
    EXPECT_EQ(line.request, Request::kRefused) << testing::PrintToString(c.arguments);
    EXPECT_EQ(line.refusal, c.refusal);
    // The row ending in "\n" gives this check its weight: a newline copied from the argument would
    // split the message in two.
    EXPECT_EQ(line.refusal.find('\n'), std::string::npos) << "one line";
  }
}

// DAYS is the word after --list when that word is not an option; without it the number is 0. Both
// ends of the range, 0 and 366, are accepted, and so are leading zeros.
TEST(CommandLine, ListTakesAnOptionalNumberOfDays) {
  const struct {
    std::vector<std::string> arguments;
    Request request;
    int days;
  } cases[] = {
      {{"qdview", "--list"}, Request::kList, 0},
      {{"qdview", "--list", "0"}, Request::kList, 0},
      {{"qdview", "--list", "7"}, Request::kList, 7},
      {{"qdview", "--list", "366"}, Request::kList, 366},
      {{"qdview", "--list", "007"}, Request::kList, 7},
      // An option after --list is no DAYS; the first of the answered ones decides.
      {{"qdview", "--list", "--help"}, Request::kList, 0},
      {{"qdview", "--list", "3", "--version"}, Request::kList, 3},
      {{"qdview", "--version", "--list", "3"}, Request::kVersion, 0},
      {{"qdview", "--help", "--list"}, Request::kHelp, 0},
  };
  for (const auto& c : cases) {
    const CommandLine line = Read(c.arguments, true);
    EXPECT_EQ(line.request, c.request) << testing::PrintToString(c.arguments);
    // The days count only when --list decides: "--version --list 3" is answered with the version
    // and `listDays` stays 0, although the 3 is accepted as its number.
    EXPECT_EQ(line.listDays, c.days) << testing::PrintToString(c.arguments);
    EXPECT_EQ(line.refusal, "");
  }
}

// DAYS must be plain digits: a sign, a leading space or a trailing letter is refused, though
// strtol would take " 7" and "+7" as 7. The twenty nines exceed 64 bits and must be refused rather
// than wrap into the range. In "--list 7 8" the 7 is used up as DAYS, so the 8 is left over as an
// unexpected argument. Without `takesList` the same "--list" is an unknown option.
TEST(CommandLine, ListIsRefusedWithDaysOutOfRangeOrWhereTheProgramHasNone) {
  const struct {
    std::vector<std::string> arguments;
    bool takesList;
    const char* refusal;
  } cases[] = {
      {{"qdview", "--list", "367"},
       true,
       "qdview: --list takes a number of days from 0 to 366, not '367'"},
      {{"qdview", "--list", "-1"},
       true,
       "qdview: --list takes a number of days from 0 to 366, not '-1'"},
      {{"qdview", "--list", "+7"},
       true,
       "qdview: --list takes a number of days from 0 to 366, not '+7'"},
      {{"qdview", "--list", "7x"},
       true,
       "qdview: --list takes a number of days from 0 to 366, not '7x'"},
      {{"qdview", "--list", " 7"},
       true,
       "qdview: --list takes a number of days from 0 to 366, not ' 7'"},
      {{"qdview", "--list", ""},
       true,
       "qdview: --list takes a number of days from 0 to 366, not ''"},
      {{"qdview", "--list", "99999999999999999999"},
       true,
       "qdview: --list takes a number of days from 0 to 366, not '99999999999999999999'"},
      {{"qdview", "--list", "week"},
       true,
       "qdview: --list takes a number of days from 0 to 366, not 'week'"},
      {{"qdview", "--list", "7", "8"}, true, "qdview: unexpected argument '8'"},
      {{"qdview", "--list=7"}, true, "qdview: unknown option '--list=7'"},
      {{"qdview", "--", "--list"}, true, "qdview: unexpected argument '--list'"},
      {{"qdview", "--list"}, false, "qdview: unknown option '--list'"},
  };
  for (const auto& c : cases) {
    const CommandLine line = Read(c.arguments, c.takesList);
    EXPECT_EQ(line.request, Request::kRefused) << testing::PrintToString(c.arguments);
    EXPECT_EQ(line.refusal, c.refusal);
  }
}

// The newline in the summary makes it two lines of the usage text, at index 1 and 2 below. No
// `list` is given, so this program has no --list option.
const ProgramInfo kInfo{"qdview", "1.3", "Shows today's reminders.\nThen waits at a prompt."};

// The lines of `text`.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // std::getline drops the newline and reports no empty last line for text that ends in one, so
  // "a\nb\n" and "a\nb" both give two lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(UsageText, UsageLineSummaryAndEveryOptionOnALineOfItsOwn) {
  const std::vector<std::string> lines = Lines(UsageText(kInfo));
  // An ASSERT, because the lines read by index below must exist. Six is the usage line, two lines
  // of summary, one for each of the two options and the closing pointer to the manual.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Usage: qdview [--help | --version]");
  EXPECT_EQ(lines[1], "Shows today's reminders.");
  EXPECT_EQ(lines[2], "Then waits at a prompt.");
  int help = 0, version = 0;
  for (const std::string& line : lines) {
    // Keeps the text within an 80-column terminal. The size counts bytes.
    EXPECT_LE(line.size(), 79u) << line;
    // The two leading spaces and the space after the name pick the option's own line, so mentions
    // in the usage line are not counted.
    if (line.starts_with("  --help ")) ++help;
    if (line.starts_with("  --version ")) ++version;
  }
  EXPECT_EQ(help, 1);
  EXPECT_EQ(version, 1);
  const std::string text = UsageText(kInfo);
  EXPECT_NE(text.find("QUILL_DAYSTONE_DIR"), std::string::npos);
  EXPECT_NE(text.find("NO_COLOR"), std::string::npos);
  EXPECT_EQ(lines.back(), "See qdview(1).");
}

TEST(UsageText, AProgramWithAListShowsItsOptionAndDays) {
  // A copy, so that the shared `kInfo` stays without a list for the other tests. The added
  // function is the one difference between the two infos.
  ProgramInfo info = kInfo;
  info.list = [](int) { return 0; };
  const std::vector<std::string> lines = Lines(UsageText(info));
  // Two more than the least for a program without a list.
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Usage: qdview [--help | --version | --list [DAYS]]");
  int list = 0;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 79u) << line;
    if (line.starts_with("  --list [DAYS] ")) ++list;
  }
  EXPECT_EQ(list, 1);
  EXPECT_NE(UsageText(info).find("0 to 366"), std::string::npos);
  // The reverse check: a program without a list must not offer an option that its command line
  // would refuse.
  EXPECT_EQ(UsageText(kInfo).find("--list"), std::string::npos);
}

// What a run of RunUnixProgram in a child process printed and returned.
struct ChildRun {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out, err;
  bool started = false;  // the program's maker was called
};

// Runs RunUnixProgram over `arguments` in a child process, in `folder`, with
// standard input from /dev/null and standard output and error to files;
// `setUp` runs in the child first. The program prints "RAN" and ends.
ChildRun RunChild(const test::ScratchDirectory& folder, std::vector<std::string> arguments,
                  const ProgramInfo& info = kInfo, const std::function<void()>& setUp = {}) {
  // The child has its own memory after fork, so a flag set there would not reach the test. A file
  // in the folder carries the news instead.
  const std::string startedPath = folder.path() / "started";
  const test::ProgramRun run = test::RunProgramInChild(
      folder, std::move(arguments), info,
      [&](Console& console) {
        // Creating the file is the whole signal; the descriptor is closed at once. It happens when
        // the maker is called, before the returned program runs.
        close(open(startedPath.c_str(), O_WRONLY | O_CREAT, 0600));
        return std::function<void()>([&console] {
          console.PrintLine("RAN");
          console.EndProgram();
        });
      },
      setUp);
  // The marker file is not removed between runs. In one folder, a run expected to start the
  // program must therefore come after those expected not to, or its marker would make them look
  // started.
  return {run.status, run.out, run.err, access(startedPath.c_str(), F_OK) == 0};
}

// The refusal and the usage text both go to standard error, leaving standard output empty for
// whatever reads it. Status 2 sets this apart from the 1 of a data folder that cannot be entered.
TEST(RunUnixProgram, ARefusedCommandLineStartsNothingAndEndsWithStatus2) {
  test::ScratchDirectory folder("/tmp/qd-command-line");
  ASSERT_TRUE(folder.made());
  for (const char* argument : {"--bogus", "-h", "dates.qd"}) {
    const ChildRun run = RunChild(folder, {"qdview", argument});
    EXPECT_EQ(run.status, 2) << argument;
    EXPECT_FALSE(run.started) << argument;
    EXPECT_EQ(run.out, "") << argument;
    const std::vector<std::string> lines = Lines(run.err);
    // Guards lines[0] and the substr below, which would throw if its start lay beyond the end of
    // the text.
    ASSERT_GE(lines.size(), 2u) << run.err;
    EXPECT_NE(lines[0].find(std::string("'") + argument + "'"), std::string::npos) << lines[0];
    // Skips the first line and its newline; what remains must be the whole usage text and one
    // final newline.
    EXPECT_EQ(run.err.substr(lines[0].size() + 1), UsageText(kInfo) + "\n");
  }
}

// Each answer is the asked text and a plain "\n", with status 0. The run that does start the
// program comes last because its marker file stays in the folder.
TEST(RunUnixProgram, HelpAndVersionGoToStandardOutputAndStartNothing) {
  test::ScratchDirectory folder("/tmp/qd-command-line");
  ASSERT_TRUE(folder.made());
  const ChildRun help = RunChild(folder, {"qdview", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, UsageText(kInfo) + "\n");
  EXPECT_EQ(help.err, "");
  EXPECT_FALSE(help.started);
  const ChildRun version = RunChild(folder, {"qdview", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "qdview 1.3\n");
  EXPECT_FALSE(version.started);
  // Without arguments the program runs (its output is redirected: a transcript).
  const ChildRun run = RunChild(folder, {"qdview"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.started);
  // PrintLine ends its line with "\r\n" even in a file, unlike the plain "\n" after the help and
  // version texts.
  EXPECT_EQ(run.out, "RAN\r\n");
}

// --list runs its listing in the data folder, with no terminal and no TERM,
// and never starts the program; a data folder it cannot enter stops it.
TEST(RunUnixProgram, ListRunsInTheDataFolderWithoutATerminalOrTheProgram) {
  test::ScratchDirectory folder("/tmp/qd-command-line");
  ASSERT_TRUE(folder.made());
  std::filesystem::create_directory(folder.path() / "reminders");
  ProgramInfo info = kInfo;
  // Runs in the child, so it reports through its output and its status. 9 for a failed getcwd
  // cannot be taken for the 3 of a good run, and 3 itself is neither success nor a status the
  // other tests expect, so it shows that the listing's result becomes the exit status.
  info.list = [](int days) {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return 9;
    // This may sit in the stdio buffer when output goes to a file; RunProgramInChild flushes
    // before _exit, which would otherwise drop it.
    std::printf("%s %d\n", here, days);
    return 3;
  };
  // getcwd gives a path without symbolic links, so the expected one must be resolved too, in case
  // /tmp is a link.
  const std::string reminders = std::filesystem::canonical(folder.path() / "reminders");
  const ChildRun run = RunChild(folder, {"qdview", "--list", "7"}, info, [] {
    // The child has already changed to `folder` and cleared this variable when `setUp` runs, so
    // the relative name is looked up there and the value set here holds.
    setenv(kDataFolderVariable, "reminders", 1);
    unsetenv("TERM");
  });
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, reminders + " 7\n");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(run.started);

  // The folder is entered before the listing runs: the empty output shows that the listing printed
  // nothing, and the single newline that the stop is one line.
  const ChildRun stopped = RunChild(folder, {"qdview", "--list"}, info,
                                    [] { setenv(kDataFolderVariable, "no-such-folder", 1); });
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.out, "");
  EXPECT_NE(stopped.err.find("no-such-folder"), std::string::npos) << stopped.err;
  EXPECT_EQ(std::count(stopped.err.begin(), stopped.err.end(), '\n'), 1) << stopped.err;
}

// The limits are inclusive: 24 rows by 80 columns runs, while 79 columns or 23 rows stops. An
// unset and an empty TERM get the same message. Without a terminal neither TERM nor size counts,
// so even 10 by 10 passes.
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
    // Rows come before columns here, but the message names columns first: 24 rows and 79 columns
    // read "79x24".
    const auto stop = StartupStop("qdview", c.terminal, c.term, c.rows, c.columns);
    if (c.message == nullptr) {
      // A null `term` must not reach the stream, as printing a null char pointer is undefined,
      // hence the "(unset)".
      EXPECT_EQ(stop, std::nullopt)
          << (c.term ? c.term : "(unset)") << " " << c.columns << "x" << c.rows;
    } else {
      // Wrapped as an optional string, so a missing stop fails the comparison instead of being
      // dereferenced.
      EXPECT_EQ(stop, std::make_optional<std::string>(c.message));
    }
  }
}

}  // namespace
}  // namespace qd
