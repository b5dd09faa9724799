// The lock on the dates file, against flock(1) of util-linux as the other
// program: a reader waits while a save holds the file and then reads the
// whole saved file, never a half-written one; a hold longer than the wait is
// fault 24 with its detail; and a save that waited merges with what the
// holder wrote.
#include "store/dates_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "save_fixture.h"
#include "store/dates_file.h"

namespace qd {
namespace {

using test::FileBytes;
using test::ReadFile;
using test::TableOf;

class DatesLockTest : public test::SaveFixture {
 protected:
  void SetUp() override {
    test::SaveFixture::SetUp();
    if (std::system("command -v flock >/dev/null") != 0) GTEST_SKIP() << "flock is not installed";
  }
  void TearDown() override {
    if (holder_ > 0) {
      // The whole group: flock, its shell and what the shell runs.
      kill(-holder_, SIGKILL);
      waitpid(holder_, nullptr, 0);
    }
    test::SaveFixture::TearDown();
  }

  // Runs `script` (sh) under flock's exclusive lock of dates.qd in the
  // background, in a process group of its own, and waits until it holds the
  // lock (it makes file "held").
  void Hold(const std::string& script) {
    holder_ = fork();
    if (holder_ == 0) {
      setpgid(0, 0);
      execlp("flock", "flock", "-x", "dates.qd", "sh", "-c", ("touch held; " + script).c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(holder_, holder_);  // also here: the group exists whichever runs first
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists("held")) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "flock never took the lock";
      usleep(10000);
    }
  }

  // Waits for the holder to end; its exit status.
  int AwaitHolder() {
    int status = 0;
    waitpid(holder_, &status, 0);
    holder_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t holder_ = -1;
};

// The holder writes the file in two halves with a pause between, as a slow
// save in place would: the reader sees the file only once it is whole.
TEST_F(DatesLockTest, ReaderWaitsForASaveAndNeverSeesItHalfDone) {
  const std::string saved = FileBytes(TableOf(40, "saved"));
  WriteBytes("dates.qd", FileBytes(TableOf(3, "before")));
  WriteBytes("first-half", saved.substr(0, saved.size() / 2));
  WriteBytes("whole", saved);
  Hold("cat first-half > dates.qd; sleep 1; cat whole > dates.qd");
  DatesFile file;
  file.OpenForReading("dates.qd");
  ReminderTable table;
  EXPECT_TRUE(LoadTable(file, table));
  EXPECT_EQ(table.count, 40);
  EXPECT_EQ(table.slots[40], TableOf(40, "saved").slots[40]);
  EXPECT_EQ(AwaitHolder(), 0);
}

TEST_F(DatesLockTest, HoldLongerThanTheWaitIsADeviceTimeout) {
  WriteBytes("dates.qd", "END\r\n");
  Hold("sleep 60");
  const auto start = std::chrono::steady_clock::now();
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "a save" : "a load");
    DatesFile file;
    try {
      if (save) {
        SaveTable(file, TableOf(1, "x"), "dates.qd");
      } else {
        file.OpenForReading("dates.qd");
      }
      ADD_FAILURE() << "no fault";
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.number(), kDeviceTimeout);
      EXPECT_EQ(fault.detail(),
                "dates.qd: another program has kept it locked for 5 seconds; try again when it "
                "has finished");
    }
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * kDatesLockWait);
  EXPECT_EQ(ReadFile("dates.qd"), "END\r\n");
}

// A save that had to wait reads the file as the holder left it and keeps
// what the holder added.
TEST_F(DatesLockTest, SaveThatWaitedMergesWithWhatTheHolderWrote) {
  const ReminderTable before = TableOf(2, "before");
  WriteBytes("dates.qd", FileBytes(before));
  DatesFile file;
  file.OpenForReading("dates.qd");
  ReminderTable mine;
  ASSERT_TRUE(LoadTable(file, mine));
  const Reminder added = {"03-03-2000", "Mine", "Added here"};
  mine.slots[++mine.count] = added;
  ReminderTable theirs = before;
  theirs.slots[++theirs.count] = {"04-04-2000", "Theirs", "Added there"};
  WriteBytes("theirs", FileBytes(theirs));
  Hold("sleep 1; cat theirs > dates.qd");
  SaveTable(file, mine, "dates.qd");
  EXPECT_EQ(AwaitHolder(), 0);
  ReminderTable both = theirs;
  both.slots[++both.count] = added;
  EXPECT_EQ(ReadFile("dates.qd"), FileBytes(both));
  EXPECT_EQ(mine.count, 4) << "the table holds the merged records";
  EXPECT_EQ(mine.slots[3], theirs.slots[3]);
}

}  // namespace
}  // namespace qd
