// How a program run ends at the top: the exit status, the one line a fault
// leaves on standard error, and the last line of a redirected output.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/faults.h"
#include "host/unix_program.h"
#include "program_child.h"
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

using ChildRun = test::ProgramRun;

// Runs `program` under RunUnixProgram in a child process in `folder`, input
// from /dev/null, output to `outPath` (a file of the folder when empty),
// standard error to a file.
ChildRun RunChild(const test::ScratchDirectory& folder, std::function<void(Console&)> program,
                  std::string outPath = "") {
  return test::RunProgramInChild(
      folder, {"qdtest"}, kInfo,
      [&](Console& console) {
        return std::function<void()>([&console, &program] { program(console); });
      },
      {}, std::move(outPath));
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
