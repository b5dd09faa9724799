/*
 * Checks how a typed command is carried out: DATE and TIME by built-ins working on the clock,
 * QDDATES by the editor in the program directory, other text by the shell, or by the COMSPEC
 * program when that is set. The fixture points the environment at a scratch directory, then builds
 * a rig and an interpreter on the rig's clock. Tables call Fresh for a new rig and Run to type the
 * answers and start the command. Results are read from screen rows, the clock's counts of sets and
 * clears, the two hook counters, or files that the started scripts write. Two tests put the real
 * SystemClock in place of the headless one, with its state in the scratch directory.
 */
#include "host/command_interpreter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "headless/headless.h"
#include "os/system_clock.h"
#include "support/read_file.h"
#include "support/scoped_env.h"
#include "support/scratch_directory.h"

namespace qd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFile;
using test::ScopedEnv;

// Writes a shell script and makes it executable.
void WriteScript(const fs::path& path, const std::string& body,
                 fs::perms perms = fs::perms::owner_all) {
  // The stream is a temporary that closes at the end of this statement, so the script is complete
  // on disk before its mode changes and before anything runs it.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  // The given mode replaces the old one as a whole: passing owner_read alone yields a script that
  // cannot be executed.
  fs::permissions(path, perms);
}

const char* const kNoSuchFile = "/nonexistent/quill-daystone/interpreter";

// A headless console, a temporary directory (HOME, state, program directory)
// and an interpreter whose hooks count their calls.
class CommandInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scratch directory comes first, as the paths and environment values below are built from
    // it.
    scratch_.emplace(fs::temp_directory_path() / "qd-cmd");
    ASSERT_TRUE(scratch_->made());
    root_ = scratch_->path();
    programDir_ = root_ / "bin";
    // COMSPEC has to be absent here: when it is set, even DATE goes to that program and no
    // built-in would be reached.
    env_.emplace_back(std::make_unique<ScopedEnv>("COMSPEC", std::nullopt));
    env_.emplace_back(std::make_unique<ScopedEnv>("HOME", (root_ / "home").string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_STATE_HOME", (root_ / "state").string()));
    // A fixed time zone makes the local date and time the same on each machine.
    env_.emplace_back(std::make_unique<ScopedEnv>("TZ", "UTC0"));
    // Each case starts as a program started by hand, with no correction handed over.
    env_.emplace_back(std::make_unique<ScopedEnv>(kClockOffsetVariable, std::nullopt));
    Fresh();
  }
  void TearDown() override {
    // The interpreter goes first because its hooks point into this fixture. The environment
    // follows, and the directory goes last, when HOME and the state variable no longer name it.
    interpreter_.reset();
    while (!env_.empty()) env_.pop_back();  // undone in the reverse order
    scratch_.reset();
  }

  // A new console, clock, interpreter and empty program directory, for the next case.
  void Fresh() {
    // The old interpreter was built on the old rig's clock, so it must be gone before the next
    // line destroys that rig.
    interpreter_.reset();
    rig_ = std::make_unique<HeadlessRig>();
    // Ten days' correction: the system's own clock stands at 14 December.
    rig_->clock.now = DateTime{2026, 12, 24, 10, 30, 15, 25, 4};
    // The last field is the weekday, counted from 0 for Sunday: 24 December 2026 is a Thursday, 4,
    // and 14 December a Monday, 1.
    rig_->clock.system = DateTime{2026, 12, 14, 10, 30, 15, 25, 1};
    // Clears away what an earlier case put in place of the editor, be it a script or a directory.
    // A test that needs its own editor must therefore write it after Fresh.
    fs::remove_all(programDir_);
    fs::create_directories(programDir_);
    before_ = after_ = 0;
    interpreter_ = MakeInterpreter(rig_->clock);
  }

  // An interpreter on `clock` that looks for the editor in programDir_.
  std::unique_ptr<CommandInterpreter> MakeInterpreter(Clock& clock) {
    // The hooks capture this fixture, so an interpreter made here must not outlive the test.
    return std::make_unique<CommandInterpreter>(
        clock, programDir_.string(),
        CommandInterpreter::Hooks{[this] { ++before_; }, [this] { ++after_; }});
  }

  // Runs `command` on the rig's console with `keys` typed.
  void Run(const std::string& command, const std::string& keys = "") {
    // Keys that the command does not read stay queued, which is why the tables check KeysLeft
    // afterwards.
    rig_->keys.Type(keys);
    interpreter_->Run(rig_->console, command);
  }

  // A screen row without its trailing blanks.
  std::string Row(int row) const {
    std::string text = rig_->console.RowText(row);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased and the result is empty.
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  // The rows from 1 down to the cursor's row, without the cursor's (empty) row.
  std::vector<std::string> RowsAboveCursor() const {
    std::vector<std::string> rows;
    // Relies on the command leaving the cursor at the row below its last output. With the cursor
    // still on row 1 the list is empty, which means nothing was printed.
    for (int row = 1; row < rig_->console.CursorRow(); ++row) rows.push_back(Row(row));
    return rows;
  }

  // Declared before interpreter_ and so destroyed after it, which keeps the clock alive as long as
  // the interpreter built on it.
  std::unique_ptr<HeadlessRig> rig_;
  // Optional, so that SetUp can make the directory and TearDown can choose the moment of its
  // removal.
  std::optional<test::ScratchDirectory> scratch_;
  fs::path root_;
  fs::path programDir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<CommandInterpreter> interpreter_;
  int before_ = 0;
  int after_ = 0;
};

// Two-digit years run from 1980 to 2079: 80 becomes 1980 and 79 becomes 2079. Four digits are
// taken as written, but only from 1980 to 2099, so 12-25-1979 is refused although 12-31-79 is
// read. A year of one, three or five digits is no date.
TEST(ParseDateAnswer, ReadsMonthDayYear) {
  struct Case {
    std::string answer;
    std::optional<CalendarDate> expected;
  };
  // The separators -, / and . may be mixed, and blanks around the answer are dropped, but a blank
  // between the parts is refused. Days are checked against the month and leap years: 02-29-00
  // passes as 2000 was a leap year, 02-29-2023 does not.
  const std::vector<Case> cases = {
      {"12-25-99", CalendarDate{1999, 12, 25}},
      {"12/25/1999", CalendarDate{1999, 12, 25}},
      {"1.2.03", CalendarDate{2003, 1, 2}},
      {"12-25/99", CalendarDate{1999, 12, 25}},
      {"  6-7-2099  ", CalendarDate{2099, 6, 7}},
      {"02-29-2024", CalendarDate{2024, 2, 29}},
      {"02-29-00", CalendarDate{2000, 2, 29}},
      {"12-31-79", CalendarDate{2079, 12, 31}},
      {"01-01-80", CalendarDate{1980, 1, 1}},
      {"04-30-1980", CalendarDate{1980, 4, 30}},
      {"", std::nullopt},
      {"12-25", std::nullopt},
      {"13-01-99", std::nullopt},
      {"00-10-99", std::nullopt},
      {"10-00-99", std::nullopt},
      {"02-30-2024", std::nullopt},
      {"02-29-2023", std::nullopt},
      {"04-31-99", std::nullopt},
      {"12-25-1979", std::nullopt},
      {"12-25-2100", std::nullopt},
      {"12-25-199", std::nullopt},
      {"12-25-9", std::nullopt},
      {"12-25-19999", std::nullopt},
      {"12 25 99", std::nullopt},
      {"12-25-99x", std::nullopt},
      {"12--25-99", std::nullopt},
      {"-12-25-99", std::nullopt},
      {"123-1-99", std::nullopt},
      {"12:25:99", std::nullopt},
      {"a-b-c", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDateAnswer(c.answer), c.expected) << c.answer;
}

// The fifth field of a result is the smallest unit typed: a minute for 10:15, a second for
// 9:05:30, a tenth or a hundredth for a fraction. TIME needs it to judge whether an answer equals
// the system's own time.
TEST(ParseTimeAnswer, ReadsTheTwentyFourHourClock) {
  struct Case {
    std::string answer;
    std::optional<TimeOfDay> expected;
  };
  // A single digit after the point counts tenths, so 15.5 gives 50 hundredths while 15.05 gives 5.
  // A third digit is refused, and a fraction needs seconds before it: 12:30.15 is not a time.
  const std::vector<Case> cases = {
      {"10:15", TimeOfDay{10, 15, 0, 0, 1min}},
      {"9:05:30", TimeOfDay{9, 5, 30, 0, 1s}},
      {"23:59:59.99", TimeOfDay{23, 59, 59, 99, 10ms}},
      {"0:00", TimeOfDay{0, 0, 0, 0, 1min}},
      {"12:30:15.5", TimeOfDay{12, 30, 15, 50, 100ms}},
      {"12:30:15.05", TimeOfDay{12, 30, 15, 5, 10ms}},
      {"  7:08  ", TimeOfDay{7, 8, 0, 0, 1min}},
      {"", std::nullopt},
      {"24:00", std::nullopt},
      {"12:60", std::nullopt},
      {"12:30:60", std::nullopt},
      {"12", std::nullopt},
      {"12:", std::nullopt},
      {"12:3x", std::nullopt},
      {"12:30:15.", std::nullopt},
      {"12:30:15.123", std::nullopt},
      {"12:30.15", std::nullopt},
      {"1230", std::nullopt},
      {":30", std::nullopt},
      {"-1:00", std::nullopt},
      {"123:00", std::nullopt},
      {"10-15", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseTimeAnswer(c.answer), c.expected) << c.answer;
}

// One run of a built-in command: what is typed, what the screen then shows,
// the date and time the clock was set to (none: not set), and whether the
// correction was ended (Enter alone).
struct BuiltInCase {
  std::string command;
  std::string keys;
  // As RowsAboveCursor returns them, without trailing blanks.
  std::vector<std::string> rows;
  std::optional<DateTime> set;
  bool cleared = false;
};

// A new date keeps the time of day, 10:30:15.25, and brings its own weekday: 12-25-1999 is a
// Saturday, 6. A valid argument is set without a question; an invalid one, such as 99, is reported
// and leads to the question, which repeats until the answer is valid or blank.
TEST_F(CommandInterpreterTest, DateShowsTheDateAndSetsAValidAnswer) {
  const std::string shown = "Current date is Thu 12-24-2026";
  // The prompt really ends in a blank, which Row strips when nothing is typed after it. Cases with
  // an answer therefore add the blank themselves.
  const std::string ask = "Enter new date (mm-dd-yy):";
  // Each case ends in exactly one set or one clear. The dates to be set must differ from the rig's
  // system date, 12-14-2026, since that answer would end the correction instead of setting one.
  const std::vector<BuiltInCase> cases = {
      {"DATE", "12-25-99\r", {shown, ask + " 12-25-99"}, DateTime{1999, 12, 25, 10, 30, 15, 25, 6}},
      {"Date", "\r", {shown, ask}, std::nullopt, true},
      {"date", "   \r", {shown, ask}, std::nullopt, true},
      {" dAtE ",
       "2/29/2024\r",
       {shown, ask + " 2/29/2024"},
       DateTime{2024, 2, 29, 10, 30, 15, 25, 4}},
      {"DATE",
       "13-01-99\r02-29-2023\r\r",
       {shown, ask + " 13-01-99", "Invalid date", ask + " 02-29-2023", "Invalid date", ask},
       std::nullopt,
       true},
      {"DATE",
       "1-2-3\r1.2.03\r",
       {shown, ask + " 1-2-3", "Invalid date", ask + " 1.2.03"},
       DateTime{2003, 1, 2, 10, 30, 15, 25, 4}},
      {"DATE 01-01-80", "", {shown}, DateTime{1980, 1, 1, 10, 30, 15, 25, 2}},
      {"DATE 99", "\r", {shown, "Invalid date", ask}, std::nullopt, true},
  };
  for (const BuiltInCase& c : cases) {
    Fresh();
    Run(c.command, c.keys);
    EXPECT_EQ(RowsAboveCursor(), c.rows) << c.command << " / " << c.keys;
    EXPECT_EQ(rig_->console.CursorColumn(), 1) << c.command << " / " << c.keys;
    EXPECT_EQ(rig_->keys.KeysLeft(), 0) << c.command << " / " << c.keys;
    EXPECT_EQ(rig_->clock.sets, c.set ? 1 : 0) << c.command << " / " << c.keys;
    EXPECT_EQ(rig_->clock.clears, c.cleared ? 1 : 0) << c.command << " / " << c.keys;
    if (c.set) {
      const DateTime& now = rig_->clock.now;
      // Listed as plain numbers so that a mismatch prints both sides field by field.
      EXPECT_EQ((std::vector<int>{now.year, now.month, now.day, now.hour, now.minute, now.second,
                                  now.hundredths, now.weekday}),
                (std::vector<int>{c.set->year, c.set->month, c.set->day, c.set->hour, c.set->minute,
                                  c.set->second, c.set->hundredths, c.set->weekday}))
          << c.command << " / " << c.keys;
    }
    EXPECT_EQ(before_ + after_, 0) << "a built-in runs no outside process";
  }
}

// The date stays as it was and the parts left out of an answer become zero: 7:05 sets 07:05:00.00,
// not 07:05:15.25.
TEST_F(CommandInterpreterTest, TimeShowsTheTimeAndSetsAValidAnswer) {
  const std::string shown = "Current time is 10:30:15.25";
  const std::string ask = "Enter new time:";
  const std::vector<BuiltInCase> cases = {
      {"TIME",
       "13:45:30.12\r",
       {shown, ask + " 13:45:30.12"},
       DateTime{2026, 12, 24, 13, 45, 30, 12, 4}},
      {"time", "\r", {shown, ask}, std::nullopt, true},
      {"Time",
       "25:00\r7:05\r",
       {shown, ask + " 25:00", "Invalid time", ask + " 7:05"},
       DateTime{2026, 12, 24, 7, 5, 0, 0, 4}},
      {"TIME 23:59:59.99", "", {shown}, DateTime{2026, 12, 24, 23, 59, 59, 99, 4}},
      {"TIME noon", "\r", {shown, "Invalid time", ask}, std::nullopt, true},
  };
  for (const BuiltInCase& c : cases) {
    Fresh();
    Run(c.command, c.keys);
    EXPECT_EQ(RowsAboveCursor(), c.rows) << c.command << " / " << c.keys;
    EXPECT_EQ(rig_->keys.KeysLeft(), 0) << c.command << " / " << c.keys;
    EXPECT_EQ(rig_->clock.sets, c.set ? 1 : 0) << c.command << " / " << c.keys;
    EXPECT_EQ(rig_->clock.clears, c.cleared ? 1 : 0) << c.command << " / " << c.keys;
    if (c.set) {
      const DateTime& now = rig_->clock.now;
      EXPECT_EQ((std::vector<int>{now.year, now.month, now.day, now.hour, now.minute, now.second,
                                  now.hundredths}),
                (std::vector<int>{c.set->year, c.set->month, c.set->day, c.set->hour, c.set->minute,
                                  c.set->second, c.set->hundredths}))
          << c.command << " / " << c.keys;
    }
    // Neither hook may run, as they belong to commands that start another process.
    EXPECT_EQ(before_ + after_, 0) << "a built-in runs no outside process";
  }
}

TEST_F(CommandInterpreterTest, CtrlCEndsOnlyTheCommand) {
  struct Case {
    std::string command;
    std::string row;
  };
  for (const Case& c : {Case{"DATE", "Enter new date (mm-dd-yy): 12-2^C"},
                        Case{"TIME", "Enter new time: 10:1^C"}}) {
    Fresh();
    // Character 3 is what Ctrl-C types. It arrives in the middle of an answer, so the echo ^C
    // follows the part already typed.
    rig_->keys.Type(c.command == "DATE" ? "12-2\x03" : "10:1\x03");
    EXPECT_NO_THROW(interpreter_->Run(rig_->console, c.command));
    EXPECT_EQ(Row(2), c.row);
    EXPECT_EQ(rig_->console.CursorRow(), 3);
    EXPECT_EQ(rig_->console.CursorColumn(), 1);
    EXPECT_EQ(rig_->clock.sets, 0);
    // Enter alone would count one clear here, so this tells a broken-off command from a blank
    // answer.
    EXPECT_EQ(rig_->clock.clears, 0) << "Ctrl-C leaves the correction as it is";
  }
}

// An answer that gives the system's own date, or its own time to the unit
// typed, is no correction: the correction ends rather than leaving an offset
// of a few seconds or none. The time of day a date keeps is the clock's own.
TEST_F(CommandInterpreterTest, TheSystemsOwnValueEndsTheCorrection) {
  struct Case {
    const char* what;
    DateTime now;  // the corrected clock; the system's own is 12-24-2026 10:30:15.25
    std::string command;
    std::string keys;
    bool cleared;
  };
  const DateTime own{2026, 12, 24, 10, 30, 15, 25, 4};
  const DateTime tenDaysOn{2027, 1, 3, 10, 30, 15, 25, 0};
  // Both parts are off here. Answering only one of them with the system's value still leaves two
  // hours or ten days of correction, so the clock is set and not cleared.
  const DateTime tenDaysAndTwoHoursOn{2027, 1, 3, 12, 30, 15, 25, 0};
  const DateTime twoHoursOn{2026, 12, 24, 12, 30, 15, 25, 4};
  // The correction ends when the answer lies less than one typed unit from the system's
  // 10:30:15.25. For 10:31 the gap is 44.75 seconds, under a minute; for 10:32 it is 104.75
  // seconds, so that one is set. With tenths, 15.2 is 0.05 seconds away and ends it; with
  // hundredths, 15.30 is just as far away but more than one unit.
  const std::vector<Case> cases = {
      {"the system's date", tenDaysOn, "DATE", "12-24-26\r", true},
      {"the system's date in four digits", tenDaysOn, "DATE", "12/24/2026\r", true},
      {"the day before", tenDaysOn, "DATE", "12-23-26\r", false},
      {"the day after", tenDaysOn, "DATE", "12-25-26\r", false},
      {"the system's date, the time corrected", tenDaysAndTwoHoursOn, "DATE", "12-24-26\r", false},
      {"the system's minute", twoHoursOn, "TIME", "10:30\r", true},
      {"the next minute, within a minute", twoHoursOn, "TIME", "10:31\r", true},
      {"the minute before", twoHoursOn, "TIME", "10:29\r", false},
      {"two minutes on", twoHoursOn, "TIME", "10:32\r", false},
      {"the system's second", twoHoursOn, "TIME", "10:30:15\r", true},
      {"a second on", twoHoursOn, "TIME", "10:30:17\r", false},
      {"the system's tenth", twoHoursOn, "TIME", "10:30:15.2\r", true},
      {"the system's hundredth", twoHoursOn, "TIME", "10:30:15.25\r", true},
      {"five hundredths on", twoHoursOn, "TIME", "10:30:15.30\r", false},
      {"the system's time, the date corrected", tenDaysAndTwoHoursOn, "TIME", "10:30\r", false},
      {"the system's time as the argument", twoHoursOn, "TIME 10:30:15", "", true},
  };
  for (const Case& c : cases) {
    Fresh();
    // Must follow Fresh, which puts its own times into the new clock.
    rig_->clock.now = c.now;
    rig_->clock.system = own;
    Run(c.command, c.keys);
    EXPECT_EQ(rig_->keys.KeysLeft(), 0) << c.what;
    EXPECT_EQ(rig_->clock.clears, c.cleared ? 1 : 0) << c.what;
    EXPECT_EQ(rig_->clock.sets, c.cleared ? 0 : 1) << c.what;
  }
}

TEST_F(CommandInterpreterTest, BuiltInsWriteTheTranscriptOfRedirectedOutput) {
  // A transcript holds the echo of the typed answer as well as the output, with CR LF at each line
  // end.
  rig_->display.redirected = true;
  Run("DATE", "12-25-99\r");
  EXPECT_EQ(rig_->display.transcript,
            "Current date is Thu 12-24-2026\r\nEnter new date (mm-dd-yy): 12-25-99\r\n");
}

TEST_F(CommandInterpreterTest, ACorrectionSurvivesTheProgram) {
  // The viewer's console, on the real clock and its state file.
  HeadlessDisplay display;
  HeadlessKeyboard keys;
  // The state directory is found through the environment, which SetUp has already turned to the
  // scratch directory, so the user's own correction is not touched.
  SystemClock clock(ClockStateDirectory());
  // The fixture's interpreter works on the headless clock, so this test needs one on the real
  // clock. It is declared after that clock and goes before it.
  auto interpreter = MakeInterpreter(clock);
  Console console(display, keys, clock, *interpreter);
  const DateTime before = clock.Now();
  keys.Type("12-25-99\r");
  console.RunCommand("DATE");
  keys.Type("23:59:00\r");
  console.RunCommand("TIME");

  // A later program (the editor) reads the same correction.
  const DateTime later = SystemClock(ClockStateDirectory()).Now();
  // Seconds are left out because the real clock runs on after the answer 23:59:00.
  EXPECT_EQ((std::vector<int>{later.year, later.month, later.day, later.hour, later.minute}),
            (std::vector<int>{1999, 12, 25, 23, 59}));
  EXPECT_EQ(later.weekday, 6);
  EXPECT_EQ(SystemClock(ClockStateDirectory()).Offset(), clock.Offset());
  // Shows that the year 1999 came from the DATE command and was not there at the start.
  EXPECT_NE(before.year, 1999);
}

// On the real clock: Enter alone, or the system's own date, takes the stored
// correction away, so that the next program reads the system clock.
TEST_F(CommandInterpreterTest, EndingTheCorrectionRemovesWhatWasStored) {
  const std::string offsetFile = (root_ / "state" / "quill-daystone" / "clock-offset").string();
  HeadlessDisplay display;
  HeadlessKeyboard keys;
  SystemClock clock(ClockStateDirectory());
  auto interpreter = MakeInterpreter(clock);
  Console console(display, keys, clock, *interpreter);
  struct Case {
    const char* what;
    std::string command;
    // A function rather than a text, so that the system's date is read at the moment the answer is
    // typed.
    std::function<std::string()> answer;
  };
  const std::vector<Case> cases = {
      {"Enter alone at DATE", "DATE", [] { return std::string(); }},
      {"Enter alone at TIME", "TIME", [] { return std::string(); }},
      {"the system's own date", "DATE",
       [&clock] {
         const DateTime own = clock.Uncorrected();
         return DateText({own.year, own.month, own.day});
       }},
  };
  for (const Case& c : cases) {
    // Each round first stores a correction, and the two assertions prove it is there, so that its
    // removal can be seen.
    keys.Type("12-25-99\r");
    console.RunCommand("DATE");
    ASSERT_TRUE(fs::exists(offsetFile)) << c.what;
    ASSERT_EQ(SystemClock(ClockStateDirectory()).Now().year, 1999) << c.what;

    keys.Type(c.answer() + "\r");
    console.RunCommand(c.command);

    EXPECT_FALSE(fs::exists(offsetFile)) << c.what;
    EXPECT_EQ(clock.Offset(), std::chrono::nanoseconds(0)) << c.what;
    EXPECT_EQ(SystemClock(ClockStateDirectory()).Offset(), std::chrono::nanoseconds(0)) << c.what;
    // The environment variable is not removed but set to an explicit zero, which a program started
    // from here would inherit.
    EXPECT_EQ(std::getenv(kClockOffsetVariable), std::string("0.000000000")) << c.what;
  }
}

TEST_F(CommandInterpreterTest, OtherCommandsGoToTheShell) {
  const fs::path made = root_ / "made";
  // Both flags start at the opposite of what is expected, so a hook that is never called fails the
  // test.
  bool madeBefore = true;
  bool madeAfter = false;
  // Needs hooks of its own: counting calls would not show on which side of the command each one
  // ran.
  auto interpreter = std::make_unique<CommandInterpreter>(
      rig_->clock, programDir_.string(),
      CommandInterpreter::Hooks{[&] { madeBefore = fs::exists(made); },
                                [&] { madeAfter = fs::exists(made); }});
  interpreter->Run(rig_->console, "echo made > '" + made.string() + "'");
  EXPECT_EQ(ReadFile(made), "made\n");
  EXPECT_FALSE(madeBefore) << "beforeExternal runs before the command";
  EXPECT_TRUE(madeAfter) << "afterExternal runs after the command has ended";

  struct Case {
    std::string command;
    int exitStatus;
  };
  // The last three begin with the name of a command handled specially but are other words. They
  // must reach the shell, which answers 127 for a command it cannot find.
  for (const Case& c : {Case{"exit 3", 3}, Case{"true", 0}, Case{"dated", 127},
                        Case{"timetable", 127}, Case{"qddates-old", 127}}) {
    Fresh();
    EXPECT_NO_THROW(Run(c.command)) << c.command;
    // LastStatus is a wait status, not an exit code, so it has to be taken apart with the wait
    // macros.
    ASSERT_TRUE(WIFEXITED(interpreter_->LastStatus())) << c.command;
    EXPECT_EQ(WEXITSTATUS(interpreter_->LastStatus()), c.exitStatus) << c.command;
    EXPECT_EQ(before_, 1) << c.command;
    EXPECT_EQ(after_, 1) << c.command;
  }
  EXPECT_EQ(rig_->clock.sets, 0);
}

TEST_F(CommandInterpreterTest, QddatesStartsTheEditorBesideTheProgram) {
  const fs::path log = root_ / "editor.log";
  // The script appends its argument count, so the log shows both how often it ran and that it was
  // given no arguments.
  WriteScript(programDir_ / "qddates", "echo \"ran $#\" >> '" + log.string() + "'");
  const std::vector<std::string> commands = {"QDDATES", "qddates", "QdDaTeS", "  qddates  "};
  // All four run without Fresh in between, since that would delete the script.
  for (const std::string& command : commands) Run(command);
  EXPECT_EQ(ReadFile(log), "ran 0\nran 0\nran 0\nran 0\n");
  EXPECT_EQ(before_, 4);
  EXPECT_EQ(after_, 4);
  EXPECT_EQ(Row(1), "") << "nothing printed";
}

TEST_F(CommandInterpreterTest, QddatesWithoutTheEditorPrintsOneLine) {
  // Editors in the current directory and on PATH must not be taken.
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path log = root_ / "wrong-editor.log";
  WriteScript(elsewhere / "qddates", "echo ran >> '" + log.string() + "'");
  ScopedEnv path("PATH", elsewhere.string() + ":" + std::getenv("PATH"));
  const fs::path cwd = fs::current_path();
  // The current directory belongs to the whole process, so it is put back below before the scratch
  // directory is removed.
  fs::current_path(elsewhere);

  struct Case {
    std::string what;
    std::function<void()> prepare;
  };
  const std::vector<Case> cases = {
      {"no file", [] {}},
      {"not executable",
       [&] { WriteScript(programDir_ / "qddates", "exit 0", fs::perms::owner_read); }},
      {"a directory", [&] { fs::create_directory(programDir_ / "qddates"); }},
  };
  for (const Case& c : cases) {
    Fresh();
    // Comes after Fresh, which has just emptied the program directory.
    c.prepare();
    EXPECT_NO_THROW(Run("QDDATES")) << c.what;
    EXPECT_EQ(RowsAboveCursor(), std::vector<std::string>{std::string(kNoEditorMessage)}) << c.what;
    EXPECT_EQ(rig_->console.CursorColumn(), 1) << c.what;
    // The editor is found to be missing before the first hook is called, so the terminal is never
    // handed over.
    EXPECT_EQ(before_ + after_, 0) << c.what;
  }
  // An empty program directory must not turn into a search of the current one, where a working
  // editor stands at this point.
  CommandInterpreter noDirectory(rig_->clock, "", {});
  EXPECT_NO_THROW(noDirectory.Run(rig_->console, "qddates"));
  fs::current_path(cwd);
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(CommandInterpreterTest, ComspecGetsSlashCAndTheCommandText) {
  const fs::path script = root_ / "interpreter";
  const fs::path log = root_ / "arguments";
  // printf repeats its format for each argument, so the log holds the count and then each argument
  // closed by a bar: for DATE it reads 2|/C|DATE|. The two blanks in the echo command show that
  // the text is passed on as a single argument, unchanged.
  WriteScript(script, "printf '%s|' \"$#\" \"$@\" > '" + log.string() + "'");
  ScopedEnv comspec("COMSPEC", script.string());
  for (const std::string command : {"DATE", "QDDATES", "echo hi  there", "Date"}) {
    // Only the counters are reset. The rig stays, so the check of the clock after the loop covers
    // all four commands.
    before_ = after_ = 0;
    Run(command);
    EXPECT_EQ(ReadFile(log), "2|/C|" + command + "|");
    EXPECT_EQ(before_, 1) << command;
    EXPECT_EQ(after_, 1) << command;
  }
  EXPECT_EQ(rig_->clock.sets, 0) << "the built-ins are not used";
}

TEST_F(CommandInterpreterTest, AComspecThatCannotStartIsFault5) {
  fs::create_directories(root_ / "a-directory");
  std::ofstream(root_ / "not-executable") << "#!/bin/sh\n";
  const std::vector<std::string> interpreters = {kNoSuchFile, (root_ / "a-directory").string(),
                                                 (root_ / "not-executable").string(), ""};
  for (const std::string& program : interpreters) {
    ScopedEnv comspec("COMSPEC", program);
    // Caught by hand rather than with a throw assertion, because the number of the fault is
    // checked too.
    try {
      Run("DATE");
      ADD_FAILURE() << "no fault for '" << program << "'";
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.number(), kIllegalFunctionCall) << program;
    }
    // Compares the two counts with each other, so it holds whether the hooks ran in pairs or not
    // at all; a first hook without its second would fail.
    EXPECT_EQ(before_, after_) << "the terminal is given back: " << program;
  }
}

// Counts the SIGINTs that reach the test program.
volatile sig_atomic_t interrupts = 0;
// Runs inside a signal handler, so it does no more than write a volatile sig_atomic_t, which the
// language allows there.
void CountInterrupt(int) {
  interrupts = interrupts + 1;
}

TEST_F(CommandInterpreterTest, KeyboardSignalsAreIgnoredWhileTheChildRuns) {
  struct sigaction counting {};
  counting.sa_handler = CountInterrupt;
  sigemptyset(&counting.sa_mask);
  struct sigaction oldInt {};
  ASSERT_EQ(sigaction(SIGINT, &counting, &oldInt), 0);
  interrupts = 0;

  const fs::path log = root_ / "survived";
  // PPID is the shell's parent, this test program. SIGQUIT has no handler here, so by its default
  // action it would end the tests if the interpreter did not ignore it.
  Run("kill -INT $PPID; kill -QUIT $PPID; echo survived > '" + log.string() + "'");
  EXPECT_EQ(ReadFile(log), "survived\n");
  // Ignored signals are discarded. Had they only been blocked, the SIGINT would have been
  // delivered later and counted.
  EXPECT_EQ(interrupts, 0);

  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &CountInterrupt) << "the program's own handling comes back";
  // Proves that the handler does count, so the zero above was not due to a handler that never
  // worked. raise returns only after the handler has run.
  raise(SIGINT);
  EXPECT_EQ(interrupts, 1);
  sigaction(SIGINT, &oldInt, nullptr);
}

// An ignored signal stays ignored through exec, unlike one with a handler, which falls back to its
// default. The interpreter must therefore reset the signals in the child, including SIGINT and
// SIGQUIT, which it ignores itself while it waits.
TEST_F(CommandInterpreterTest, TheChildStartsWithDefaultSignals) {
  // The program itself ignores some signals; the child must not inherit that.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldTerm {
  }, oldPipe{};
  sigaction(SIGTERM, &ignore, &oldTerm);
  sigaction(SIGPIPE, &ignore, &oldPipe);

  const fs::path status = root_ / "status";
  // Shell built-ins only: while waiting for a child of its own the shell blocks SIGCHLD.
  Run("while IFS= read -r line; do echo \"$line\"; done < /proc/$$/status > '" + status.string() +
      "'");
  // The old handling returns before any check, so a failure below cannot leave later tests with
  // these signals ignored.
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);

  // The hexadecimal signal set of a /proc status line.
  auto signalSet = [&](const std::string& name) {
    std::istringstream lines(ReadFile(status));
    for (std::string line; std::getline(lines, line);) {
      // rfind from position 0 matches only at the start of the line. stoull then skips the white
      // space after the colon and reads the rest as base 16.
      if (line.rfind(name + ":", 0) == 0)
        return std::stoull(line.substr(name.size() + 1), nullptr, 16);
    }
    ADD_FAILURE() << "no " << name << " line";
    // With every bit set, the checks below fail as well when the line is absent.
    return ~0ULL;
  };
  // Signal n is bit n - 1 of the set: SIGINT, 2, is 0x2 and SIGTERM, 15, is 0x4000.
  const auto bit = [](int signal) { return 1ULL << (signal - 1); };
  EXPECT_EQ(signalSet("SigIgn") & (bit(SIGINT) | bit(SIGQUIT) | bit(SIGTERM) | bit(SIGPIPE)), 0u);
  // The set of blocked signals also passes through exec, so a child started with SIGCHLD blocked
  // would keep it so.
  EXPECT_EQ(signalSet("SigBlk") & bit(SIGCHLD), 0u);
}

}  // namespace
}  // namespace qd
