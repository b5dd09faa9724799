// qdical's command line: commands, options, files and usage errors.
#include "qdical/command_line.h"

#include <gtest/gtest.h>

namespace qd {
namespace {

// The command line that `arguments` read as; fails the test on a usage error.
IcalCommandLine Read(const std::vector<std::string>& arguments) {
  auto read = ReadIcalCommandLine(arguments);
  // The result holds either a command line or a usage error, and the error is looked for first: on
  // an error the std::get below would throw std::bad_variant_access, and the test would end
  // without showing the reader's message.
  if (const auto* error = std::get_if<UsageError>(&read)) {
    ADD_FAILURE() << "usage error: " << error->message;
    // ADD_FAILURE marks the test as failed but does not leave this function. The default command
    // line lets the caller's checks go on, so they may fail too; the first message is the one that
    // counts.
    return {};
  }
  return std::get<IcalCommandLine>(read);
}

// The usage error that `arguments` give ("" when they read fine).
std::string ErrorOf(const std::vector<std::string>& arguments) {
  // get_if gives a pointer into the variant, so the result is kept in a variable that lives until
  // the message has been copied into the returned string.
  auto read = ReadIcalCommandLine(arguments);
  const auto* error = std::get_if<UsageError>(&read);
  return error != nullptr ? error->message : "";
}

TEST(IcalCommandLine, ExportWritesToStandardOutputOrToTheFileOfDashO) {
  EXPECT_EQ(Read({"export"}).command, IcalCommand::kExport);
  EXPECT_EQ(Read({"export"}).output, "");
  EXPECT_EQ(Read({"export", "-o", "out.ics"}).output, "out.ics");
  EXPECT_EQ(Read({"export", "-oout.ics"}).output, "out.ics");
  EXPECT_EQ(Read({"export", "-o", "-"}).output, "-");
  // -o takes the next argument whatever it looks like, so --dry-run is a file name here, although
  // export refuses it as an option.
  EXPECT_EQ(Read({"export", "-o", "--dry-run"}).output, "--dry-run");
}

// The option counts on either side of the file. After "--" nothing is an option any more, so
// --dry-run itself can be the file to import.
TEST(IcalCommandLine, ImportTakesOneFileOrDashAndTheDryRun) {
  const IcalCommandLine plain = Read({"import", "cal.ics"});
  EXPECT_EQ(plain.command, IcalCommand::kImport);
  EXPECT_EQ(plain.input, "cal.ics");
  EXPECT_FALSE(plain.dryRun);
  EXPECT_EQ(Read({"import", "-"}).input, "-");
  EXPECT_TRUE(Read({"import", "--dry-run", "cal.ics"}).dryRun);
  EXPECT_TRUE(Read({"import", "cal.ics", "--dry-run"}).dryRun);
  // After "--" a file may begin with a dash.
  EXPECT_EQ(Read({"import", "--", "-odd.ics"}).input, "-odd.ics");
  EXPECT_EQ(Read({"import", "--", "--dry-run"}).input, "--dry-run");
}

TEST(IcalCommandLine, DaysChooseTheImportsWindow) {
  // Without --days the field stays empty instead of holding a default number, so the program can
  // tell that case apart and end its window at the same day next year.
  EXPECT_FALSE(Read({"import", "cal.ics"}).days.has_value());
  EXPECT_EQ(Read({"import", "--days", "31", "cal.ics"}).days, 31);
  EXPECT_EQ(Read({"import", "cal.ics", "--days=1"}).days, 1);
  EXPECT_EQ(Read({"import", "--days", "3660", "--dry-run", "-"}).days, 3660);
  // Digits are read as decimal even after leading zeros: 0031 is 31, not the 25 it would be in
  // octal.
  EXPECT_EQ(Read({"import", "--days", "0031", "cal.ics"}).days, 31);
  EXPECT_EQ(Read({"import", "--", "--days"}).input, "--days");
}

// The minutes of `alarm`, nothing for none: what a case expects of it.
std::optional<int> MinutesOf(const std::optional<ReminderAlarm>& alarm) {
  // No alarm stays apart from an alarm at midnight: the first gives an empty optional, the second
  // gives 0, and the two do not compare equal.
  if (!alarm) return std::nullopt;
  return alarm->minutes;
}

// Times are expected as minutes from midnight: 07:15 is 7 * 60 + 15 = 435, and the last minute,
// 23:59, is 1439. With no --alarm the value is 9 * 60 = 540.
TEST(IcalCommandLine, ExportAlarmsAtNineOrAtTheTimeOfDashDashAlarm) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<int> alarm;  // minutes from midnight; nothing: no alarm
    std::string output;
  } cases[] = {
      {{"export"}, 9 * 60, ""},
      {{"export", "--alarm", "07:15"}, 7 * 60 + 15, ""},
      {{"export", "--alarm=07:15"}, 7 * 60 + 15, ""},
      {{"export", "--alarm", "none"}, std::nullopt, ""},
      {{"export", "--alarm=none", "-o", "out.ics"}, std::nullopt, "out.ics"},
      {{"export", "-o", "out.ics", "--alarm", "00:00"}, 0, "out.ics"},
      {{"export", "--alarm", "23:59", "-oout.ics"}, 23 * 60 + 59, "out.ics"},
      {{"export", "--alarm", "12:00"}, 12 * 60, ""},
      {{"export", "--alarm", "09:00"}, 9 * 60, ""},
      // The value of -o is a file, whatever it looks like.
      {{"export", "-o", "--alarm"}, 9 * 60, "--alarm"},
  };
  for (const Case& c : cases) {
    std::string joined;
    // The arguments are joined into the message of the checks: the cases share the same lines of
    // code, so a failure would otherwise not tell which one broke.
    for (const auto& argument : c.arguments) joined += " " + argument;
    const IcalCommandLine line = Read(c.arguments);
    EXPECT_EQ(line.command, IcalCommand::kExport) << joined;
    EXPECT_EQ(MinutesOf(line.alarm), c.alarm) << joined;
    EXPECT_EQ(line.output, c.output) << joined;
  }
}

TEST(IcalCommandLine, HelpAndVersionDecideWhereverTheyStand) {
  EXPECT_EQ(Read({"--help"}).command, IcalCommand::kHelp);
  EXPECT_EQ(Read({"--version"}).command, IcalCommand::kVersion);
  EXPECT_EQ(Read({"import", "x.ics", "--help"}).command, IcalCommand::kHelp);
  // Of the two, the one that stands first decides.
  EXPECT_EQ(Read({"--version", "--help"}).command, IcalCommand::kVersion);
  // Help also outranks an error before it: frob alone is refused as an unknown command.
  EXPECT_EQ(Read({"frob", "--help"}).command, IcalCommand::kHelp);
  EXPECT_EQ(Read({"import", "--", "--help"}).input, "--help");
}

// Messages quote the argument as typed, so an option with its value attached appears whole, as in
// '--alarm=none' for import. The refused times break HH:MM at different points: 24:00 has no such
// hour, 07:60 no such minute, 7:15 lacks a digit, 0715 lacks the colon. The word none is matched
// by letter case, so None is refused.
TEST(IcalCommandLine, UsageErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{}, "no command given"},
      {{"frob"}, "unknown command 'frob'"},
      {{"-x"}, "unknown option '-x'"},
      {{"export", "-x"}, "unknown option '-x'"},
      {{"export", "--dry-run"}, "unknown option '--dry-run'"},
      {{"export", "extra"}, "extra argument 'extra'"},
      {{"export", "-o"}, "-o needs a FILE"},
      {{"export", "-o", "a", "-o", "b"}, "-o is given twice"},
      {{"import"}, "import needs a calendar FILE, or - for standard input"},
      {{"import", "--dry-run"}, "import needs a calendar FILE, or - for standard input"},
      {{"import", "a.ics", "b.ics"}, "extra argument 'b.ics'"},
      {{"import", "-o", "a.ics"}, "unknown option '-o'"},
      {{"import", "--dryrun", "a.ics"}, "unknown option '--dryrun'"},
      {{"import", "a.ics", "--days"}, "--days needs a number of days"},
      {{"import", "--days", "0", "a.ics"}, "--days takes a number of days from 1 to 3660, not '0'"},
      {{"import", "--days", "3661", "a.ics"},
       "--days takes a number of days from 1 to 3660, not '3661'"},
      {{"import", "--days", "-5", "a.ics"},
       "--days takes a number of days from 1 to 3660, not '-5'"},
      {{"import", "--days=", "a.ics"}, "--days takes a number of days from 1 to 3660, not ''"},
      {{"import", "--days", "1e3", "a.ics"},
       "--days takes a number of days from 1 to 3660, not '1e3'"},
      {{"import", "--days", "3", "--days", "4", "a.ics"}, "--days is given twice"},
      {{"export", "--days", "3"}, "unknown option '--days'"},
      {{"export", "--alarm"}, "--alarm needs a time HH:MM, or none"},
      {{"export", "--alarm", "24:00"},
       "--alarm takes a time of day from 00:00 to 23:59, or none, not '24:00'"},
      {{"export", "--alarm", "07:60"},
       "--alarm takes a time of day from 00:00 to 23:59, or none, not '07:60'"},
      {{"export", "--alarm", "7:15"},
       "--alarm takes a time of day from 00:00 to 23:59, or none, not '7:15'"},
      {{"export", "--alarm", "0715"},
       "--alarm takes a time of day from 00:00 to 23:59, or none, not '0715'"},
      {{"export", "--alarm", "07:15:00"},
       "--alarm takes a time of day from 00:00 to 23:59, or none, not '07:15:00'"},
      {{"export", "--alarm", "07.15"},
       "--alarm takes a time of day from 00:00 to 23:59, or none, not '07.15'"},
      {{"export", "--alarm", "-1:00"},
       "--alarm takes a time of day from 00:00 to 23:59, or none, not '-1:00'"},
      {{"export", "--alarm", "0a:15"},
       "--alarm takes a time of day from 00:00 to 23:59, or none, not '0a:15'"},
      {{"export", "--alarm", "None"},
       "--alarm takes a time of day from 00:00 to 23:59, or none, not 'None'"},
      {{"export", "--alarm="}, "--alarm takes a time of day from 00:00 to 23:59, or none, not ''"},
      {{"export", "--alarm", "none", "--alarm", "07:15"}, "--alarm is given twice"},
      {{"export", "--alarm=07:15", "--alarm=07:15"}, "--alarm is given twice"},
      {{"export", "--alarmnone"}, "unknown option '--alarmnone'"},
      // The import makes no events: it takes no alarm.
      {{"import", "--alarm", "07:15", "a.ics"}, "unknown option '--alarm'"},
      {{"import", "--alarm=none", "a.ics"}, "unknown option '--alarm=none'"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& argument : c.arguments) joined += " " + argument;
    EXPECT_EQ(ErrorOf(c.arguments), c.message) << "qdical" << joined;
  }
}

}  // namespace
}  // namespace qd
