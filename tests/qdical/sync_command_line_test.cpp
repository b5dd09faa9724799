// The command line of qdical sync: its folder, its options, and what is wrong with one.
#include <gtest/gtest.h>

#include "qdical/command_line.h"

namespace qd {
namespace {

// Runs whole argument lists, the command word first, through ReadIcalCommandLine, which gives a
// variant of either a parsed IcalCommandLine or a UsageError. This test expects the parsed line
// and compares it field by field; the test after it feeds lists that must fail and compares the
// message to the letter. Neither touches a folder, so names such as "cal" need not exist.
TEST(SyncCommandLine, TakesFoldersInOrderAndTheImportsOptions) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> folders;
    bool dryRun;
    std::optional<int> days;
    // The last two members have defaults so that a case can stop early. A case that leaves out the
    // alarm expects 9 * 60 = 540 minutes, and one with --alarm=none must spell out std::nullopt to
    // say otherwise.
    bool forceDelete = false;
    std::optional<int> alarm = 9 * 60;  // minutes from midnight; nothing: no alarm
  };
  const std::vector<Case> cases = {
      {{"sync", "cal"}, {"cal"}, false, std::nullopt},
      {{"sync", "--dry-run", "cal"}, {"cal"}, true, std::nullopt},
      {{"sync", "cal", "--days", "31"}, {"cal"}, false, 31},
      {{"sync", "--days=3660", "--dry-run", "cal"}, {"cal"}, true, 3660},
      {{"sync", "--", "-odd"}, {"-odd"}, false, std::nullopt},
      {{"sync", "-"}, {"-"}, false, std::nullopt},
      {{"sync", "work", "personal", "--days", "7"}, {"work", "personal"}, false, 7},
      {{"sync", "--force-delete", "a", "--dry-run", "b", "c"},
       {"a", "b", "c"},
       true,
       std::nullopt,
       true},
      {{"sync", "a", "--", "--force-delete"}, {"a", "--force-delete"}, false, std::nullopt},
      {{"sync", "--alarm", "07:15", "cal"}, {"cal"}, false, std::nullopt, false, 7 * 60 + 15},
      {{"sync", "cal", "--alarm=none"}, {"cal"}, false, std::nullopt, false, std::nullopt},
      {{"sync", "--alarm", "00:00", "--days", "7", "a", "b"}, {"a", "b"}, false, 7, false, 0},
      {{"sync", "--dry-run", "--alarm=23:59", "--force-delete", "cal"},
       {"cal"},
       true,
       std::nullopt,
       true,
       23 * 60 + 59},
      {{"sync", "--", "--alarm", "none"}, {"--alarm", "none"}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = ReadIcalCommandLine(c.arguments);
    // Stops the test here on a UsageError, since std::get below would throw on the wrong
    // alternative.
    ASSERT_TRUE(std::holds_alternative<IcalCommandLine>(read)) << c.arguments.back();
    const IcalCommandLine& line = std::get<IcalCommandLine>(read);
    EXPECT_EQ(line.command, IcalCommand::kSync);
    EXPECT_EQ(line.folders, c.folders);
    EXPECT_EQ(line.forceDelete, c.forceDelete);
    // The operands of sync go to folders, so input has to stay empty.
    EXPECT_EQ(line.input, "");
    EXPECT_EQ(line.dryRun, c.dryRun);
    EXPECT_EQ(line.days, c.days);
    // Presence is compared on its own, because the comparison of minutes below is passed over when
    // either side has no alarm. 07:15 must arrive as 7 * 60 + 15 = 435, and 00:00 as an alarm at
    // 0, not as none.
    EXPECT_EQ(line.alarm.has_value(), c.alarm.has_value()) << c.arguments.back();
    if (line.alarm && c.alarm) {
      EXPECT_EQ(line.alarm->minutes, *c.alarm) << c.arguments.back();
    }
  }
}

TEST(SyncCommandLine, SaysWhatIsWrong) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"sync"}, "sync needs a calendar folder DIR"},
      {{"sync", "--dry-run"}, "sync needs a calendar folder DIR"},
      {{"import", "a", "b"}, "extra argument 'b'"},
      {{"import", "--force-delete", "a"}, "unknown option '--force-delete'"},
      {{"sync", "--days", "0", "cal"}, "--days takes a number of days from 1 to 3660, not '0'"},
      {{"sync", "--days", "1", "--days", "2", "cal"}, "--days is given twice"},
      {{"sync", "-o", "x", "cal"}, "unknown option '-o'"},
      {{"sync", "cal", "--alarm"}, "--alarm needs a time HH:MM, or none"},
      // The time is the next argument, whatever it is.
      {{"sync", "--alarm", "cal"},
       "--alarm takes a time of day from 00:00 to 23:59, or none, not 'cal'"},
      {{"sync", "--alarm", "9:00", "cal"},
       "--alarm takes a time of day from 00:00 to 23:59, or none, not '9:00'"},
      {{"sync", "--alarm", "none", "--alarm", "none", "cal"}, "--alarm is given twice"},
  };
  for (const auto& [arguments, message] : cases) {
    const auto read = ReadIcalCommandLine(arguments);
    // get_if gives null when the arguments were accepted, and the assertion then ends the test
    // before the message is read through it.
    const auto* error = std::get_if<UsageError>(&read);
    ASSERT_NE(error, nullptr) << message;
    EXPECT_EQ(error->message, message);
  }
  // The searched text ends in a line break, so the usage line must end right after DIR... as well.
  EXPECT_NE(
      kIcalUsage.find(
          "qdical sync [--dry-run] [--force-delete] [--days N] [--alarm HH:MM|none] DIR...\n"),
      std::string_view::npos);
}

}  // namespace
}  // namespace qd
