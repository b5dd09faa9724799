// The journal of a save in place: its bytes, torn or whole; what an open of
// the dates file does with a journal it finds (puts a hot one back, ignores a
// torn or foreign one, sets aside what is no journal, waits for one that a
// live save holds); and that a save in place leaves no journal and no
// temporary file behind.
#include "store/save_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "os/file_io.h"
#include "save_fixture.h"
#include "store/dates_file.h"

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
  const std::string journal = JournalBytes(st, 77, "/home/ann/dates.qd", "END\r\n", "A\r\nEND\r\n");
  const std::string header = "quill-daystone journal 2\n2049 1234567 77 18 5 8 ";
  EXPECT_EQ(journal.substr(0, header.size()), header);
  EXPECT_EQ(JournalSize(journal.substr(0, 100)), journal.size());
  const auto read = ParseJournal(journal);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->device, 2049u);
  EXPECT_EQ(read->inode, 1234567u);
  EXPECT_EQ(read->birth, 77u);
  EXPECT_EQ(read->path, "/home/ann/dates.qd");
  EXPECT_EQ(read->bytes, "END\r\n");
  EXPECT_EQ(read->newBytes, "A\r\nEND\r\n");
}

TEST(JournalBytesTest, ContentsOfAnyBytesReadBack) {
  using namespace std::string_literals;
  const std::string samples[] = {""s, "END\r\n"s, "\0\n\r\x1a\xff"s, std::string(70000, '\n')};
  for (const std::string& oldBytes : samples) {
    for (const std::string& newBytes : samples) {
      const auto read = ParseJournal(JournalBytes(Identity(1, 2), 0, "a\nb", oldBytes, newBytes));
      ASSERT_TRUE(read) << oldBytes.size() << " " << newBytes.size();
      EXPECT_EQ(read->bytes, oldBytes);
      EXPECT_EQ(read->newBytes, newBytes);
      EXPECT_EQ(read->path, "a\nb");
    }
  }
}

TEST(JournalBytesTest, TornOrDamagedJournalsAreRecognised) {
  const std::string journal = JournalBytes(Identity(2049, 99), 5, "/tmp/dates.qd",
                                           "12-25-1999\r\nAnn\r\nHi\r\nEND\r\n", "END\r\n");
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

// A journal of the first form, which held the old contents alone, still reads.
TEST(JournalBytesTest, FirstFormReadsWithoutNewContents) {
  const std::string path = "/tmp/dates.qd", old = "END\r\n";
  const std::string numbers =
      "3 4 " + std::to_string(path.size()) + " " + std::to_string(old.size());
  // Its checksum is FNV-1a over the numbers, the path and the contents, as the first form had it.
  std::uint64_t sum = 0xcbf29ce484222325ULL;
  for (const char c : numbers + "\n" + path + "\n" + old) {
    sum = (sum ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sum));
  const std::string journal =
      "quill-daystone journal 1\n" + numbers + " " + hex + "\n" + path + "\n" + old;
  const auto read = ParseJournal(journal);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->inode, 4u);
  EXPECT_EQ(read->bytes, old);
  EXPECT_FALSE(read->newBytes);
  EXPECT_EQ(JournalSize(journal), journal.size());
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
  // Leaves dates.qd as a save in place from `old` to `fresh` leaves it when
  // stopped halfway: holding `now`, with the journal of that save.
  void LeaveHalfSaved(const std::string& old, const std::string& fresh,
                      const std::string& now) const {
    WriteBytes("dates.qd", old);
    LeaveJournal(JournalOf(old, fresh));
    WriteBytes("dates.qd", now);
  }
  // The journal that a save of dates.qd from `old` to `fresh` would have made.
  std::string JournalOf(const std::string& old, const std::string& fresh) const {
    FileDescriptor fd(open("dates.qd", O_RDONLY));
    return JournalBytes(StatOf(dir_ + "/dates.qd"), BirthOf(fd.get()), dir_ + "/dates.qd", old,
                        fresh);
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
  const std::string fresh = FileBytes(TableOf(50, "new"));
  // The first 700 bytes written over the old ones, which is longer.
  const std::string torn = fresh.substr(0, 700) + old.substr(700);
  for (const OpenCase& c : kOpens) {
    SCOPED_TRACE(c.what);
    LeaveHalfSaved(old, fresh, torn);
    DatesFile file;
    c.open(file);
    file.Abandon();
    EXPECT_EQ(ReadFile("dates.qd"), old);
    EXPECT_TRUE(NamesIn(OwnJournals()).empty());
  }
}

// A save puts back what a save before it left torn before it reads the file
// to merge with, so the torn bytes never reach the file.
TEST_F(SaveJournalTest, SavePutsBackFirstAndMergesWithTheOldFile) {
  const ReminderTable oldTable = TableOf(3, "old");
  const std::string old = FileBytes(oldTable);
  WriteBytes("dates.qd", old);
  DatesFile file;
  file.OpenForReading("dates.qd");
  ReminderTable table;
  ASSERT_TRUE(LoadTable(file, table));
  const std::string fresh = FileBytes(TableOf(9, "torn"));
  LeaveHalfSaved(
      old, fresh,
      fresh.substr(0, old.size() - 2) + std::string(fresh.size() - old.size() + 2, '\0'));
  table.slots[++table.count] = {"01-02-2000", "Mine", "Added"};
  SaveTable(file, table, "dates.qd");
  EXPECT_EQ(ReadFile("dates.qd"), FileBytes(table));
  EXPECT_EQ(table.count, 4);
  EXPECT_TRUE(NamesIn(OwnJournals()).empty());
}

TEST_F(SaveJournalTest, TornForeignOrOddJournalsAreRemoved) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& old, const std::string& now)> journal;
  };
  const Case cases[] = {
      {"a torn journal",
       [this](const std::string& old, const std::string& now) {
         const std::string whole = JournalOf(old, now);
         return whole.substr(0, whole.size() - 1);
       }},
      {"a journal with bytes after its end",
       [this](const std::string& old, const std::string& now) {
         return JournalOf(old, now) + std::string(100000, 'x');
       }},
      {"the journal of another file",
       [this](const std::string& old, const std::string& now) {
         struct stat other = StatOf(dir_ + "/dates.qd");
         other.st_ino += 1;
         return JournalBytes(other, 0, dir_ + "/dates.qd", old, now);
       }},
      {"an empty file", [](const std::string&, const std::string&) { return std::string(); }},
  };
  const std::string old = FileBytes(TableOf(3, "old"));
  const std::string now = FileBytes(TableOf(4, "now")).substr(0, 100) + old.substr(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("dates.qd", old);
    LeaveJournal(c.journal(old, FileBytes(TableOf(4, "now"))));
    WriteBytes("dates.qd", now);
    DatesFile file;
    file.OpenForReading("dates.qd");
    file.Abandon();
    EXPECT_EQ(ReadFile("dates.qd"), now);
    EXPECT_TRUE(NamesIn(OwnJournals()).empty());
  }
}

// Something that is no regular file under the journal's name is moved out
// of the way, so that the next save in place can make its journal.
TEST_F(SaveJournalTest, JournalThatIsNoRegularFileIsSetAsideWithoutWaiting) {
  const std::string now = FileBytes(TableOf(4, "now"));
  WriteBytes("dates.qd", now);
  ASSERT_EQ(link("dates.qd", "other.qd"), 0);  // so that a save goes in place
  fs::create_directories(OwnJournals());
  chmod(OwnJournals().c_str(), 0700);
  for (const char* what : {"a FIFO", "a link", "a folder"}) {
    SCOPED_TRACE(what);
    const std::string kind = what;
    if (kind == "a FIFO") {
      ASSERT_EQ(mkfifo(JournalPath().c_str(), 0600), 0);
    } else if (kind == "a link") {
      WriteBytes(dir_ + "/elsewhere", JournalOf("old\r\n", now));
      ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), JournalPath().c_str()), 0);
    } else {
      ASSERT_TRUE(fs::create_directory(JournalPath()));
    }
    const int fault = test::InChild(
        [] {
          DatesFile file;
          file.OpenForReading("dates.qd");
          file.Abandon();
          SaveTable(file, TableOf(2, "saved"), "dates.qd");
        },
        10);
    EXPECT_EQ(fault, 0);
    EXPECT_EQ(ReadFile("other.qd"), FileBytes(TableOf(2, "saved")));
    const std::set<std::string> names = NamesIn(OwnJournals());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names.begin()->find("-set-aside-"), std::string::npos) << *names.begin();
    fs::remove_all(OwnJournals() + "/" + *names.begin());
    WriteBytes("dates.qd", now);
  }
  EXPECT_EQ(ReadFile(dir_ + "/elsewhere"), JournalOf("old\r\n", now)) << "the link's target";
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
  LeaveHalfSaved(old, now, now.substr(0, 20) + old.substr(20));
  JournalHolder holder(JournalPath());
  ASSERT_TRUE(holder.held());
  // While the save goes on, a look waits for it, then gives up with a fault
  // and leaves the file as it is.
  {
    FileDescriptor fd(open("dates.qd", O_RDONLY));
    const auto start = std::chrono::steady_clock::now();
    try {
      RecoverDatesFile(fd.get(), StatOf("dates.qd"), "dates.qd", "test", "dates.qd",
                       std::chrono::milliseconds(300));
      ADD_FAILURE() << "no fault";
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.number(), kDeviceTimeout);
      EXPECT_NE(fault.detail().find("dates.qd: "), std::string::npos) << fault.detail();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  }
  EXPECT_EQ(ReadFile("dates.qd"), now.substr(0, 20) + old.substr(20));
  EXPECT_TRUE(fs::exists(JournalPath()));
  // The save ends a moment after the open began: the open waits for it.
  WriteBytes("dates.qd", now);  // what the save had written by then
  const auto start = std::chrono::steady_clock::now();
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

// The journals of files that stood under the name before this one are
// found by the path in their header, however it is spelt; those of other
// names or folders, a damaged one, and one that a live save holds stay.
TEST_F(SaveJournalTest, JournalsOfEarlierFilesUnderTheNameAreFoundByTheirPath) {
  const std::string old = FileBytes(TableOf(3, "old"));
  const std::string now = FileBytes(TableOf(4, "now"));
  WriteBytes("dates.qd", now);
  fs::create_directories(dir_ + "/sub");
  fs::create_directories(OwnJournals());
  chmod(OwnJournals().c_str(), 0700);
  struct Case {
    const char* what;
    std::string path;  // the path in the journal's header
    bool setAside;
  };
  const Case cases[] = {
      {"this name", dir_ + "/dates.qd", true},
      {"this name, spelt another way", dir_ + "/sub/../dates.qd", true},
      {"another name in the folder", dir_ + "/other.qd", false},
      {"the name in another folder", dir_ + "/sub/dates.qd", false},
      {"this name, damaged", dir_ + "/dates.qd", false},
      {"this name, held by a live save", dir_ + "/dates.qd", false},
  };
  std::set<std::string> staying;
  std::optional<JournalHolder> holder;
  for (size_t k = 0; k < std::size(cases); ++k) {
    // The identity of a file that is no longer there.
    struct stat gone = StatOf("dates.qd");
    gone.st_ino += 1000 + k;
    std::string journal = JournalBytes(gone, 0, cases[k].path, old, now);
    if (std::string(cases[k].what).ends_with("damaged")) journal.back() ^= 1;
    WriteBytes(OwnJournals() + "/" + JournalName(gone), journal);
    if (std::string(cases[k].what).ends_with("live save")) {
      holder.emplace(OwnJournals() + "/" + JournalName(gone));
      ASSERT_TRUE(holder->held());
    }
    if (!cases[k].setAside) staying.insert(JournalName(gone));
  }
  const int fault = test::InChild([] {
    DatesFile file;
    file.OpenForReading("dates.qd");
    ReminderTable table;
    LoadTable(file, table);
  });
  EXPECT_EQ(fault, 0);
  EXPECT_EQ(ReadFile("dates.qd"), now);
  std::set<std::string> aside;
  std::set<std::string> left;
  for (const std::string& name : NamesIn(OwnJournals())) {
    (name.find("-set-aside-") != std::string::npos ? aside : left).insert(name);
  }
  EXPECT_EQ(left, staying);
  EXPECT_EQ(aside.size(), 2u);
  for (const std::string& name : aside) {
    const auto kept = ParseJournal(ReadFile(OwnJournals() + "/" + name));
    ASSERT_TRUE(kept) << name;
    EXPECT_EQ(kept->bytes, old);
  }
}

TEST_F(SaveJournalTest, SaveInPlaceWaitsForAnotherAndThenWins) {
  const std::string old = FileBytes(TableOf(3, "old"));
  WriteBytes("dates.qd", old);
  ASSERT_EQ(link("dates.qd", "other.qd"), 0);  // so that the save goes in place
  LeaveJournal(JournalOf(old, old));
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
