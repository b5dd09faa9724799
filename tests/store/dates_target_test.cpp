// What a save may write: only the file that was loaded, merged with what
// other programs saved meanwhile. A name that now leads elsewhere, a link
// that another user may have put there, a file of another owner in its place
// or a file that is gone are refused, and nothing is written anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "save_fixture.h"
#include "store/dates_file.h"

namespace qd {
namespace {

namespace fs = std::filesystem;
using test::FileBytes;
using test::ReadFile;
using test::TableOf;

class DatesTargetTest : public test::SaveFixture {
 protected:
  // Loads `name` into `file` and `table`.
  static void Load(DatesFile& file, ReminderTable& table, const char* name = "dates.qd") {
    file.OpenForReading(name);
    ASSERT_TRUE(LoadTable(file, table));
    file.CloseFile();
  }
};

// Two programs that loaded the same file both save: each one's records stay,
// and what one removed stays removed.
TEST_F(DatesTargetTest, SavesOfTwoProgramsAreMerged) {
  WriteBytes("dates.qd", FileBytes(TableOf(3, "old")));
  DatesFile editor, import;
  ReminderTable editorTable, importTable;
  Load(editor, editorTable);
  Load(import, importTable, "DATES.QD");
  importTable.slots[++importTable.count] = {"05-05-2000", "Import", "From a calendar"};
  SaveTable(import, importTable, "dates.qd");
  // The editor cleans record 1 away and enters one of its own.
  editorTable.slots[1] = editorTable.slots[2];
  editorTable.slots[2] = editorTable.slots[3];
  editorTable.slots[3] = {"06-06-2000", "Editor", "Typed in"};
  SaveTable(editor, editorTable, "dates.qd");
  const ReminderTable old = TableOf(3, "old");
  const std::vector<Reminder> expected = {old.slots[2],
                                          old.slots[3],
                                          {"05-05-2000", "Import", "From a calendar"},
                                          {"06-06-2000", "Editor", "Typed in"}};
  ReminderTable want;
  for (const Reminder& r : expected) want.slots[++want.count] = r;
  EXPECT_EQ(ReadFile("dates.qd"), FileBytes(want));
  ASSERT_EQ(editorTable.count, 4) << "the editor's table holds the merged records";
  EXPECT_EQ(editorTable.slots[3], want.slots[3]);
  // The next save of the import starts from what it saved: the editor's
  // changes, which it never saw, stay.
  SaveTable(import, importTable, "dates.qd");
  EXPECT_EQ(ReadFile("dates.qd"), FileBytes(want));
}

// With nothing loaded (a first run that deletes the old dates) the table
// replaces the file whole; a program that found no file merges with the one
// another program has made since.
TEST_F(DatesTargetTest, WithoutALoadTheTableReplacesTheFileUnlessNoneWasFound) {
  WriteBytes("dates.qd", FileBytes(TableOf(3, "old")));
  DatesFile fresh;
  SaveTable(fresh, TableOf(1, "fresh"), "dates.qd");
  EXPECT_EQ(ReadFile("dates.qd"), FileBytes(TableOf(1, "fresh")));

  fs::remove("dates.qd");
  DatesFile import;
  import.StartWithNoFile();
  WriteBytes("dates.qd", FileBytes(TableOf(2, "made meanwhile")));
  ReminderTable table;
  table.slots[++table.count] = {"07-07-2000", "Import", "Added"};
  SaveTable(import, table, "dates.qd");
  ReminderTable want = TableOf(2, "made meanwhile");
  want.slots[++want.count] = {"07-07-2000", "Import", "Added"};
  EXPECT_EQ(ReadFile("dates.qd"), FileBytes(want));
}

TEST_F(DatesTargetTest, MergeOfMoreThan1000RecordsSavesNothing) {
  WriteBytes("dates.qd", FileBytes(TableOf(2, "old")));
  DatesFile file;
  ReminderTable table;
  Load(file, table);
  table = TableOf(1000, "mine");
  const std::string theirs = FileBytes(TableOf(5, "theirs"));
  WriteBytes("dates.qd", theirs);
  const auto [number, detail] = FaultOf([&] { SaveTable(file, table, "dates.qd"); });
  EXPECT_EQ(number, kOverflow);
  EXPECT_EQ(detail,
            "dates.qd: with the reminders another program saved meanwhile it would hold 1005, "
            "more than 1000; nothing was saved");
  EXPECT_EQ(ReadFile("dates.qd"), theirs);
}

// Saved by another program through a new file (a rename) is still the file
// loaded; a file of another owner, another name reached or a file gone is not.
TEST_F(DatesTargetTest, SaveReachesOnlyTheFileThatWasLoaded) {
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    int fault;
    std::string detail;
  };
  const std::string old = FileBytes(TableOf(2, "old"));
  const Case cases[] = {
      {"another program saved by rename",
       [&] {
         WriteBytes("new.qd", old);
         fs::rename("new.qd", "dates.qd");
       },
       0, ""},
      {"the name now a link to another file",
       [&] {
         WriteBytes("elsewhere.qd", "END\r\n");
         fs::remove("dates.qd");
         fs::create_symlink("elsewhere.qd", "dates.qd");
       },
       kPathFileAccessError,
       "dates.qd: it now leads to elsewhere.qd, not to dates.qd that was loaded; nothing was "
       "saved"},
      {"the file removed", [] { fs::remove("dates.qd"); }, kFileNotFound,
       "dates.qd: the file that was loaded is gone; nothing was saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("dates.qd", old);
    DatesFile file;
    ReminderTable table;
    Load(file, table);
    c.meanwhile();
    const std::set<std::string> before = NamesIn(".");
    const std::string elsewhere = fs::exists("elsewhere.qd") ? ReadFile("elsewhere.qd") : "";
    table.slots[++table.count] = {"08-08-2000", "Mine", "Added"};
    const auto [number, detail] = FaultOf([&] { SaveTable(file, table, "dates.qd"); });
    EXPECT_EQ(number, c.fault);
    EXPECT_EQ(detail, c.detail);
    if (c.fault != 0) {
      EXPECT_EQ(NamesIn("."), before) << "a file was made";
      if (fs::exists("elsewhere.qd")) {
        EXPECT_EQ(ReadFile("elsewhere.qd"), elsewhere);
      }
    } else {
      EXPECT_EQ(ReadFile("dates.qd"), FileBytes(table));
    }
    for (const char* name : {"dates.qd", "elsewhere.qd"}) fs::remove(name);
  }
}

// Root edits dates.qd in a folder that another user may write; that user
// swaps in a link to root's private file, or a file of its own, between the
// load and the save. The save writes nothing, neither there nor through the link.
TEST_F(DatesTargetTest, SwapByAnotherUserBetweenLoadAndSaveWritesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, with another user owning the folder";
  const std::string folder = dir_ + "/shared";
  fs::create_directory(folder);
  ASSERT_EQ(chown(folder.c_str(), test::kNobody, test::kNobody), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  const std::string secret = dir_ + "/private";
  WriteBytes(secret, "root's own\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::function<void()> swap;  // run as the other user
    std::string detail;
  };
  const Case cases[] = {
      {"a link to root's file",
       [&] {
         if (unlink("dates.qd") != 0 || symlink(secret.c_str(), "dates.qd") != 0) _exit(1);
       },
       "dates.qd: reached through the link dates.qd of another user in a folder others may "
       "write; nothing was saved"},
      {"a file of its own",
       [&] {
         WriteBytes("mine.qd", "END\r\n");
         if (rename("mine.qd", "dates.qd") != 0) _exit(1);
       },
       "dates.qd: it is no longer the file that was loaded (it was replaced by a file of another "
       "owner or on another disk); nothing was saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    WriteBytes("dates.qd", FileBytes(TableOf(2, "root")));
    DatesFile file;
    ReminderTable table;
    Load(file, table);
    ASSERT_EQ(test::AsNobody([&] { c.swap(); }), 0);
    const std::string swapped = fs::is_symlink("dates.qd") ? "link" : ReadFile("dates.qd");
    table.slots[++table.count] = {"09-09-2000", "Root", "Private"};
    const auto [number, detail] = FaultOf([&] { SaveTable(file, table, "dates.qd"); });
    EXPECT_EQ(number, kPathFileAccessError);
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(ReadFile(secret), "root's own\n");
    EXPECT_EQ(fs::is_symlink("dates.qd") ? "link" : ReadFile("dates.qd"), swapped);
    EXPECT_EQ(NamesIn("."), std::set<std::string>{"dates.qd"});
    fs::remove("dates.qd");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  // Without a load, a link of another user there is refused as well.
  ASSERT_EQ(chdir(folder.c_str()), 0);
  ASSERT_EQ(test::AsNobody([&] {
              if (symlink(secret.c_str(), "dates.qd") != 0) _exit(1);
            }),
            0);
  DatesFile file;
  EXPECT_EQ(FaultOf([&] { SaveTable(file, TableOf(1, "first run"), "dates.qd"); }).first,
            kPathFileAccessError);
  EXPECT_EQ(ReadFile(secret), "root's own\n");
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

// A link of one's own, or root's, is followed as it always was.
TEST_F(DatesTargetTest, OwnLinksAreFollowed) {
  fs::create_directory("store");
  WriteBytes("store/real.qd", FileBytes(TableOf(1, "real")));
  fs::create_symlink("store/real.qd", "dates.qd");
  DatesFile file;
  ReminderTable table;
  Load(file, table);
  table.slots[++table.count] = {"10-10-2000", "Through", "A link"};
  SaveTable(file, table, "dates.qd");
  EXPECT_EQ(ReadFile("store/real.qd"), FileBytes(table));
  EXPECT_TRUE(fs::is_symlink("dates.qd"));
}

}  // namespace
}  // namespace qd
