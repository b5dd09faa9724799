// A save killed at any moment leaves the dates file whole, once the next
// program has opened it: either the file as it was before that save or the
// file the save was writing, whether the save renamed a new file into place
// or wrote in place under a journal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "save_fixture.h"
#include "store/dates_file.h"

namespace qd {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

constexpr int kKills = 200;

// A table of `count` records whose texts carry `tag`, some outside the line format.
ReminderTable Table(int count, const std::string& tag) {
  ReminderTable table;
  for (int k = 1; k <= count; ++k) {
    table.slots[k] = {"12-" + std::to_string(k % 28 + 1) + "-1999", tag + " " + std::to_string(k),
                      tag + ", message " + std::string(static_cast<size_t>(k % 60), '.') + " "};
  }
  table.count = count;
  return table;
}

// Saves the two tables in turn for ever, writing one byte to `done` after each save.
[[noreturn]] void SaveForever(const ReminderTable& first, const ReminderTable& second, int done) {
  DatesFile file;
  for (long saves = 0;; ++saves) {
    try {
      SaveTable(file, saves % 2 == 0 ? first : second, "dates.qd");
    } catch (const Fault& fault) {
      _exit(fault.number());
    }
    if (write(done, "s", 1) != 1) _exit(1);
  }
}

struct CrashCase {
  const char* what;
  bool secondLink;      // a second hard link makes every save go in place
  bool nextOpenWrites;  // the next program opens the file for writing, else for reading
};

// Shows a case by its description in test listings.
void PrintTo(const CrashCase& c, std::ostream* out) {
  *out << c.what;
}

class DatesFileCrashTest : public test::SaveFixture,
                           public ::testing::WithParamInterface<CrashCase> {};

// The names in `folder` other than those in `known`, which are removed.
int RemoveOthers(const std::string& folder, const std::set<std::string>& known) {
  int others = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (known.count(entry.path().filename().string()) != 0) continue;
    ++others;
    fs::remove(entry.path());
  }
  return others;
}

TEST_P(DatesFileCrashTest, KilledSaveLeavesOneOfTheTwoCompleteFiles) {
  const CrashCase& c = GetParam();
  const ReminderTable tableA = Table(300, "alpha");
  const ReminderTable tableB = Table(200, "beta");
  DatesFile file;
  SaveTable(file, tableB, "dates.qd");
  const std::string bytesB = ReadFile("dates.qd");
  std::set<std::string> names = {"dates.qd"};
  if (c.secondLink) {
    ASSERT_EQ(link("dates.qd", "other.qd"), 0);
    names.insert("other.qd");
  }
  const ino_t inode = StatOf("dates.qd").st_ino;
  // How long one save takes here, so that the kills fall across whole saves.
  const auto start = std::chrono::steady_clock::now();
  SaveTable(file, tableA, "dates.qd");
  const auto saveTime = std::chrono::steady_clock::now() - start;
  const std::string bytesA = ReadFile("dates.qd");
  ASSERT_NE(bytesA, bytesB);
  ASSERT_EQ(StatOf("dates.qd").st_ino == inode, c.secondLink) << "the save took the other way";

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay(0, 4 * saveTime.count());
  int completedSaves = 0;
  int killsMidSave = 0;
  int journalsPutBack = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The file holds A now; the child's saves write B, A, B, ...
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipeFds[0]);
      SaveForever(tableB, tableA, pipeFds[1]);
    }
    close(pipeFds[1]);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::steady_clock::duration(delay(random));
    while (std::chrono::steady_clock::now() < until) {
      // A busy moment of random length, then the kill.
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself, status " << status;
    char buffer[4096];
    long saves = 0;
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) saves += got;
    close(pipeFds[0]);
    completedSaves += static_cast<int>(saves);

    // The next program's open puts back what a save in place left torn.
    bool journalLeft = false;
    for (const std::string& name : NamesIn(OwnJournals())) {
      journalLeft = journalLeft || name.ends_with(".journal");
    }
    {
      DatesFile next;
      if (c.nextOpenWrites) {
        next.OpenForWriting("dates.qd");
      } else {
        next.OpenForReading("DATES.QD");
      }
      next.Abandon();
    }
    // After n whole saves the file is that of save n, or of save n + 1 if it was
    // put in place just before the kill.
    const std::string found = ReadFile("dates.qd");
    const std::string& afterSaves = saves % 2 == 0 ? bytesA : bytesB;
    const std::string& afterNext = saves % 2 == 0 ? bytesB : bytesA;
    ASSERT_TRUE(found == afterSaves || found == afterNext)
        << "kill " << kill << " after " << saves << " saves: a file of " << found.size()
        << " bytes that is neither";
    if (c.secondLink) {
      ASSERT_EQ(ReadFile("other.qd"), found) << "kill " << kill << ": the second link differs";
    }

    // A kill leaves at most the one temporary file of the save it stopped, beside
    // the file or in the state folder; the open has removed any journal.
    const std::set<std::string> left = NamesIn(OwnJournals());
    for (const std::string& name : left) {
      EXPECT_TRUE(name.ends_with(".tmp")) << "a journal is left: " << name;
    }
    const int others = RemoveOthers(".", names) + RemoveOthers(OwnJournals(), {});
    EXPECT_LE(others, 1);
    killsMidSave += (others > 0 || journalLeft) ? 1 : 0;
    journalsPutBack += journalLeft ? 1 : 0;
    // Put A back so that the next child starts from the same file.
    if (found != bytesA) SaveTable(file, tableA, "dates.qd");
  }
  std::printf("%s: %d kills, %d saves completed, %d kills during a save, %d journals found\n",
              c.what, kKills, completedSaves, killsMidSave, journalsPutBack);
  // Without kills landing both between and during saves the check above would prove little.
  EXPECT_GT(completedSaves, 0);
  EXPECT_GT(killsMidSave, 0);
  if (c.secondLink) {
    EXPECT_GT(journalsPutBack, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, DatesFileCrashTest,
                         ::testing::Values(CrashCase{"by rename, next open reads", false, false},
                                           CrashCase{"in place, next open reads", true, false},
                                           CrashCase{"in place, next open writes", true, true}),
                         [](const ::testing::TestParamInfo<CrashCase>& test) {
                           return std::string(test.param.secondLink ? "InPlace" : "ByRename") +
                                  (test.param.nextOpenWrites ? "NextOpenWrites" : "NextOpenReads");
                         });

}  // namespace
}  // namespace qd
