// What the next program does with the journal of a save in place that was
// killed: it drops it when the save had completed, puts the old contents
// back only over a torn mixture of old and new, and otherwise keeps the file
// as it is now and sets the journal aside, saying so once on standard error.
// The journals are those of real saves, killed at their wait for the disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "os/file_io.h"
#include "save_fixture.h"
#include "store/dates_file.h"
#include "store/save_journal.h"

namespace qd {
namespace {

namespace fs = std::filesystem;
using test::FileBytes;
using test::ReadFile;
using test::TableOf;

// --- Torn mixtures ----------------------------------------------------------------

TEST(TornMixtureTest, TellsWhatACutSaveCanLeave) {
  using namespace std::string_literals;
  const std::string old = "AAAAAA", fresh = "BBBBBBBBB";  // 6 and 9 bytes
  struct Case {
    const char* what;
    std::string now;
    bool torn;
  };
  const Case cases[] = {
      {"the old contents", old, true},
      {"the new contents", fresh, true},
      {"new bytes written over the start", "BBBAAA", true},
      {"and the space reserved for the rest", "BBBAAA\0\0\0"s, true},
      {"all of it reserved, nothing written", "AAAAAA\0\0\0"s, true},
      {"the new ones written, not yet cut", "BBBBBBBBB", true},
      {"blocks of either in any order", "ABABA\0BBB"s, true},
      {"a length between the two", "BBBBBBB", true},
      {"shorter than both", "BBBB", false},
      {"longer than both", "BBBBBBBBBB", false},
      {"an empty file", "", false},
      {"a byte of neither", "BBBxAA", false},
      {"an old byte in the wrong place", "AAAAAAA" + "\0\0"s, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTornMixture(c.now, old, fresh), c.torn) << c.what;
  }
  // Any length from the shorter contents to the longer, either way round.
  EXPECT_TRUE(IsTornMixture("BBBBBBB", fresh, old));
  EXPECT_TRUE(IsTornMixture("AAAAAAAB", old, "AAAAAAABBB"));
}

// --- Journals of killed saves ---------------------------------------------------------

class JournalRecoveryTest : public test::SaveFixture {
 protected:
  void SetUp() override {
    test::SaveFixture::SetUp();
    old_ = FileBytes(oldTable_);
    new_ = FileBytes(newTable_);
    WriteBytes("dates.qd", old_);
    // A second link, so that a save goes in place under a journal.
    ASSERT_EQ(link("dates.qd", "other.qd"), 0);
  }

  // Kills a save in place of newTable_ over old_ at its wait for the file to
  // reach the disk: the new contents are all written, the journal still there.
  void KillSaveInPlace() { KillSaveInPlaceBy(User::kThis); }

  // Who runs a program of the test: this process's user with its state
  // folder, or kNobody with its own.
  enum class User { kThis, kNobody };

  // As KillSaveInPlace, the save run by `user`.
  void KillSaveInPlaceBy(User user) {
    const std::string nobodyHome = NobodyStateHome();
    const pid_t pid = fork();
    if (pid == 0) {
      if (user == User::kNobody) {
        setenv("XDG_STATE_HOME", nobodyHome.c_str(), 1);
        if (!test::BecomeNobody()) _exit(test::kChildSetupFailed);
      }
      int waits = 0;
      // The journal's sync, the state folder's, then the file's.
      DatesFile file;
      file.SetDiskWait([&waits] {
        if (++waits == 3) raise(SIGKILL);
      });
      SaveTable(file, newTable_, "dates.qd");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not killed";
    ASSERT_EQ(ReadFile("dates.qd"), new_);
    ASSERT_TRUE(fs::exists(JournalsOf(user) + "/" + JournalName(StatOf(dir_ + "/dates.qd"))))
        << "no journal left";
  }

  std::string JournalPath() const {
    return OwnJournals() + "/" + JournalName(StatOf(dir_ + "/dates.qd"));
  }

  // The state folder where the journals of `user`'s saves go.
  std::string JournalsOf(User user) const {
    return user == User::kThis ? OwnJournals() : NobodyJournals();
  }

  // The names in the state folder of `user` that are set-aside journals.
  std::set<std::string> SetAsideJournals(User user = User::kThis) const {
    std::set<std::string> aside;
    for (const std::string& name : NamesIn(JournalsOf(user))) {
      if (name.find("-set-aside-") != std::string::npos) aside.insert(name);
    }
    return aside;
  }

  // The line that tells of a journal of dates.qd set aside as `aside` in `journals`.
  std::string SetAsideLine(const std::string& journals, const std::string& aside) const {
    return "test_journal_recovery: " + dir_ +
           "/dates.qd changed after a save of it was cut short, so it was left as it is; that "
           "save's journal, with the file's contents before and after it, is kept as " +
           journals + "/" + aside + "\n";
  }

  // Opens the file as the next program would, in a child whose standard
  // error goes to `err` and which ends as programs do (so that what is kept
  // for the end is written); the fault number, or 0.
  int OpenInChild(std::string* err = nullptr, User user = User::kThis) {
    const std::string errPath = dir_ + "/stderr";
    const std::string nobodyHome = NobodyStateHome();
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, 2) < 0) _exit(test::kChildSetupFailed);
      if (user == User::kNobody) {
        setenv("XDG_STATE_HOME", nobodyHome.c_str(), 1);
        if (!test::BecomeNobody()) _exit(test::kChildSetupFailed);
      }
      int status = 0;
      try {
        DatesFile file;
        file.OpenForReading("dates.qd");
        ReminderTable table;
        LoadTable(file, table);
      } catch (const Fault& fault) {
        status = fault.number();
      }
      std::exit(status);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return test::kChildDied;
    if (err != nullptr) *err = ReadFile(errPath);
    fs::remove(errPath);
    return WEXITSTATUS(status);
  }

  const ReminderTable oldTable_ = TableOf(30, "old");
  const ReminderTable newTable_ = TableOf(45, "new");
  std::string old_, new_;
};

TEST_F(JournalRecoveryTest, CompletedSaveKeepsItsContents) {
  KillSaveInPlace();
  std::string err;
  EXPECT_EQ(OpenInChild(&err), 0);
  EXPECT_EQ(ReadFile("dates.qd"), new_);
  EXPECT_TRUE(NamesIn(OwnJournals()).empty());
  EXPECT_EQ(err, "");
}

// A power loss may leave any blocks old or new, the space reserved for the
// new contents still 0, and the cut to the new length half done.
TEST_F(JournalRecoveryTest, TornMixtureIsPutBack) {
  ASSERT_GT(new_.size(), old_.size());
  struct Case {
    const char* what;
    std::string torn;
  };
  const Case cases[] = {
      {"new at the start, old after", new_.substr(0, 500) + old_.substr(500)},
      {"and the reserved space",
       new_.substr(0, 500) + old_.substr(500) + std::string(new_.size() - old_.size(), '\0')},
      {"old at the start, new after", old_.substr(0, 300) + new_.substr(300)},
      {"a block of zeros in the middle",
       new_.substr(0, 200) + std::string(100, '\0') + old_.substr(300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KillSaveInPlace();
    {
      FileDescriptor fd(open("dates.qd", O_WRONLY));
      ASSERT_TRUE(RewriteWhole(fd.get(), c.torn));
    }
    std::string err;
    EXPECT_EQ(OpenInChild(&err), 0);
    EXPECT_EQ(ReadFile("dates.qd"), old_);
    EXPECT_EQ(ReadFile("other.qd"), old_);
    EXPECT_TRUE(NamesIn(OwnJournals()).empty());
    EXPECT_EQ(err, "");
  }
}

// Whatever was written after the save died stays, and its journal is kept
// aside with both contents, so that nothing is lost either way.
TEST_F(JournalRecoveryTest, LaterContentsStayAndTheJournalIsSetAside) {
  struct Case {
    const char* what;
    std::function<void()> after;
  };
  const Case cases[] = {
      {"a save through another state folder",
       [this] {
         const std::string other = NobodyStateHome();
         EXPECT_EQ(test::InChild([&] {
                     setenv("XDG_STATE_HOME", other.c_str(), 1);
                     DatesFile file;
                     file.OpenForReading("dates.qd");
                     ReminderTable table;
                     LoadTable(file, table);
                     table.slots[++table.count] = {"01-01-2000", "Later", "Saved later"};
                     SaveTable(file, table, "dates.qd");
                   }),
                   0);
       }},
      {"the file written by hand",
       [] {
         FileDescriptor fd(open("dates.qd", O_WRONLY | O_TRUNC));
         ASSERT_TRUE(WriteAll(fd.get(), "01-01-2000\r\nHand\r\nWritten\r\nEND\r\n"));
       }},
      {"a new file on the old one's inode",
       [this] {
         // As if the inode had been given to a new file: the journal now
         // names that file, whose birth and contents are not the old file's.
         const auto journal = ParseJournal(ReadFile(JournalPath()));
         ASSERT_TRUE(journal);
         const std::string name = JournalPath();
         fs::remove("other.qd");
         fs::remove("dates.qd");
         WriteBytes("dates.qd", "01-01-2000\r\nNew\r\nFile\r\nEND\r\n");
         fs::remove(name);
         WriteBytes(JournalPath(), JournalBytes(StatOf(dir_ + "/dates.qd"), journal->birth + 1,
                                                journal->path, journal->bytes, *journal->newBytes));
         ASSERT_EQ(link("dates.qd", "other.qd"), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KillSaveInPlace();
    const std::string journal = ReadFile(JournalPath());
    c.after();
    const std::string later = ReadFile("dates.qd");
    ASSERT_NE(later, new_);
    std::string err;
    EXPECT_EQ(OpenInChild(&err), 0);
    EXPECT_EQ(ReadFile("dates.qd"), later);
    const std::set<std::string> aside = SetAsideJournals();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(NamesIn(OwnJournals()), aside) << "the journal is no longer under its own name";
    const auto kept = ParseJournal(ReadFile(OwnJournals() + "/" + *aside.begin()));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->bytes, old_);
    EXPECT_EQ(kept->newBytes, new_);
    // One line, after the program's own output.
    EXPECT_EQ(err, SetAsideLine(OwnJournals(), *aside.begin()));
    // The next program finds nothing more to do.
    EXPECT_EQ(OpenInChild(&err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(ReadFile("dates.qd"), later);
    fs::remove(OwnJournals() + "/" + *aside.begin());
    WriteBytes("dates.qd", old_);
  }
}

// A save by rename makes a new file under the name, so the journal of a save
// in place cut short before it, named after the old file's inode, is no
// longer the file's by its name. The save that died is then another user's
// (who could not replace the file, and so wrote it in place) or one through
// another state folder; whoever opens the file next with that journal's
// state folder finds it by the path in its header and sets it aside, since
// the file it could undo is gone.
TEST_F(JournalRecoveryTest, JournalOfAFileSinceReplacedByARenameSaveIsSetAside) {
  struct Case {
    const char* what;
    User cut;               // whose save in place was cut short
    const char* stateHome;  // the XDG_STATE_HOME of the owner's save by rename ("": its own)
  };
  const Case cases[] = {
      {"another user's, then the owner's", User::kNobody, ""},
      {"the owner's, then one through another state folder", User::kThis, "/elsewhere"},
  };
  // Ten records of the new contents over the old ones: a torn file that still reads.
  const size_t tear = FileBytes(TableOf(10, "new")).size() - std::string("END\r\n").size();
  const std::string torn = new_.substr(0, tear) + old_.substr(tear);
  ASSERT_TRUE(IsTornMixture(torn, old_, new_));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.cut == User::kNobody && geteuid() != 0) continue;
    fs::remove_all(OwnJournals());
    fs::remove_all(NobodyStateHome());
    WriteBytes("dates.qd", old_);
    ASSERT_EQ(chmod("dates.qd", 0666), 0);
    // The other user saves in place because it cannot give a new file the owner.
    if (c.cut == User::kNobody) fs::remove("other.qd");
    KillSaveInPlaceBy(c.cut);
    const struct stat cutFile = StatOf("dates.qd");
    {
      FileDescriptor fd(open("dates.qd", O_WRONLY));
      ASSERT_TRUE(RewriteWhole(fd.get(), torn));
    }
    fs::remove("other.qd");
    const std::string stateHome = *c.stateHome ? state_->path().string() + c.stateHome : "";
    EXPECT_EQ(test::InChild([&] {
                if (!stateHome.empty()) setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
                DatesFile file;
                file.OpenForReading("dates.qd");
                ReminderTable table;
                LoadTable(file, table);
                table.slots[++table.count] = {"01-01-2000", "Later", "Saved by rename"};
                SaveTable(file, table, "dates.qd");
              }),
              0);
    const std::string later = ReadFile("dates.qd");
    ASSERT_NE(StatOf("dates.qd").st_ino, cutFile.st_ino) << "no save by rename";
    ASSERT_NE(later.find("Saved by rename"), std::string::npos);
    std::string err;
    EXPECT_EQ(OpenInChild(&err, c.cut), 0);
    EXPECT_EQ(ReadFile("dates.qd"), later);
    const std::set<std::string> aside = SetAsideJournals(c.cut);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(NamesIn(JournalsOf(c.cut)), aside);
    // Named after the file it was made for.
    const std::string name = JournalName(cutFile);
    const std::string stem = name.substr(0, name.size() - std::string(".journal").size());
    EXPECT_TRUE(aside.begin()->starts_with(stem + "-set-aside-")) << *aside.begin();
    const auto kept = ParseJournal(ReadFile(JournalsOf(c.cut) + "/" + *aside.begin()));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->bytes, old_);
    EXPECT_EQ(kept->newBytes, new_);
    EXPECT_EQ(err, SetAsideLine(JournalsOf(c.cut), *aside.begin()));
    // The next program finds nothing more to do.
    EXPECT_EQ(OpenInChild(&err, c.cut), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(SetAsideJournals(c.cut), aside);
    ASSERT_EQ(link("dates.qd", "other.qd"), 0);
  }
}

// The same new contents on a file born later are no proof that its save completed.
TEST_F(JournalRecoveryTest, NewContentsOnAnotherFileAreNotTakenForTheSave) {
  KillSaveInPlace();
  FileDescriptor fd(open("dates.qd", O_RDONLY));
  if (BirthOf(fd.get()) == 0) GTEST_SKIP() << "this file system keeps no birth times";
  const auto journal = ParseJournal(ReadFile(JournalPath()));
  ASSERT_TRUE(journal);
  WriteBytes(JournalPath(), JournalBytes(StatOf(dir_ + "/dates.qd"), journal->birth + 1,
                                         journal->path, journal->bytes, *journal->newBytes));
  EXPECT_EQ(OpenInChild(), 0);
  EXPECT_EQ(ReadFile("dates.qd"), new_);
  EXPECT_EQ(SetAsideJournals().size(), 1u);
}

// A journal of the first form holds no new contents: only the old contents
// themselves show that it is safe to drop.
TEST_F(JournalRecoveryTest, JournalWithoutNewContentsNeverUndoesAChange) {
  KillSaveInPlace();
  const auto journal = ParseJournal(ReadFile(JournalPath()));
  ASSERT_TRUE(journal);
  const std::string numbers =
      std::to_string(journal->device) + " " + std::to_string(journal->inode) + " " +
      std::to_string(journal->path.size()) + " " + std::to_string(journal->bytes.size());
  std::uint64_t sum = 0xcbf29ce484222325ULL;
  for (const char c : numbers + "\n" + journal->path + "\n" + journal->bytes) {
    sum = (sum ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sum));
  WriteBytes(JournalPath(), "quill-daystone journal 1\n" + numbers + " " + hex + "\n" +
                                journal->path + "\n" + journal->bytes);
  ASSERT_TRUE(ParseJournal(ReadFile(JournalPath())));
  EXPECT_EQ(OpenInChild(), 0);
  EXPECT_EQ(ReadFile("dates.qd"), new_);
  EXPECT_EQ(SetAsideJournals().size(), 1u);
}

// The temporary files that dead saves left while making their journals go.
TEST_F(JournalRecoveryTest, TemporariesOfDeadSavesAreRemoved) {
  KillSaveInPlace();
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string stale =
      "." + JournalName(StatOf("dates.qd")) + "." + std::to_string(dead) + ".1.tmp";
  WriteBytes(OwnJournals() + "/" + stale, "part of a journal");
  EXPECT_EQ(OpenInChild(), 0);
  EXPECT_TRUE(NamesIn(OwnJournals()).empty());
}

// --- A state folder that cannot be trusted ---------------------------------------------

// Recovery cannot be skipped silently: a load faults and says why.
TEST_F(JournalRecoveryTest, StateFolderThatCannotBeUsedMakesALoadAFault) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> make;
    const char* problem;
    bool needsRoot;
  };
  const Case cases[] = {
      {"writable by its group", [](const std::string& f) { chmod(f.c_str(), 0770); },
       "others may write it", false},
      {"writable by everyone", [](const std::string& f) { chmod(f.c_str(), 0777); },
       "others may write it", false},
      {"owned by another user", [](const std::string& f) { chown(f.c_str(), test::kNobody, 0); },
       "owned by another user", true},
      {"a file",
       [](const std::string& f) {
         fs::remove_all(f);
         WriteBytes(f, "");
       },
       "Not a directory", false},
  };
  KillSaveInPlace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) continue;
    fs::create_directories(OwnJournals());
    chmod(OwnJournals().c_str(), 0700);
    c.make(OwnJournals());
    DatesFile file;
    try {
      file.OpenForReading("dates.qd");
      ADD_FAILURE() << "no fault";
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.number(), kPathFileAccessError);
      EXPECT_EQ(fault.detail(),
                OwnJournals() +
                    ": the state folder, where the journals of saves of dates.qd are kept, "
                    "cannot be used (" +
                    c.problem +
                    "); it must be a folder of this user's own that no one else may write");
    }
    EXPECT_EQ(ReadFile("dates.qd"), new_);
    if (fs::is_regular_file(OwnJournals())) fs::remove(OwnJournals());
  }
}

}  // namespace
}  // namespace qd
