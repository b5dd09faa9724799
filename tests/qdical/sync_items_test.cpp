// Writing the items of a calendar folder: occurrences left out of items as
// other programs write them (every other byte kept, and the import then
// agrees), new items that never replace another, and items changed by
// someone else after they were read, which are left as they are.
#include "sync/sync_items.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "icalendar/calendar_import.h"
#include "os/file_descriptor.h"
#include "sync/sync_checksum.h"
#include "sync_fixture.h"

namespace qd {
namespace {

using test::Calendar;
using test::ReadFile;
using test::WriteText;

const DateWindow kWindow{{2026, 12, 20}, {2027, 12, 20}};

// The date texts the import finds in `text`.
std::vector<std::string> Dates(const std::string& text) {
  std::vector<std::string> dates;
  for (const Reminder& record : ReadCalendarRecords(text, kWindow).records) {
    dates.push_back(record.dateText);
  }
  return dates;
}

// `text` with LF line ends instead of CR LF.
std::string WithLf(std::string text) {
  std::string lf;
  for (const char c : text) {
    if (c != '\r') lf += c;
  }
  return lf;
}

const std::string kZoned = Calendar(
    "BEGIN:VTIMEZONE\nTZID:Europe/Berlin\nBEGIN:STANDARD\nDTSTART:19701025T030000\n"
    "TZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n"
    "END:STANDARD\nBEGIN:DAYLIGHT\nDTSTART:19700329T020000\nTZOFFSETFROM:+0100\n"
    "TZOFFSETTO:+0200\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\nEND:VTIMEZONE\n"
    "BEGIN:VEVENT\nUID:z\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Europe/Berlin:20261221T090000\n"
    "RRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:Standup\nEND:VEVENT\n");

const std::string kWithOverride = Calendar(
    "BEGIN:VEVENT\nUID:o\nDTSTAMP:20240101T000000Z\nDTSTART;VALUE=DATE:20261221\n"
    "RRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:Gym\nEND:VEVENT\n"
    "BEGIN:VEVENT\nUID:o\nDTSTAMP:20240101T000000Z\nRECURRENCE-ID;VALUE=DATE:20261228\n"
    "DTSTART;VALUE=DATE:20261229\nSUMMARY:Gym moved\nEND:VEVENT\n");

TEST(WithoutOccurrences, LeavesOutTheOccurrenceAndKeepsEveryOtherByte) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> keys;
    std::vector<std::string> datesAfter;
  };
  const std::string weekly = test::EventItem("w", {2026, 12, 21}, "Gym", "FREQ=WEEKLY;COUNT=3");
  const std::vector<Case> cases = {
      {"a series of days", weekly, {"D:20261228"}, {"12-21-2026", "01-04-2027"}},
      {"a series of days, LF lines", WithLf(weekly), {"D:20261228"}, {"12-21-2026", "01-04-2027"}},
      {"two at once", weekly, {"D:20261221", "D:20270104"}, {"12-28-2026"}},
      // 09:00 in Berlin on 28 December is 08:00 UTC.
      {"a series in a time zone, named in UTC",
       kZoned,
       {"U:20261228T080000Z"},
       {"12-21-2026", "01-04-2027"}},
      {"an instance with an event of its own",
       kWithOverride,
       {"D:20261228"},
       {"12-21-2026", "01-04-2027"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> after = WithoutOccurrences(c.text, c.keys);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(Dates(*after), c.datesAfter);
    // Only EXDATE lines came, and only whole events went.
    std::string kept = *after;
    for (size_t at; (at = kept.find("EXDATE")) != std::string::npos;) {
      kept.erase(at, kept.find('\n', at) + 1 - at);
    }
    EXPECT_NE(c.text.find(kept.substr(0, kept.find("END:VEVENT"))), std::string::npos);
    const bool crlf = c.text.find("\r\n") != std::string::npos;
    EXPECT_EQ(after->find("\r\n") != std::string::npos, crlf) << "the item's own line ends";
  }
  // The event of its own is gone, and the series names its instance.
  const std::string withoutOverride = *WithoutOccurrences(kWithOverride, {"D:20261228"});
  EXPECT_EQ(withoutOverride.find("Gym moved"), std::string::npos);
  EXPECT_NE(withoutOverride.find("EXDATE;VALUE=DATE:20261228\r\n"), std::string::npos);
}

TEST(WithoutOccurrences, NothingLeftOrNothingToChange) {
  // Only instances of their own, and all of them go: nothing is left of the item.
  const std::string instances = Calendar(
      "BEGIN:VEVENT\nUID:i\nDTSTAMP:20240101T000000Z\nRECURRENCE-ID;VALUE=DATE:20261228\n"
      "DTSTART;VALUE=DATE:20261229\nSUMMARY:Moved\nEND:VEVENT\n");
  EXPECT_EQ(WithoutOccurrences(instances, {"D:20261228"}), std::string());
  EXPECT_FALSE(WithoutOccurrences("not a calendar", {"D:20261228"}).has_value());
  // libical ends an event at a misspelt END line; a line of its own could go
  // astray in such an item, which the sync so leaves alone (found by fuzzing).
  std::string misspelt = test::EventItem("w", {2026, 12, 21}, "Gym", "FREQ=WEEKLY;COUNT=3");
  misspelt.replace(misspelt.find("END:VEVENT"), 10, "END:VEVENTJ");
  ASSERT_EQ(Dates(misspelt).size(), 3u) << "libical no longer reads it";
  EXPECT_FALSE(WithoutOccurrences(misspelt, {"D:20261228"}).has_value());
  EXPECT_FALSE(ItemOfText("w.ics", misspelt, kWindow).readable);
  EXPECT_TRUE(ItemOfText("w.ics", test::EventItem("w", {2026, 12, 21}, "Gym"), kWindow).readable);
  EXPECT_FALSE(WithoutOccurrences(Calendar("BEGIN:VJOURNAL\nUID:j\nEND:VJOURNAL\n"), {"D:20261228"})
                   .has_value());
}

TEST(ItemFileName, IsTheUidInSafeCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0123abcd@quill-daystone", "0123abcd@quill-daystone.ics"},
      {"a/b\\c d", "a_b_c_d.ics"},
      {"../../etc/passwd", "_.._.._etc_passwd.ics"},
      {".hidden", "_.hidden.ics"},
      {"", "_.ics"},
  };
  for (const auto& [uid, name] : cases) EXPECT_EQ(ItemFileName(uid), name) << uid;
}

class ItemWriterTest : public ::testing::Test {
 protected:
  ItemWriterTest() : dirFd_(open(scratch_.cal().c_str(), O_RDONLY | O_DIRECTORY)) {}

  // The item `name` of cal/ as a sync reads it.
  ReadItem Read(const std::string& name) {
    FolderContents contents;
    EXPECT_TRUE(ReadFolder(dirFd_.get(), ItemWindows{kWindow, {}, kWindow.end}, contents));
    for (ReadItem& read : contents.items) {
      if (read.item.fileName == name) return read;
    }
    ADD_FAILURE() << "no item " << name;
    return {};
  }

  test::SyncScratch scratch_;
  FileDescriptor dirFd_;
};

TEST_F(ItemWriterTest, ANewItemIsAnExportedEventUnderANewNameWithNoTemporaryLeft) {
  ItemWriter writer(dirFd_.get());
  const Reminder tea{"12-24-2026", "Ann", "Tea, at \"five\""};
  const RecordedItem first = writer.Create(tea, 0);
  const RecordedItem second = writer.Create(tea, 0);
  writer.Finish();
  EXPECT_NE(first.fileName, second.fileName);
  EXPECT_NE(first.uid, second.uid);
  EXPECT_EQ(first.fileName, ItemFileName(first.uid));
  EXPECT_EQ(scratch_.ItemNames(),
            (std::vector<std::string>{std::min(first.fileName, second.fileName),
                                      std::max(first.fileName, second.fileName)}));
  const std::string text = ReadFile(scratch_.cal() / first.fileName);
  EXPECT_NE(text.find("UID:" + first.uid + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("X-QUILL-DAYSTONE-MESSAGE"), std::string::npos);
  EXPECT_EQ(first.checksum, ItemChecksum(text));
  EXPECT_EQ(ReadCalendarRecords(text, kWindow).records, std::vector<Reminder>{tea});
  // Nothing else is in the folder: no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.cal()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(ItemWriterTest, AnItemChangedOrReplacedAfterItWasReadIsLeftAsItIs) {
  const std::string weekly = test::EventItem("w", {2026, 12, 21}, "Gym", "FREQ=WEEKLY;COUNT=3");
  const std::string edited =
      test::EventItem("w", {2026, 12, 21}, "Gym at six", "FREQ=WEEKLY;COUNT=3");
  struct Case {
    const char* what;
    bool wholeItem;
    std::function<void()> meanwhile;
    std::string left;  // what the item holds afterwards ("" : it is gone)
  };
  const auto path = scratch_.cal() / "w.ics";
  const std::vector<Case> cases = {
      {"edited in place, deleted", true, [&] { WriteText(path, edited); }, edited},
      {"edited in place, occurrence left out", false, [&] { WriteText(path, edited); }, edited},
      {"replaced by a rename, deleted", true,
       [&] {
         WriteText(scratch_.cal() / "new.tmp", edited);
         std::filesystem::rename(scratch_.cal() / "new.tmp", path);
       },
       edited},
      {"removed, occurrence left out", false, [&] { std::filesystem::remove(path); }, ""},
      {"made a link to a file outside, deleted", true,
       [&] {
         WriteText(scratch_.path() / "outside.ics", weekly);
         std::filesystem::remove(path);
         std::filesystem::create_symlink(scratch_.path() / "outside.ics", path);
       },
       "link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path);
    WriteText(path, weekly);
    const ReadItem read = Read("w.ics");
    c.meanwhile();
    ItemWriter writer(dirFd_.get());
    std::string checksum;
    EXPECT_EQ(writer.Remove(read, c.wholeItem, {"D:20261228"}, checksum),
              ItemWriter::Outcome::kChangedMeanwhile);
    if (c.left == "link") {
      EXPECT_TRUE(std::filesystem::is_symlink(path));
      EXPECT_EQ(ReadFile(scratch_.path() / "outside.ics"), weekly);
    } else if (c.left.empty()) {
      EXPECT_FALSE(std::filesystem::exists(path));
    } else {
      EXPECT_EQ(ReadFile(path), c.left);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.cal()),
                            std::filesystem::directory_iterator()),
              std::filesystem::exists(std::filesystem::symlink_status(path)) ? 1 : 0)
        << "a temporary file was left";
  }
  // As read, both go through.
  std::filesystem::remove(path);
  WriteText(path, weekly);
  std::string checksum;
  ItemWriter writer(dirFd_.get());
  EXPECT_EQ(writer.Remove(Read("w.ics"), false, {"D:20261228"}, checksum),
            ItemWriter::Outcome::kChanged);
  EXPECT_EQ(checksum, ItemChecksum(ReadFile(path)));
  EXPECT_EQ(Dates(ReadFile(path)), (std::vector<std::string>{"12-21-2026", "01-04-2027"}));
  EXPECT_EQ(writer.Remove(Read("w.ics"), true, {}, checksum), ItemWriter::Outcome::kDeleted);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ItemWriterTest, ALeftOutOccurrenceKeepsTheItemsPermissions) {
  const auto path = scratch_.cal() / "w.ics";
  WriteText(path, test::EventItem("w", {2026, 12, 21}, "Gym", "FREQ=WEEKLY;COUNT=3"));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  std::string checksum;
  ItemWriter writer(dirFd_.get());
  ASSERT_EQ(writer.Remove(Read("w.ics"), false, {"D:20261228"}, checksum),
            ItemWriter::Outcome::kChanged);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace qd
