// The line a fault of the dates file leaves for standard error: the file,
// the cause and a hint, for each common way a load or a save fails, on the
// path of the canonical load and on that of a program reading items itself.
#include "store/dates_faults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "save_fixture.h"
#include "store/dates_file.h"

namespace qd {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TableOf;

class DatesFaultsTest : public test::SaveFixture {
 protected:
  // The fault number and detail of `action`, run as kNobody when `asNobody`
  // (permissions are only real for a user other than root).
  std::pair<int, std::string> FaultOf(const std::function<void()>& action, bool asNobody = false) {
    if (!asNobody) return test::SaveFixture::FaultOf(action);
    // Beside the folder, which a case may make read-only.
    const std::string detailFile = state_->path().string() + "/detail";
    const int number = AsNobodyHere([&] {
      try {
        action();
      } catch (const Fault& fault) {
        WriteBytes(detailFile, fault.detail());
        throw;
      }
    });
    const std::string detail = fs::exists(detailFile) ? ReadFile(detailFile) : "";
    fs::remove(detailFile);
    return {number, detail};
  }
};

// Loads dates.qd as the editor does.
void Load() {
  DatesFile file;
  file.OpenForReading("DATES.QD");
  ReminderTable table;
  LoadTable(file, table);
}

// Reads items of dates.qd until a fault, as the viewer does while it lists.
void ReadItems() {
  DatesFile file;
  file.OpenForReading("DATES.QD");
  for (;;) file.ReadItem();
}

TEST_F(DatesFaultsTest, LoadFaultsSayTheCause) {
  const std::string lf =
      "dates.qd: its lines end in LF alone; they must end in CR LF (convert it with unix2dos "
      "dates.qd or sed -i 's/$/\\r/' dates.qd)";
  struct Case {
    const char* what;
    std::function<void()> make;
    int fault;
    std::string detail;
  };
  const Case cases[] = {
      {"no file", [] {}, kFileNotFound,
       "dates.qd: no such file; run qddates and answer Y to make it"},
      {"lines ended by LF", [] { WriteBytes("dates.qd", "12-25-1999\nAnn\nHello\nEND\n"); },
       kInputPastEndOfFile, lf},
      {"some lines ended by LF", [] { WriteBytes("dates.qd", "12-25-1999\r\nAnn\nHello\nEND\n"); },
       kInputPastEndOfFile, lf},
      {"no END", [] { WriteBytes("dates.qd", "12-25-1999\r\nAnn\r\nHello\r\n"); },
       kInputPastEndOfFile, "dates.qd: END is missing; the file ends before its last line END"},
      {"an empty file", [] { WriteBytes("dates.qd", ""); }, kInputPastEndOfFile,
       "dates.qd: the file is empty; END is missing (a file without reminders holds the line "
       "END)"},
      {"an item too long", [] { WriteBytes("dates.qd", std::string(40000, 'x') + "\r\nEND\r\n"); },
       kOutOfStringSpace, "dates.qd: an item is longer than 32767 bytes"},
      {"a folder", [] { fs::create_directory("dates.qd"); }, kPathFileAccessError,
       "dates.qd: it is a folder, not a file"},
      {"a FIFO", [] { mkfifo("dates.qd", 0600); }, kPathFileAccessError,
       "dates.qd: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    for (const auto& read : {Load, ReadItems}) {
      const auto [number, detail] = FaultOf(read);
      EXPECT_EQ(number, c.fault);
      EXPECT_EQ(detail, c.detail);
    }
    fs::remove_all("dates.qd");
  }
}

// Reads items of dates.qd in place until a fault.
void ReadItemsInPlace() {
  DatesFile file;
  file.OpenForReading("DATES.QD");
  for (;;) file.ReadItemInPlace();
}

TEST_F(DatesFaultsTest, FaultsOfItemsReadInPlaceSayTheCause) {
  struct Case {
    const char* what;
    std::string bytes;
    int fault;
    std::string detail;
  };
  const Case cases[] = {
      {"lines ended by LF", "12-25-1999\nAnn\nHello\nEND\n", kInputPastEndOfFile,
       "dates.qd: its lines end in LF alone; they must end in CR LF (convert it with unix2dos "
       "dates.qd or sed -i 's/$/\\r/' dates.qd)"},
      {"no END", "12-25-1999\r\nAnn\r\nHello\r\n", kInputPastEndOfFile,
       "dates.qd: END is missing; the file ends before its last line END"},
      {"an item too long", std::string(40000, 'x') + "\r\nEND\r\n", kOutOfStringSpace,
       "dates.qd: an item is longer than 32767 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("dates.qd", c.bytes);
    const auto [number, detail] = FaultOf(ReadItemsInPlace);
    EXPECT_EQ(number, c.fault);
    EXPECT_EQ(detail, c.detail);
    fs::remove("dates.qd");
  }
}

// The hint for LF line ends works: Debian's sed makes the file load.
TEST_F(DatesFaultsTest, HintForLfLineEndsMendsTheFile) {
  WriteBytes("dates.qd", "12-25-1999\nAnn\nHello\nEND\n");
  ASSERT_EQ(std::system("sed -i 's/$/\\r/' dates.qd"), 0);
  DatesFile file;
  file.OpenForReading("dates.qd");
  ReminderTable table;
  EXPECT_TRUE(LoadTable(file, table));
  EXPECT_EQ(table.slots[1], (Reminder{"12-25-1999", "Ann", "Hello"}));
}

TEST_F(DatesFaultsTest, PermissionFaultsSayWhatMayNotBeDone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user the permissions bind";
  struct Case {
    const char* what;
    mode_t fileMode;  // 0: no file
    mode_t dirMode;
    bool save;
    int fault;
    std::string detail;
  };
  const Case cases[] = {
      {"an unreadable file", 0200, 0777, false, kPermissionDenied,
       "dates.qd: permission denied; this user may not read it"},
      {"a read-only file", 0444, 0777, true, kPermissionDenied,
       "dates.qd: the file is read-only; nothing was saved"},
      {"a file only its owner may write", 0644, 0777, true, kPermissionDenied,
       "dates.qd: permission denied; this user may not write it or its folder"},
      {"a new file in a read-only folder", 0, 0555, true, kPermissionDenied,
       "dates.qd: permission denied; this user may not write it or its folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fileMode != 0) {
      WriteBytes("dates.qd", "END\r\n");
      ASSERT_EQ(chmod("dates.qd", c.fileMode), 0);
    }
    ASSERT_EQ(chmod(dir_.c_str(), c.dirMode), 0);
    const auto [number, detail] = FaultOf(
        [&] {
          if (c.save) {
            DatesFile file;
            SaveTable(file, TableOf(1, "x"), "dates.qd");
          } else {
            Load();
          }
        },
        true);
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    EXPECT_EQ(number, c.fault);
    EXPECT_EQ(detail, c.detail);
    fs::remove("dates.qd");
  }
}

// Causes from the system's own words start in lower case after the name.
TEST(DatesCauseTest, OtherErrorsInTheSystemsWords) {
  EXPECT_EQ(DatesCause(EIO, DatesAction::kRead), "input/output error");
  EXPECT_EQ(DatesCause(ENOSPC, DatesAction::kSave), "the disk is full; nothing was saved");
  EXPECT_EQ(DatesDetail("DATES.QD", "x"), "DATES.QD: x");
}

}  // namespace
}  // namespace qd
