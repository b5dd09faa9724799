// qdview --list: which reminders a listing holds and in what order, the day
// texts it compares (the same as today's list uses), the character set of
// its lines, and what it does with a file it cannot read or an output it
// cannot write.
#include "viewer/reminder_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/cp437.h"
#include "headless/headless.h"
#include "host/unix_program.h"
#include "support/read_file.h"
#include "support/scratch_directory.h"

namespace qd {
namespace {

// A table of `records` in file order.
ReminderTable TableOf(const std::vector<Reminder>& records) {
  ReminderTable table;
  for (const Reminder& record : records) table.slots[++table.count] = record;
  return table;
}

// The listing of `records` for `days` days from `today`, in UTF-8.
std::string ListingFrom(DateTime today, const std::vector<Reminder>& records, int days) {
  HeadlessClock clock;
  clock.now = today;
  ReminderListing listing(clock, true);
  return listing.ListingOf(TableOf(records), days);
}

const DateTime kChristmas1999{1999, 12, 25, 10, 0, 0, 0, 6};

TEST(ReminderListing, ListsDayByDayInFileOrderWithinADay) {
  const std::vector<Reminder> records = {
      {"12-27-1999", "Carl", "Dentist"},
      {"12-25-1999", "Anna", "Buy the goose"},
      {"01-01-2000", "", "New year"},
      {"12-26-1999", "Ben", "Boxing day"},
      {"12-25-1999", "Dora", "Call home"},
      {"12-24-1999", "Eve", "Yesterday"},
      {"01-02-2000", "Finn", "One day too far"},
      {"12-27-1999", "Gus", "Second on the 27th"},
  };
  EXPECT_EQ(ListingFrom(kChristmas1999, records, 7),
            "12-25-1999 Anna - Buy the goose\n"
            "12-25-1999 Dora - Call home\n"
            "12-26-1999 Ben - Boxing day\n"
            "12-27-1999 Carl - Dentist\n"
            "12-27-1999 Gus - Second on the 27th\n"
            "01-01-2000 New year\n");
  // Without DAYS only today.
  EXPECT_EQ(ListingFrom(kChristmas1999, records, 0),
            "12-25-1999 Anna - Buy the goose\n"
            "12-25-1999 Dora - Call home\n");
  EXPECT_EQ(ListingFrom(kChristmas1999, {}, 366), "");
}

TEST(ReminderListing, ARecordCountsOnlyWhenItsDateTextIsTheDaysText) {
  // Each names today in another form, or is no date at all.
  const std::vector<std::string> others = {"12-25-99",   "12/25/1999", "12-25-1999 ", " 12-25-1999",
                                           "12.25.1999", "1999-12-25", "12-25-01999", "12251999",
                                           "",           "END ",       "12-25-1999x"};
  std::vector<Reminder> records;
  for (const std::string& text : others) records.push_back({text, "Not", "listed"});
  records.push_back({"12-25-1999", "Only", "this one"});
  EXPECT_EQ(ListingFrom(kChristmas1999, records, 3), "12-25-1999 Only - this one\n");
  // Without the leading zeros of month and day, a date is not that day.
  EXPECT_EQ(ListingFrom({2000, 3, 5, 8, 0, 0, 0, 0}, {{"3-5-2000", "A", "b"}}, 0), "");
  EXPECT_EQ(ListingFrom({2000, 3, 5, 8, 0, 0, 0, 0}, {{"03-05-2000", "A", "b"}}, 0),
            "03-05-2000 A - b\n");
}

// The day texts of a listing are the texts the viewer's console gives on
// those days: the clock moved on day by day (its own calendar) agrees with
// DayText across month ends, leap days and year ends.
TEST(ReminderListing, DayTextsAreTheConsolesDateTextsOfThoseDays) {
  const DateTime starts[] = {
      kChristmas1999,
      {2000, 2, 27, 23, 59, 59, 99, 0},
      {2100, 2, 27, 0, 0, 0, 0, 6},
      {2024, 1, 31, 12, 0, 0, 0, 3},
      {2026, 12, 31, 7, 0, 0, 0, 4},
      {1989, 1, 1, 0, 0, 0, 0, 0},
  };
  for (const DateTime& start : starts) {
    HeadlessRig rig;
    rig.clock.now = start;
    for (int offset = 0; offset <= kMaxListDays; ++offset) {
      ASSERT_EQ(ReminderListing::DayText(start, offset), rig.console.SystemDateText())
          << start.month << "-" << start.day << "-" << start.year << " + " << offset;
      rig.clock.Advance(std::chrono::hours(24));
    }
  }
}

TEST(ReminderListing, TakesTodayFromTheClockItIsGiven) {
  HeadlessClock clock;
  ReminderListing listing(clock, true);
  const ReminderTable table = TableOf({{"12-25-1999", "A", "b"}, {"12-26-1999", "C", "d"}});
  clock.now = kChristmas1999;
  EXPECT_EQ(listing.ListingOf(table, 0), "12-25-1999 A - b\n");
  clock.Advance(std::chrono::hours(24));
  EXPECT_EQ(listing.ListingOf(table, 0), "12-26-1999 C - d\n");
}

TEST(ReminderListing, TextComesAsUtf8GlyphsOrAsciiStandIns) {
  HeadlessClock clock;
  const ReminderListing utf8(clock, true), ascii(clock, false);
  const struct {
    std::string stored;  // code page 437
    std::string inUtf8, inAscii;
  } cases[] = {
      {"Buy the goose", "Buy the goose", "Buy the goose"},
      {"\x9B"
       "5 for M\x81nchen",
       "\xC2\xA2"
       "5 for M\xC3\xBCnchen",
       "c5 for Munchen"},
      {"\xC9\xCD\xBB\xBA\xC8\xCD\xBC",
       "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x95\x91"
       "\xE2\x95\x9A\xE2\x95\x90\xE2\x95\x9D",
       "+-+|+-+"},
      {"\x01 \x0D\x0A\x09\x1B\x7F",
       "\xE2\x98\xBA \xE2\x99\xAA\xE2\x97\x99\xE2\x97\x8B\xE2\x86\x90"
       "\xE2\x8C\x82",
       "o **#<^"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8.Shown(c.stored), c.inUtf8) << c.stored;
    EXPECT_EQ(ascii.Shown(c.stored), c.inAscii) << c.stored;
  }
}

// Whatever a record holds, a listing is lines of text: no control byte
// reaches the output but the line ends, in either character set, and the
// UTF-8 lines decode whole.
TEST(ReminderListing, NoStoredByteBecomesAControlByteOrBrokenUtf8) {
  std::string every;
  for (int code = 0; code < 256; ++code) every += static_cast<char>(code);
  HeadlessClock clock;
  clock.now = kChristmas1999;
  const ReminderTable table = TableOf({{"12-25-1999", every, every}});
  for (const bool inUtf8 : {true, false}) {
    ReminderListing listing(clock, inUtf8);
    const std::string lines = listing.ListingOf(table, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), '\n');
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const auto byte = static_cast<unsigned char>(lines[i]);
      ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << "byte " << int{byte} << " at " << i;
      if (!inUtf8) {
        ASSERT_LT(byte, 0x80) << "at " << i;
      }
    }
    if (inUtf8) {
      for (std::size_t i = 0; i < lines.size();) {
        const Utf8Character character = DecodeUtf8(std::string_view(lines).substr(i));
        ASSERT_EQ(character.kind, Utf8Character::Kind::kCharacter) << "at " << i;
        i += character.length;
      }
    }
  }
}

// --- Reading the file and writing the lines ------------------------------------

class ReminderListingRunTest : public ::testing::Test {
 protected:
  // Lists `days` days in the scratch folder; sets out and err.
  int Run(int days, int outFd = -1) {
    const std::string outPath = folder_.path() / "out", errPath = folder_.path() / "err";
    const int out = outFd >= 0 ? outFd : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    HeadlessClock clock;
    clock.now = kChristmas1999;
    ReminderListing listing(clock, true);
    const int status = listing.ListReminders(days, out, errFd);
    if (outFd < 0) close(out);
    close(errFd);
    out_ = test::ReadFile(outPath);
    err_ = test::ReadFile(errPath);
    return status;
  }
  void WriteDates(const std::string& bytes) {
    std::FILE* file = std::fopen((folder_.path() / "dates.qd").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }

  test::ScratchDirectory folder_{"/tmp/qd-listing", test::ScratchDirectory::Enter::kYes};
  std::string out_, err_;
};

TEST_F(ReminderListingRunTest, ListsTheFileInTheCurrentFolder) {
  WriteDates("12-26-1999\r\nBen\r\nBoxing day\r\n12-25-1999\r\nAnna\r\nBuy the goose\r\nEND\r\n");
  EXPECT_EQ(Run(1), 0);
  EXPECT_EQ(out_, "12-25-1999 Anna - Buy the goose\n12-26-1999 Ben - Boxing day\n");
  EXPECT_EQ(err_, "");
  // Nothing to list is no error.
  WriteDates("01-01-2000\r\nAnn\r\nLater\r\nEND\r\n");
  EXPECT_EQ(Run(0), 0);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, "");
}

TEST_F(ReminderListingRunTest, AFileThatCannotBeReadListsNothingAndSaysWhyOnOneLine) {
  struct Case {
    const char* what;
    const char* bytes;  // nullptr: no file
  } cases[] = {
      {"no file", nullptr},
      {"a file without END", "12-25-1999\r\nAnna\r\nBuy the goose\r\n"},
      {"a record cut short", "12-25-1999\r\nAnna\r\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(folder_.path() / "dates.qd");
    if (c.bytes) WriteDates(c.bytes);
    EXPECT_EQ(Run(7), 1) << c.what;
    EXPECT_EQ(out_, "") << c.what;
    ASSERT_FALSE(err_.empty()) << c.what;
    EXPECT_EQ(err_.find('\n'), err_.size() - 1) << c.what << ": " << err_;
    EXPECT_TRUE(err_.starts_with("qdview: ")) << err_;
  }
  // The line names the file (with the fault's own detail where it has one).
  std::filesystem::remove(folder_.path() / "dates.qd");
  Run(0);
  EXPECT_NE(err_.find("dates.qd"), std::string::npos) << err_;
}

TEST_F(ReminderListingRunTest, AnOutputThatCannotTakeTheLinesIsStatus1) {
  WriteDates("12-25-1999\r\nAnna\r\nBuy the goose\r\nEND\r\n");
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(Run(0, full), 1);
  close(full);
  EXPECT_EQ(err_, "qdview: cannot write the list: No space left on device\n");
  // A reader that has gone is told nothing.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[0]);
  const auto previous = signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(Run(0, pipeFds[1]), 1);
  signal(SIGPIPE, previous);
  close(pipeFds[1]);
  EXPECT_EQ(err_, "");
}

}  // namespace
}  // namespace qd
