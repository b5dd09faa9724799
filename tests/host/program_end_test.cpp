// How a program run ends at the top: the exit status, the one line a fault
// leaves on standard error, and the last line of a redirected output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/faults.h"
#include "host/unix_program.h"
#include "os/data_folder.h"
#include "support/read_file.h"
#include "support/scratch_directory.h"

namespace qd {
namespace {

TEST(FailureLine, NamesTheProgramThenTheDetailOrTheFaultAndWhere) {
  const struct {
    const char* what;
    Fault fault;
    std::string line;
  } cases[] = {
      {"a detail", Fault(kFileNotFound, "OpenForReading").WithDetail("dates.qd: no such file"),
       "qdview: dates.qd: no such file"},
      {"no detail", Fault(kInputPastEndOfFile, "ReadItem"),
       "qdview: Input past end of file (in ReadItem)"},
      {"no detail, no place", Fault(kDiskFull, ""), "qdview: Disk full"},
      {"an internal fault", Fault::Internal("String space corrupt", "test"),
       "qdview: String space corrupt (in test)"},
      {"control bytes in a detail", Fault(kFileNotFound, "x").WithDetail("da\ttes\x1b[2J.qd"),
       "qdview: da\\x09tes\\x1B[2J.qd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureLine("qdview", c.fault), c.line) << c.what;
  }
}

const ProgramInfo kInfo{"qdtest", "1.0", "Tests the end of a run."};

struct ChildRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` under RunUnixProgram in a child process in `folder`, input
// from /dev/null, output to `outPath` (a file of the folder when empty),
// standard error to a file.
ChildRun RunChild(const test::ScratchDirectory& folder, std::function<void(Console&)> program,
                  std::string outPath = "") {
  const bool ownOut = outPath.empty();
  if (ownOut) outPath = folder.path() / "out";
  const std::string errPath = folder.path() / "err";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.path().c_str()) != 0) _exit(90);
    unsetenv(kDataFolderVariable);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(91);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    char name[] = "qdtest";
    char* argv[] = {name, nullptr};
    const int status = RunUnixProgram(1, argv, kInfo, [&](Console& console) {
      return std::function<void()>([&console, &program] { program(console); });
    });
    std::fflush(nullptr);
    _exit(status);
  }
  ChildRun run;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  if (ownOut) run.out = test::ReadFile(outPath);
  run.err = test::ReadFile(errPath);
  return run;
}

TEST(RunUnixProgram, EachWayOfEndingGivesItsStatusLineAndLastLineEnd) {
  test::ScratchDirectory folder("/tmp/qd-program-end");
  ASSERT_TRUE(folder.made());
  const struct {
    const char* what;
    std::function<void(Console&)> program;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"an end after a question",
       [](Console& c) {
         c.PrintText("Answer (Y/N): ");
         c.EndProgram();
       },
       0, "Answer (Y/N): \r\n", ""},
      {"an end after a whole line",
       [](Console& c) {
         c.PrintLine("done");
         c.EndProgram();
       },
       0, "done\r\n", ""},
      {"the end of the input",
       [](Console& c) {
         c.PrintText("Key: ");
         c.NextKey();
       },
       0, "Key: \r\n", ""},
      {"a fault the handler reports",
       [](Console& c) {
         c.ErrorTrap([&c] {
           c.PrintLine("*** error ***");
           c.EndProgram();
         });
         c.PrintLine("title");
         RaiseFault(kInputPastEndOfFile, "ReadItem");
       },
       kFailureStatus, "title\r\n*** error ***\r\n",
       "qdtest: Input past end of file (in ReadItem)\n"},
      {"a fault with a detail",
       [](Console& c) {
         c.ErrorTrap([&c] { c.EndProgram(); });
         RaiseFault(kFileNotFound, "OpenForReading", "dates.qd: no such file");
       },
       kFailureStatus, "", "qdtest: dates.qd: no such file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildRun run = RunChild(folder, c.program);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(RunUnixProgram, AFullOutputEndsTheRunWithStatus1AndItsLine) {
  test::ScratchDirectory folder("/tmp/qd-program-end");
  ASSERT_TRUE(folder.made());
  const std::string line = "qdtest: standard output: No space left on device\n";
  // The first write fails at the first wait: the handler runs, its message is lost.
  const ChildRun waiting = RunChild(
      folder,
      [](Console& c) {
        c.ErrorTrap([&c] {
          c.PrintLine("*** error ***");
          c.EndProgram();
        });
        c.PrintText("Answer: ");
        c.Pause(std::chrono::milliseconds(1));
        c.PrintLine("never seen");
      },
      "/dev/full");
  EXPECT_EQ(waiting.status, kFailureStatus);
  EXPECT_EQ(waiting.err, line);
  // Nothing fails before the end: the last write does, and so the run.
  const ChildRun ending = RunChild(
      folder,
      [](Console& c) {
        c.PrintLine("all at once");
        c.EndProgram();
      },
      "/dev/full");
  EXPECT_EQ(ending.status, kFailureStatus);
  EXPECT_EQ(ending.err, line);
}

}  // namespace
}  // namespace qd
