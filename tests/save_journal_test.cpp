// The journal of a save in place: its bytes, torn or whole; what an open of
// the dates file does with a journal it finds (puts a hot one back, ignores a
// torn or foreign one, leaves one that a live save holds); and that a save in
// place leaves no journal and no temporary file behind.
#include "common/save_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/dates_file.h"
#include "save_fixture.h"

namespace qd {
namespace {

namespace fs = std::filesystem;
using test::FileBytes;
using test::ReadFile;
using test::TableOf;

// --- The journal's bytes ---------------------------------------------------------

struct stat Identity(dev_t device, ino_t inode) {
  struct stat st {};
  st.st_dev = device;
  st.st_ino = inode;
  return st;
}

TEST(JournalBytesTest, NameAndHeaderSayWhichFile) {
  const struct stat st = Identity(2049, 1234567);
  EXPECT_EQ(JournalName(st), "dates-2049-1234567.journal");
  const std::string journal = JournalBytes(st, "/home/ann/dates.qd", "END\r\n");
  const std::string header = "quill-daystone journal 1\n2049 1234567 18 5 ";
  EXPECT_EQ(journal.substr(0, header.size()), header);
  const auto read = ParseJournal(journal);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->device, 2049u);
  EXPECT_EQ(read->inode, 1234567u);
  EXPECT_EQ(read->path, "/home/ann/dates.qd");
  EXPECT_EQ(read->bytes, "END\r\n");
}

TEST(JournalBytesTest, ContentsOfAnyBytesReadBack) {
  using namespace std::string_literals;
  for (const std::string& bytes : {""s, "END\r\n"s, "\0\n\r\x1a\xff"s, std::string(70000, '\n')}) {
    const auto read = ParseJournal(JournalBytes(Identity(1, 2), "a\nb", bytes));
    ASSERT_TRUE(read) << bytes.size();
    EXPECT_EQ(read->bytes, bytes);
    EXPECT_EQ(read->path, "a\nb");
  }
}

TEST(JournalBytesTest, TornOrDamagedJournalsAreRecognised) {
  const std::string journal =
      JournalBytes(Identity(2049, 99), "/tmp/dates.qd", "12-25-1999\r\nAnn\r\nHi\r\nEND\r\n");
  // Cut at every length, as a write that stopped there would leave it.
  for (size_t size = 0; size < journal.size(); ++size) {
    EXPECT_FALSE(ParseJournal(journal.substr(0, size))) << "cut to " << size << " bytes";
  }
  // Any one byte changed, as damage on disk would leave it.
  for (size_t at = 0; at < journal.size(); ++at) {
    std::string damaged = journal;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    EXPECT_FALSE(ParseJournal(damaged)) << "byte " << at << " changed";
  }
  EXPECT_FALSE(ParseJournal(journal + "x")) << "a byte too many";
}

// --- What an open does with a journal --------------------------------------------------

class SaveJournalTest : public test::SaveFixture {
 protected:
  // The journal of dates.qd in the test's state folder, made as a dead save would leave it.
  std::string JournalPath() const {
    return OwnJournals() + "/" + JournalName(StatOf(dir_ + "/dates.qd"));
  }
  // Leaves `journal` as the journal of dates.qd.
  void LeaveJournal(const std::string& journal) const {
    fs::create_directories(OwnJournals());
    chmod(OwnJournals().c_str(), 0700);
    WriteBytes(JournalPath(), journal);
  }
  // Leaves dates.qd as a save in place from `old` leaves it when stopped
  // halfway: holding `now`, with the journal of `old`.
  void LeaveHalfSaved(const std::string& old, const std::string& now) const {
    WriteBytes("dates.qd", old);
    LeaveJournal(JournalOf(old));
    WriteBytes("dates.qd", now);
  }
  // The journal that a save of dates.qd holding `old` would have made.
  std::string JournalOf(const std::string& old) const {
    return JournalBytes(StatOf(dir_ + "/dates.qd"), dir_ + "/dates.qd", old);
  }
};

// How a program that starts next reaches the file.
struct OpenCase {
  const char* what;
  void (*open)(DatesFile& file);
};

const OpenCase kOpens[] = {
    {"open for reading", [](DatesFile& file) { file.OpenForReading("DATES.QD"); }},
    {"open for writing", [](DatesFile& file) { file.OpenForWriting("dates.qd"); }},
};

TEST_F(SaveJournalTest, HotJournalIsPutBackByEveryOpen) {
  const std::string old = FileBytes(TableOf(30, "old"));
  const std::string torn = FileBytes(TableOf(50, "new")).substr(0, 700);
  for (const OpenCase& c : kOpens) {
    SCOPED_TRACE(c.what);
    LeaveHalfSaved(old, torn);
    DatesFile file;
    c.open(file);
    file.Abandon();
    EXPECT_EQ(ReadFile("dates.qd"), old);
    EXPECT_TRUE(NamesIn(OwnJournals()).empty());
  }
}

TEST_F(SaveJournalTest, TornForeignOrOddJournalsAreIgnored) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& old)> journal;
    bool removed;
  };
  const Case cases[] = {
      {"a torn journal",
       [this](const std::string& old) {
         const std::string whole = JournalOf(old);
         return whole.substr(0, whole.size() - 1);
       },
       true},
      {"the journal of another file",
       [this](const std::string& old) {
         struct stat other = StatOf(dir_ + "/dates.qd");
         other.st_ino += 1;
         return JournalBytes(other, dir_ + "/dates.qd", old);
       },
       true},
      {"an empty file", [](const std::string&) { return std::string(); }, true},
  };
  const std::string old = FileBytes(TableOf(3, "old"));
  const std::string now = FileBytes(TableOf(4, "now"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("dates.qd", old);
    LeaveJournal(c.journal(old));
    WriteBytes("dates.qd", now);
    DatesFile file;
    file.OpenForReading("dates.qd");
    ReminderTable table;
    EXPECT_TRUE(LoadTable(file, table));
    EXPECT_EQ(table.count, 4);
    EXPECT_EQ(ReadFile("dates.qd"), now);
    EXPECT_EQ(NamesIn(OwnJournals()).empty(), c.removed);
  }
}

TEST_F(SaveJournalTest, JournalThatIsNoRegularFileIsLeftAloneWithoutWaiting) {
  const std::string now = FileBytes(TableOf(4, "now"));
  WriteBytes("dates.qd", now);
  fs::create_directories(OwnJournals());
  chmod(OwnJournals().c_str(), 0700);
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link");
    if (fifo) {
      ASSERT_EQ(mkfifo(JournalPath().c_str(), 0600), 0);
    } else {
      WriteBytes(dir_ + "/elsewhere", JournalOf("old\r\n"));
      ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), JournalPath().c_str()), 0);
    }
    const int fault = test::InChild(
        [] {
          DatesFile file;
          file.OpenForReading("dates.qd");
        },
        10);
    EXPECT_EQ(fault, 0);
    EXPECT_EQ(ReadFile("dates.qd"), now);
    fs::remove(JournalPath());
  }
}

// Holds the journal `path` locked, as a save in progress does, in a child
// process until `release` is written to; then removes it, as the save's end does.
class JournalHolder {
 public:
  explicit JournalHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      char byte;
      if (read(release_[0], &byte, 1) != 1) _exit(1);
      unlink(path.c_str());
      _exit(0);
    }
    char byte;
    held_ = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    close(ready[1]);
  }
  ~JournalHolder() {
    Release();
    close(release_[0]);
    close(release_[1]);
  }
  bool held() const { return held_; }
  // Lets the holder go after `delay`, from a helper process; returns that process.
  pid_t ReleaseAfter(std::chrono::milliseconds delay) {
    const pid_t helper = fork();
    if (helper == 0) {
      std::this_thread::sleep_for(delay);
      [[maybe_unused]] const ssize_t put = write(release_[1], "x", 1);
      _exit(0);
    }
    return helper;
  }
  // Lets the holder remove the journal and end.
  void Release() {
    if (pid_ <= 0) return;
    [[maybe_unused]] const ssize_t put = write(release_[1], "x", 1);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST_F(SaveJournalTest, JournalHeldByALiveSaveIsWaitedForAndNeverPutBack) {
  const std::string old = FileBytes(TableOf(3, "old"));
  const std::string now = FileBytes(TableOf(5, "now"));
  LeaveHalfSaved(old, now);
  JournalHolder holder(JournalPath());
  ASSERT_TRUE(holder.held());
  // While the save goes on, a look waits for it, then leaves the file as it is.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(RecoverDatesFile(dir_ + "/dates.qd", "test", std::chrono::milliseconds(300)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(ReadFile("dates.qd"), now);
  EXPECT_TRUE(fs::exists(JournalPath()));
  // The save ends a moment after the open began: the open waits for it.
  start = std::chrono::steady_clock::now();
  const pid_t releaser = holder.ReleaseAfter(std::chrono::milliseconds(200));
  DatesFile file;
  file.OpenForReading("dates.qd");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  ReminderTable table;
  EXPECT_TRUE(LoadTable(file, table));
  EXPECT_EQ(table.count, 5) << "a save that ended is not undone";
  waitpid(releaser, nullptr, 0);
  EXPECT_FALSE(fs::exists(JournalPath()));
}

TEST_F(SaveJournalTest, SaveInPlaceWaitsForAnotherAndThenWins) {
  const std::string old = FileBytes(TableOf(3, "old"));
  WriteBytes("dates.qd", old);
  ASSERT_EQ(link("dates.qd", "other.qd"), 0);  // so that the save goes in place
  LeaveJournal(JournalOf(old));
  JournalHolder holder(JournalPath());
  ASSERT_TRUE(holder.held());
  const auto start = std::chrono::steady_clock::now();
  const pid_t releaser = holder.ReleaseAfter(std::chrono::milliseconds(200));
  DatesFile file;
  SaveTable(file, TableOf(7, "last"), "dates.qd");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  waitpid(releaser, nullptr, 0);
  EXPECT_EQ(ReadFile("other.qd"), FileBytes(TableOf(7, "last")));
  EXPECT_TRUE(NamesIn(OwnJournals()).empty());
}

TEST_F(SaveJournalTest, SaveInPlaceLeavesNoJournalAndRemovesDeadOnesTemporaries) {
  WriteBytes("dates.qd", "END\r\n");
  ASSERT_EQ(link("dates.qd", "other.qd"), 0);
  fs::create_directories(OwnJournals());
  chmod(OwnJournals().c_str(), 0700);
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string name = JournalName(StatOf("dates.qd"));
  const std::string stale = "." + name + "." + std::to_string(dead) + ".4.tmp";
  const std::string live = "." + name + "." + std::to_string(getpid()) + ".4.tmp";
  WriteBytes(OwnJournals() + "/" + stale, "part");
  WriteBytes(OwnJournals() + "/" + live, "part");
  DatesFile file;
  SaveTable(file, TableOf(2, "new"), "dates.qd");
  EXPECT_EQ(ReadFile("other.qd"), FileBytes(TableOf(2, "new")));
  EXPECT_EQ(NamesIn(OwnJournals()), std::set<std::string>{live});
  EXPECT_EQ(NamesIn("."), (std::set<std::string>{"dates.qd", "other.qd"}));
}

}  // namespace
}  // namespace qd
