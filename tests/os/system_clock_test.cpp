#include "os/system_clock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/read_file.h"
#include "support/scoped_env.h"
#include "support/scratch_directory.h"

// POSIX leaves this declaration to the program. RunAgain reads it to copy the current environment,
// including a correction that Set has just published there.
extern char** environ;

namespace qd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFile;
using test::ScopedEnv;

// A temporary directory that holds the test's HOME and state, removed afterwards.
class SystemClockTest : public ::testing::Test {
 protected:
  // The order matters: root_ comes from scratch_, and the paths and variables come from root_.
  // When the directory cannot be made, ASSERT_TRUE returns early and leaves the later optionals
  // empty, which TearDown tolerates because reset on an empty optional does nothing.
  void SetUp() override {
    scratch_.emplace(fs::temp_directory_path() / "qd-clock");
    ASSERT_TRUE(scratch_->made());
    root_ = scratch_->path();
    state_ = (root_ / "state" / "quill-daystone").string();
    home_.emplace("HOME", (root_ / "home").string());
    xdg_.emplace("XDG_STATE_HOME", (root_ / "state").string());
    // With local time equal to UTC, the expected wall times do not depend on the machine's zone.
    // Processes started by RunAgain inherit this value too.
    tz_.emplace("TZ", "UTC0");
    // Each test starts as a program started by hand, with no correction handed over.
    handed_.emplace(kClockOffsetVariable, std::nullopt);
  }
  // Releases everything in the reverse order of SetUp, so the variables are dealt with before the
  // directory that their values point into.
  void TearDown() override {
    handed_.reset();
    tz_.reset();
    xdg_.reset();
    home_.reset();
    scratch_.reset();
  }

  // Where the clocks of this test keep their correction.
  std::string ClockFile() const { return state_ + "/clock-offset"; }

  std::optional<test::ScratchDirectory> scratch_;
  fs::path root_;
  std::string state_;
  std::optional<ScopedEnv> home_, xdg_, tz_, handed_;
};

// Seconds since 1970 of a DateTime read as UTC, for comparing wall times.
std::int64_t WallSeconds(const DateTime& t) {
  // Uses timegm, not mktime, so TZ has no influence and two wall times differ by exactly what
  // their fields say. Hundredths and weekday are left out; HundredthsBetween adds the hundredths
  // itself.
  tm broken{};
  broken.tm_year = t.year - 1900;
  broken.tm_mon = t.month - 1;
  broken.tm_mday = t.day;
  broken.tm_hour = t.hour;
  broken.tm_min = t.minute;
  broken.tm_sec = t.second;
  return static_cast<std::int64_t>(timegm(&broken));
}

// Hundredths between two wall times (b - a).
std::int64_t HundredthsBetween(const DateTime& a, const DateTime& b) {
  // The hundredths term may be negative and then borrows from the seconds: from 23:59:59.90 to
  // 00:00:00.05 it is 1 * 100 + (5 - 90) = 15.
  return (WallSeconds(b) - WallSeconds(a)) * 100 + (b.hundredths - a.hundredths);
}

// The last field is the weekday, counted from Sunday as 0, so this Saturday is 6. The clock check
// in kClockChild relies on the same weekday.
const DateTime kChristmas1999{1999, 12, 25, 10, 0, 0, 0, 6};

TEST_F(SystemClockTest, StateDirectoryFollowsXdgThenHome) {
  struct Case {
    std::optional<std::string> xdg;
    std::string expected;
  };
  const std::string home = (root_ / "home").string();
  const std::vector<Case> cases = {
      {"/var/xdg", "/var/xdg/quill-daystone"},
      {std::nullopt, home + "/.local/state/quill-daystone"},
      {"", home + "/.local/state/quill-daystone"},
      {"relative/state", home + "/.local/state/quill-daystone"},
  };
  // Only an absolute XDG_STATE_HOME counts; in the other cases the path under HOME is used. The
  // inner ScopedEnv covers the fixture's value for one pass.
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_STATE_HOME", c.xdg);
    EXPECT_EQ(ClockStateDirectory(), c.expected) << c.xdg.value_or("(unset)");
  }
}

TEST_F(SystemClockTest, WithoutAnyFileTheClockIsTheSystemClock) {
  SystemClock clock(state_);
  EXPECT_EQ(clock.Offset(), 0ns);
  const time_t system = time(nullptr);
  tm local{};
  localtime_r(&system, &local);
  const DateTime now = clock.Now();
  EXPECT_EQ(now.year, local.tm_year + 1900);
  // Passing the local fields through timegm treats them as UTC, just as WallSeconds does, so the
  // zone cancels out. The 2 seconds allow for time passing between the two readings.
  EXPECT_LE(std::abs(WallSeconds(now) - static_cast<std::int64_t>(timegm(&local))), 2);
  EXPECT_EQ(now.weekday, WeekdayOf(now.year, now.month, now.day));
  EXPECT_FALSE(fs::exists(state_)) << "reading must not create the state directory";
}

TEST_F(SystemClockTest, SetIsSavedAndReadByANewClock) {
  SystemClock first(state_);
  first.Set(kChristmas1999);
  EXPECT_LT(first.Offset(), 0s);

  const std::string text = ReadFile(ClockFile());
  std::chrono::nanoseconds stored{};
  ASSERT_TRUE(ParseClockOffset(text, stored)) << text;
  EXPECT_EQ(stored, first.Offset());
  // The first line end must also be the last character. Empty text would pass this comparison,
  // since npos equals size() - 1 after wrapping, but the ASSERT on ParseClockOffset above has
  // already ruled it out.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line with its line end";
  // The state directory must be open to its owner alone, mode 0700.
  EXPECT_EQ(fs::status(state_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(std::distance(fs::directory_iterator(state_), fs::directory_iterator()), 1)
      << "a temporary file is left beside the correction";

  SystemClock later(state_);
  EXPECT_EQ(later.Offset(), first.Offset());
  const DateTime now = later.Now();
  // Time goes on between Set and Now, so the reading may be ahead by up to 3 seconds but never
  // behind.
  EXPECT_GE(HundredthsBetween(kChristmas1999, now), 0);
  EXPECT_LT(HundredthsBetween(kChristmas1999, now), 300);
  EXPECT_EQ(now.weekday, 6);
}

TEST_F(SystemClockTest, SetTakesTheHundredths) {
  SystemClock clock(state_);
  const DateTime wanted{2024, 2, 29, 23, 59, 59, 50, 4};
  clock.Set(wanted);
  const DateTime now = clock.Now();
  // A clock that dropped the hundredths would start at 23:59:59.00 and give -50 here. A correct
  // one may already have passed into 1 March, which HundredthsBetween handles through the full
  // date.
  const std::int64_t ahead = HundredthsBetween(wanted, now);
  EXPECT_GE(ahead, 0);
  EXPECT_LT(ahead, 100);
}

TEST_F(SystemClockTest, ClocksSeeEachOthersCorrectionAfterReload) {
  SystemClock viewer(state_);
  SystemClock editor(state_);
  viewer.Set(kChristmas1999);
  EXPECT_EQ(editor.Offset(), 0ns) << "nothing changes before Reload";
  editor.Reload();
  EXPECT_EQ(editor.Offset(), viewer.Offset());

  const DateTime newYear{2000, 1, 1, 0, 0, 5, 0, 6};
  editor.Set(newYear);
  viewer.Reload();
  EXPECT_EQ(viewer.Now().year, 2000);
  EXPECT_EQ(viewer.Offset(), editor.Offset());
}

TEST_F(SystemClockTest, UnreadableOrForeignFileMeansNoCorrection) {
  for (const std::string text : {"", "abc\n", "12x\n", "--5\n", "1e3\n", "99999999999\n"}) {
    fs::create_directories(state_);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the clock opens the file. The value 99999999999 is well-formed but does not fit: as
    // nanoseconds it is about 1e20, beyond the 9.2e18 of a signed 64-bit count.
    std::ofstream(ClockFile()) << text;
    SystemClock clock(state_);
    EXPECT_EQ(clock.Offset(), 0ns) << text;
    clock.Set(kChristmas1999);  // a correction from before must not survive the Reload
    std::ofstream(ClockFile()) << text;
    clock.Reload();
    EXPECT_EQ(clock.Offset(), 0ns) << text;
  }
  fs::remove(ClockFile());
  fs::create_directory(ClockFile());  // a directory where the file should be
  EXPECT_EQ(SystemClock(state_).Offset(), 0ns);
}

TEST_F(SystemClockTest, UnwritableStateKeepsTheCorrectionForThisRun) {
  // Below a regular file no directory can be made, whoever runs the test.
  std::ofstream(root_ / "blocker") << "x";
  const std::string blocked = (root_ / "blocker" / "quill-daystone").string();
  for (const std::string& dir : {blocked, std::string()}) {
    SystemClock clock(dir);
    EXPECT_NO_THROW(clock.Set(kChristmas1999));
    EXPECT_EQ(clock.Now().year, 1999);
    clock.Reload();
    EXPECT_EQ(clock.Now().year, 1999) << "the correction lasts for the run: '" << dir << "'";
    // Set published the correction in this variable, and a new clock would take it from there.
    // Clearing it shows what the storage alone provides, which is nothing.
    ScopedEnv byHand(kClockOffsetVariable, std::nullopt);
    EXPECT_EQ(SystemClock(dir).Offset(), 0ns) << "nothing was stored: '" << dir << "'";
  }
}

// Ending the correction takes the file away for every program, and the
// clock reads as the system's own again, here and in the programs it starts.
TEST_F(SystemClockTest, ClearCorrectionRemovesTheFileAndReadsTheSystemClock) {
  SystemClock viewer(state_);
  SystemClock editor(state_);
  viewer.Set(kChristmas1999);
  ASSERT_TRUE(fs::exists(ClockFile()));
  EXPECT_LE(std::abs(WallSeconds(viewer.Uncorrected()) - static_cast<std::int64_t>(time(nullptr))),
            2)
      << "the system clock beneath the correction";

  viewer.ClearCorrection();

  EXPECT_FALSE(fs::exists(ClockFile()));
  EXPECT_EQ(viewer.Offset(), 0ns);
  EXPECT_EQ(std::getenv(kClockOffsetVariable), std::string("0.000000000"));
  EXPECT_LE(std::abs(HundredthsBetween(viewer.Uncorrected(), viewer.Now())), 100);
  EXPECT_NE(viewer.Now().year, 1999);
  editor.Reload();
  EXPECT_EQ(editor.Offset(), 0ns);
  EXPECT_EQ(SystemClock(state_).Offset(), 0ns);
  // A later correction is stored as before.
  viewer.Set(kChristmas1999);
  EXPECT_EQ(SystemClock(state_).Now().year, 1999);
}

// With no state folder there is nothing to remove; an offset handed over
// by the program that started this one is ended too.
TEST_F(SystemClockTest, ClearCorrectionWithoutAFileEndsAHandedOverOffset) {
  ScopedEnv handed(kClockOffsetVariable, "-864000");
  SystemClock clock(state_);
  ASSERT_EQ(clock.Offset(), -864000s);
  clock.ClearCorrection();
  EXPECT_EQ(clock.Offset(), 0ns);
  EXPECT_EQ(std::getenv(kClockOffsetVariable), std::string("0.000000000"));
  clock.Reload();
  EXPECT_EQ(clock.Offset(), 0ns);
  EXPECT_FALSE(fs::exists(state_)) << "ending a correction must not create the state directory";
}

TEST_F(SystemClockTest, ReadingsFollowTheClockAcrossMidnight) {
  SystemClock clock(state_);
  clock.Set(DateTime{1999, 12, 31, 23, 59, 59, 90, 5});
  // Readings within one second share its calendar; the next second brings the new day.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  DateTime now = clock.Now();
  // About 100 ms remain until midnight, so the loop reads many times within the last second of
  // 1999. The deadline on the steady clock ends it even if the tested clock never moves on.
  while (now.year == 1999 && std::chrono::steady_clock::now() < deadline) {
    // WallSeconds ignores the hundredths, so readings from .90 to .99 all compare equal to
    // 23:59:59.
    EXPECT_EQ(WallSeconds(now), WallSeconds(DateTime{1999, 12, 31, 23, 59, 59}));
    now = clock.Now();
  }
  EXPECT_EQ(WallSeconds(now), WallSeconds(DateTime{2000, 1, 1, 0, 0, 0}));
  EXPECT_EQ(now.weekday, 6);
  // A correction within the same second shows at the very next reading.
  clock.Set(DateTime{2026, 7, 15, 12, 0, 0, 0, 3});
  EXPECT_EQ(clock.Now().year, 2026);
  EXPECT_EQ(clock.Now().hour, 12);
}

TEST_F(SystemClockTest, SetRoundTripsAcrossSummerTime) {
  // Central European rules; summer time from the last Sunday of March to that of October.
  ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  // The correction must be worked out with the zone rules of the date being set, not those of
  // today: 12:00 is 10:00 UTC in July but 11:00 UTC in January. The third date lies just after the
  // change, when 02:00 jumped to 03:00.
  SystemClock clock(state_);
  for (const DateTime& wanted :
       {DateTime{2026, 7, 15, 12, 0, 0, 0, 3}, DateTime{2026, 1, 15, 12, 0, 0, 0, 4},
        DateTime{2026, 3, 29, 4, 0, 0, 0, 0}}) {
    clock.Set(wanted);
    const DateTime now = clock.Now();
    EXPECT_GE(HundredthsBetween(wanted, now), 0) << wanted.month;
    EXPECT_LT(HundredthsBetween(wanted, now), 200) << wanted.month;
  }
}

TEST(ClockOffsetText, FormatsAndParsesBackExactly) {
  // Subtracting 0ns turns the millisecond and second values into nanoseconds, since the elements
  // of a braced list in a range-for must share one type. The last value is about 27 years back and
  // has nine significant decimals, so a detour through double would lose digits.
  for (const auto offset : {0ns, -500ms - 0ns, 3600s + 250ms - 0ns, -1ns, 1ns,
                            std::chrono::nanoseconds(-851'000'000'123'456'789)}) {
    std::chrono::nanoseconds back{};
    const std::string text = FormatClockOffset(offset);
    ASSERT_TRUE(ParseClockOffset(text, back)) << text;
    EXPECT_EQ(back, offset) << text;
  }
  // The whole seconds of -500ms are 0, which has no sign of its own, so the minus must be written
  // separately. The fraction is always padded to nine digits.
  EXPECT_EQ(FormatClockOffset(-500ms), "-0.500000000");
  EXPECT_EQ(FormatClockOffset(3600s + 250ms), "3600.250000000");
}

TEST(ClockOffsetText, ReadsDecimalSecondsOnly) {
  struct Case {
    std::string text;
    std::optional<std::chrono::nanoseconds> expected;
  };
  // A sign, leading blanks, a trailing line end and a missing digit group on one side of the point
  // are accepted. Digits past the ninth decimal are cut, not rounded: 1.0000000019 gives
  // 1000000001ns, not 1000000002ns.
  const std::vector<Case> cases = {
      {" 12.5\n", 12500ms},
      {"+3", 3s},
      {".5", 500ms},
      {"5.", 5s},
      {"-0.000000001", -1ns},
      {"1.0000000019", 1000000001ns},
      {"", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"1e3", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    // No case expects -42, so a parser that reports success without storing a result fails the
    // comparison below.
    std::chrono::nanoseconds got{-42};
    EXPECT_EQ(ParseClockOffset(c.text, got), c.expected.has_value()) << c.text;
    if (c.expected) {
      EXPECT_EQ(got, *c.expected) << c.text;
    }
  }
}

// Counts the alarms that interrupt a sleep.
volatile sig_atomic_t alarms = 0;
// Runs inside a signal handler, where little is allowed; writing a volatile sig_atomic_t is.
void CountAlarm(int) {
  alarms = alarms + 1;
}

TEST(SystemClockSleep, GoesOnAfterASignal) {
  struct sigaction handler {};
  handler.sa_handler = CountAlarm;  // no SA_RESTART: the sleep sees EINTR
  sigemptyset(&handler.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGALRM, &handler, &old), 0);
  itimerval timer{};
  // The interval stays zero, so the alarm comes once, 10 ms into the 80 ms pause. A Pause that
  // gave up on EINTR would return after roughly 10 ms and fail the last check.
  timer.it_value.tv_usec = 10'000;
  alarms = 0;
  // Armed only after the handler is in place, because the default action of SIGALRM ends the
  // process.
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

  SystemClock clock("");
  const auto start = std::chrono::steady_clock::now();
  clock.Pause(80ms);
  const auto slept = std::chrono::steady_clock::now() - start;
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(alarms, 1);
  EXPECT_GE(slept, 80ms);
}

// Started again by RunAgain, this program only checks where its clock stands
// and exits before any test runs: 0 when it is as expected.
[[maybe_unused]] const bool kClockChild = [] {
  // This runs while the program's static objects are initialized, ahead of main. In a normal test
  // run the two variables are unset, and the early return lets the tests go on.
  const char* expected = std::getenv("QD_CLOCK_CHILD_EXPECT");
  const char* state = std::getenv("QD_CLOCK_CHILD_STATE");
  if (expected == nullptr || state == nullptr) return false;
  const DateTime now = SystemClock(state).Now();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute);
  // The weekday is fixed at Saturday, so a date passed in QD_CLOCK_CHILD_EXPECT must fall on one.
  const bool ok = std::string(text) == expected && now.weekday == 6;
  if (!ok) std::fprintf(stderr, "the child's clock shows %s, weekday %d\n", text, now.weekday);
  // Leaves at once, without destructors or exit handlers, so main is never reached. The message
  // above still appears because stderr is unbuffered.
  _exit(ok ? 0 : 1);
}();

// Runs this test program again as a new process with this one's environment
// and `extra`, for the clock check above: its exit status, -1 when it did not exit.
int RunAgain(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  // Added behind the inherited entries without replacing them: a name that is already set would
  // appear twice, the inherited entry first.
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  // The pointers refer to the strings inside env, so env must be complete by now; growing it later
  // could move them.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  char* argv[] = {self.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns an error number directly, so any value but 0 means that no process was
  // started.
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(SystemClockTest, WorksUnderFaketime) {
  const std::string library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (!fs::exists(library)) GTEST_SKIP() << "libfaketime is not installed";

  // The correction is kept relative to the faked clock: 1 hour ahead of it.
  fs::create_directories(state_);
  // The child finds no handed correction and reads this file: the faked 10:00 plus 3600 seconds
  // gives 11:00. Its check compares down to the minute, which leaves room for the start-up time.
  std::ofstream(ClockFile()) << "3600.000000000\n";
  EXPECT_EQ(RunAgain({"LD_PRELOAD=" + library, "FAKETIME=@1999-12-25 10:00:00",
                      "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                      "QD_CLOCK_CHILD_EXPECT=1999-12-25 11:00", "QD_CLOCK_CHILD_STATE=" + state_}),
            0)
      << "the child's clock was not 1999-12-25 11:00";
}

// --- The state folder and the hand-over to child programs ----------------------------

TEST_F(SystemClockTest, CorrectionReachesProgramsStartedFromThisOne) {
  // Below a regular file no folder can be made: the correction cannot be stored.
  std::ofstream(root_ / "blocker") << "x";
  for (const std::string& dir : {(root_ / "blocker" / "quill-daystone").string(), state_}) {
    SCOPED_TRACE(dir);
    // Clears what the previous pass published, so each directory starts without a handed
    // correction.
    ScopedEnv byHand(kClockOffsetVariable, std::nullopt);
    SystemClock clock(dir);
    clock.Set({1999, 12, 25, 10, 0, 0, 0, 6});
    // Must be an ASSERT: the next line compares the pointer with a std::string, which is undefined
    // for a null pointer.
    ASSERT_NE(std::getenv(kClockOffsetVariable), nullptr);
    EXPECT_EQ(std::getenv(kClockOffsetVariable), FormatClockOffset(clock.Offset()));
    EXPECT_EQ(RunAgain({"QD_CLOCK_CHILD_EXPECT=1999-12-25 10:00", "QD_CLOCK_CHILD_STATE=" + dir}),
              0)
        << "the program started next does not see the correction";
  }
}

TEST_F(SystemClockTest, HandedCorrectionHoldsUntilTheFileChanges) {
  fs::create_directories(state_);
  std::ofstream(ClockFile()) << "100.000000000\n";
  {
    ScopedEnv handed(kClockOffsetVariable, "-50.250000000");
    SystemClock clock(state_);
    // The handed value wins over the 100 seconds in the file. Reload keeps it until the file is
    // written again, then takes the file's 7 seconds and publishes them in turn.
    EXPECT_EQ(clock.Offset(), -50250ms);
    clock.Reload();
    EXPECT_EQ(clock.Offset(), -50250ms) << "a file nobody changed undid the handed correction";
    std::ofstream(ClockFile()) << "7.000000000\n";
    clock.Reload();
    EXPECT_EQ(clock.Offset(), 7s);
    EXPECT_STREQ(std::getenv(kClockOffsetVariable), "7.000000000");
  }
  for (const char* junk : {"", "soon", "1e9", "99999999999"}) {
    ScopedEnv handed(kClockOffsetVariable, junk);
    // A handed text that does not parse is passed over, and the file decides.
    EXPECT_EQ(SystemClock(state_).Offset(), 7s) << "'" << junk << "'";
  }
  // A program started by hand publishes the correction it read.
  ScopedEnv byHand(kClockOffsetVariable, std::nullopt);
  // Nothing is set or reloaded here: constructing the clock is enough to publish the file's
  // correction.
  SystemClock clock(state_);
  EXPECT_STREQ(std::getenv(kClockOffsetVariable), "7.000000000");
}

TEST_F(SystemClockTest, FolderOthersCouldWriteIsNeverUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's folder";
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    bool plantedCorrection;  // a correction of the other user's, else a link to the victim
  };
  // The clock runs as kNobody, so a folder owned by user 0 belongs to someone else even when its
  // mode is closed. A folder of one's own is refused as well once its group or others may write to
  // it.
  const Case cases[] = {
      {"made by another user, open to all", 0, 0777, false},
      {"made by another user, closed", 0, 0755, false},
      {"made by another user, closed, with a correction", 0, 0755, true},
      {"own, open to all", test::kNobody, 0777, false},
      {"own, its group may write", test::kNobody, 0770, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A shared XDG_STATE_HOME where someone made quill-daystone/ first, with links
    // at every name a correction might write, all to the user's own private file.
    const fs::path shared = root_ / "shared";
    const fs::path hostile = shared / "quill-daystone";
    const fs::path victim = root_ / "private" / "secret";
    // The unprivileged user must reach everything below the test's folder.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    fs::create_directories(hostile);
    fs::create_directories(victim.parent_path());
    std::ofstream(victim) << "the user's own secret\n";
    chown(victim.parent_path().c_str(), test::kNobody, test::kNobody);
    chown(victim.c_str(), test::kNobody, test::kNobody);
    chmod(shared.c_str(), 0777);
    if (c.plantedCorrection) {
      std::ofstream(hostile / "clock-offset") << "-86400.000000000\n";
    } else {
      fs::create_symlink(victim, hostile / "clock-offset");
    }
    fs::create_symlink(victim, hostile / ".clock-offset.tmp");
    for (int pid = 1; pid < 200; ++pid) {
      fs::create_symlink(victim, hostile / ("clock-offset.tmp." + std::to_string(pid)));
    }
    chown(hostile.c_str(), c.owner, c.owner);
    chmod(hostile.c_str(), c.mode);
    // Counted after the folder is fully prepared, so that any entry the clock adds changes the
    // number.
    const auto before = std::distance(fs::directory_iterator(hostile), fs::directory_iterator());

    // The lambda ends its process with _exit, and the status tells the failures apart: 1 when a
    // correction was taken from the folder, 2 when the clock's own correction or its published
    // copy was lost.
    const int status = test::AsNobody([&] {
      SystemClock clock(hostile.string());
      if (clock.Offset() != 0ns) _exit(1);
      clock.Set(kChristmas1999);
      clock.Reload();
      // The correction lives on for this run and its children only.
      _exit(clock.Now().year == 1999 && std::getenv(kClockOffsetVariable) != nullptr ? 0 : 2);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(victim), "the user's own secret\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(hostile), fs::directory_iterator()), before)
        << "something was written in a folder others could write";
    // Both trees must go before the next case, since create_symlink throws when the name already
    // exists.
    fs::remove_all(shared);
    fs::remove_all(victim.parent_path());
  }
}

TEST_F(SystemClockTest, FifoAtTheCorrectionFileIsIgnoredWithoutWaiting) {
  fs::create_directories(state_);
  ASSERT_EQ(mkfifo(ClockFile().c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears. The clock therefore runs in
  // a child, so that a wait there does not hang the whole test program.
  const int status = test::InChild(
      [&] {
        SystemClock clock(state_);
        clock.Reload();
        _exit(clock.Offset() == 0ns ? 0 : 1);
      },
      10);
  EXPECT_EQ(status, 0) << "the clock waited on the FIFO or took a correction from it";
}

}  // namespace
}  // namespace qd
