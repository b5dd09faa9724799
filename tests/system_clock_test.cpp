/*
 * Tests the clock that runs at a settable distance from the system time, along with the text form
 * of that offset, the calendar helpers and the console's time text. The fixture points HOME,
 * XDG_STATE_HOME and TZ at values of its own, so clocks save their correction in a scratch
 * directory and wall times are in UTC. Tests that compare with running time allow a margin for
 * what passes between two calls. One test starts this same program again under libfaketime; a
 * constant initialised before main recognises that child by two environment variables and ends it
 * with its verdict as exit status.
 */
#include "common/system_clock.h"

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

#include "common/headless.h"
#include "support/read_file.h"
#include "support/scoped_env.h"
#include "support/scratch_directory.h"

// POSIX leaves it to the program to declare this variable; WorksUnderFaketime copies the
// environment from it.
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
  void SetUp() override {
    scratch_.emplace(fs::temp_directory_path() / "qd-clock");
    // A fatal failure here skips the test body, but TearDown still runs; resetting the optionals
    // that were not yet filled does nothing.
    ASSERT_TRUE(scratch_->made());
    root_ = scratch_->path();
    state_ = (root_ / "state" / "quill-daystone").string();
    home_.emplace("HOME", (root_ / "home").string());
    xdg_.emplace("XDG_STATE_HOME", (root_ / "state").string());
    tz_.emplace("TZ", "UTC0");
  }
  void TearDown() override {
    // The members are released in the reverse order of SetUp, the directory last.
    tz_.reset();
    xdg_.reset();
    home_.reset();
    scratch_.reset();
  }

  // Where the clocks of this test keep their correction.
  std::string ClockFile() const { return state_ + "/clock-offset"; }

  // Optionals let SetUp and TearDown decide when these objects begin and end.
  std::optional<test::ScratchDirectory> scratch_;
  fs::path root_;
  std::string state_;
  std::optional<ScopedEnv> home_, xdg_, tz_;
};

// Seconds since 1970 of a DateTime read as UTC, for comparing wall times.
std::int64_t WallSeconds(const DateTime& t) {
  // timegm takes the fields as UTC whatever TZ says, so differences between wall times have no
  // summer time jumps in them. tm counts years from 1900 and months from 0.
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
  // The hundredths may be negative on their own: from 23:59:59.90 to 00:00:00.05 the next day is 1
  // * 100 + (5 - 90) = 15.
  return (WallSeconds(b) - WallSeconds(a)) * 100 + (b.hundredths - a.hundredths);
}

// The last two fields are the hundredths and the weekday, counted from Sunday as 0, so 6 is
// Saturday.
const DateTime kChristmas1999{1999, 12, 25, 10, 0, 0, 0, 6};

TEST_F(SystemClockTest, StateDirectoryFollowsXdgThenHome) {
  struct Case {
    std::optional<std::string> xdg;
    std::string expected;
  };
  const std::string home = (root_ / "home").string();
  // Only an absolute XDG_STATE_HOME is used; unset, empty and relative values all fall back to the
  // directory below HOME.
  const std::vector<Case> cases = {
      {"/var/xdg", "/var/xdg/quill-daystone"},
      {std::nullopt, home + "/.local/state/quill-daystone"},
      {"", home + "/.local/state/quill-daystone"},
      {"relative/state", home + "/.local/state/quill-daystone"},
  };
  for (const Case& c : cases) {
    // Replaces the fixture's value for one case; nullopt stands for an unset variable.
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
  // Two seconds of tolerance cover a second that ticks over between time() and Now().
  EXPECT_LE(std::abs(WallSeconds(now) - static_cast<std::int64_t>(timegm(&local))), 2);
  EXPECT_EQ(now.weekday, WeekdayOf(now.year, now.month, now.day));
  EXPECT_FALSE(fs::exists(state_)) << "reading must not create the state directory";
}

TEST_F(SystemClockTest, SetIsSavedAndReadByANewClock) {
  SystemClock first(state_);
  first.Set(kChristmas1999);
  // The date set lies before the present, so the correction is negative.
  EXPECT_LT(first.Offset(), 0s);

  const std::string text = ReadFile(ClockFile());
  std::chrono::nanoseconds stored{};
  ASSERT_TRUE(ParseClockOffset(text, stored)) << text;
  EXPECT_EQ(stored, first.Offset());
  // The first line end is also the last character. The parse asserted above has already ruled out
  // an empty text, for which both sides would be npos.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line with its line end";
  // The directory is open to its owner alone, mode 0700.
  EXPECT_EQ(fs::status(state_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(ClockFile() + ".tmp." + std::to_string(getpid())));

  SystemClock later(state_);
  EXPECT_EQ(later.Offset(), first.Offset());
  const DateTime now = later.Now();
  // Time goes on after Set, so the reading may be later than the date set but not earlier; up to
  // three seconds are allowed.
  EXPECT_GE(HundredthsBetween(kChristmas1999, now), 0);
  EXPECT_LT(HundredthsBetween(kChristmas1999, now), 300);
  EXPECT_EQ(now.weekday, 6);
}

TEST_F(SystemClockTest, SetTakesTheHundredths) {
  SystemClock clock(state_);
  const DateTime wanted{2024, 2, 29, 23, 59, 59, 50, 4};
  clock.Set(wanted);
  const DateTime now = clock.Now();
  const std::int64_t ahead = HundredthsBetween(wanted, now);
  // If Set dropped the 50 hundredths, a prompt reading would lie about half a second before the
  // wanted time and `ahead` would be negative.
  EXPECT_GE(ahead, 0);
  EXPECT_LT(ahead, 100);
}

TEST_F(SystemClockTest, ClocksSeeEachOthersCorrectionAfterReload) {
  SystemClock viewer(state_);
  // Both clocks are made before any file exists, so the editor starts without a correction and can
  // learn of the viewer's only through Reload.
  SystemClock editor(state_);
  viewer.Set(kChristmas1999);
  EXPECT_EQ(editor.Offset(), 0ns) << "nothing changes before Reload";
  editor.Reload();
  EXPECT_EQ(editor.Offset(), viewer.Offset());

  const DateTime newYear{2000, 1, 1, 0, 0, 5, 0, 6};
  // The second Set replaces the first correction instead of adding to it, and now the viewer is
  // the one that has to reload.
  editor.Set(newYear);
  viewer.Reload();
  EXPECT_EQ(viewer.Now().year, 2000);
  EXPECT_EQ(viewer.Offset(), editor.Offset());
}

TEST_F(SystemClockTest, UnreadableOrForeignFileMeansNoCorrection) {
  // The last text is a well-formed number, but that many seconds do not fit in 64-bit nanoseconds,
  // which end near 9.2 billion seconds.
  for (const std::string text : {"", "abc\n", "12x\n", "--5\n", "1e3\n", "99999999999\n"}) {
    fs::create_directories(state_);
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the clock reads it.
    std::ofstream(ClockFile()) << text;
    SystemClock clock(state_);
    EXPECT_EQ(clock.Offset(), 0ns) << text;
    clock.Set(kChristmas1999);  // a correction from before must not survive the Reload
    // Set has just saved a good correction over the bad text, so the bad text is written again.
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
    // With nothing saved, Reload finds no correction to read and must keep the one in memory.
    clock.Reload();
    EXPECT_EQ(clock.Now().year, 1999) << "the correction lasts for the run: '" << dir << "'";
    // A new clock on the same directory starts at zero, which shows that the correction lived only
    // in the first object.
    EXPECT_EQ(SystemClock(dir).Offset(), 0ns);
  }
}

TEST_F(SystemClockTest, ReadingsFollowTheClockAcrossMidnight) {
  SystemClock clock(state_);
  // Starts a tenth of a second before midnight, so the loop below sees both years without a long
  // wait.
  clock.Set(DateTime{1999, 12, 31, 23, 59, 59, 90, 5});
  // Readings within one second share its calendar; the next second brings the new day.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  DateTime now = clock.Now();
  // The deadline runs on the steady clock, which Set does not touch, and ends the loop even if the
  // year never changes; the check after it then fails.
  while (now.year == 1999 && std::chrono::steady_clock::now() < deadline) {
    EXPECT_EQ(WallSeconds(now), WallSeconds(DateTime{1999, 12, 31, 23, 59, 59}));
    now = clock.Now();
  }
  // The loop stops at the first reading of the new year, which is expected within its first
  // second.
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
  // In a TZ rule the sign is reversed: CET-1 is one hour ahead of UTC. The /3 moves the October
  // change to 3 o'clock from the default of 2.
  SystemClock clock(state_);
  for (const DateTime& wanted :
       {DateTime{2026, 7, 15, 12, 0, 0, 0, 3}, DateTime{2026, 1, 15, 12, 0, 0, 0, 4},
        DateTime{2026, 3, 29, 4, 0, 0, 0, 0}}) {
    // The offset from UTC must be that of the date set, not of today: two hours in July, one in
    // January. The March date is the day of the change itself, after the clocks have skipped from
    // 2 to 3.
    clock.Set(wanted);
    const DateTime now = clock.Now();
    EXPECT_GE(HundredthsBetween(wanted, now), 0) << wanted.month;
    // An error of one hour would be 360000 hundredths, far beyond this limit.
    EXPECT_LT(HundredthsBetween(wanted, now), 200) << wanted.month;
  }
}

TEST(ClockOffsetText, FormatsAndParsesBackExactly) {
  for (const auto offset : {0ns, -500ms - 0ns, 3600s + 250ms - 0ns, -1ns, 1ns,
                            std::chrono::nanoseconds(-851'000'000'123'456'789)}) {
    std::chrono::nanoseconds back{};
    // The awkward values are those between -1 and 0 seconds, whose whole part is zero and cannot
    // carry the sign, and the long one of about -27 years with all nine decimals in use.
    const std::string text = FormatClockOffset(offset);
    ASSERT_TRUE(ParseClockOffset(text, back)) << text;
    EXPECT_EQ(back, offset) << text;
  }
  // Nine decimals are written even when they are zeros, and the minus stands before a zero whole
  // part.
  EXPECT_EQ(FormatClockOffset(-500ms), "-0.500000000");
  EXPECT_EQ(FormatClockOffset(3600s + 250ms), "3600.250000000");
}

TEST(ClockOffsetText, ReadsDecimalSecondsOnly) {
  struct Case {
    std::string text;
    std::optional<std::chrono::nanoseconds> expected;
  };
  // Blanks before the number and a line end after it are accepted, and either side of the point
  // may be empty, but not both. Digits after the ninth decimal are cut off, not rounded:
  // 1.0000000019 gives 1000000001 ns.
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
    // No case expects -42, so a parser that reports success without storing a value is caught.
    std::chrono::nanoseconds got{-42};
    EXPECT_EQ(ParseClockOffset(c.text, got), c.expected.has_value()) << c.text;
    if (c.expected) {
      EXPECT_EQ(got, *c.expected) << c.text;
    }
  }
}

TEST(Calendar, GregorianLeapRule) {
  struct Case {
    int year;
    bool leap;
  };
  // 1900 and 2100 are divisible by 100 but not by 400 and have no leap day; 2000 is divisible by
  // 400 and has one.
  for (const Case c : {Case{1900, false}, Case{2000, true}, Case{2024, true}, Case{2023, false},
                       Case{2100, false}, Case{1996, true}}) {
    EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(DaysInMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
  }
}

TEST(Calendar, MonthLengths) {
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month) EXPECT_EQ(DaysInMonth(2023, month), lengths[month - 1]);
  // Month numbers outside 1-12 have zero days.
  EXPECT_EQ(DaysInMonth(2023, 0), 0);
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

TEST(Calendar, WeekdaysOfKnownDates) {
  struct Case {
    int year, month, day;
    std::string_view name;
  };
  // The dates include some before 1970 and some at the leap day of a century year, such as
  // 2000-02-29 and 1600-03-01.
  const std::vector<Case> cases = {
      {1970, 1, 1, "Thu"},   {2000, 1, 1, "Sat"}, {1999, 12, 25, "Sat"},
      {2026, 12, 24, "Thu"}, {1980, 1, 1, "Tue"}, {2000, 2, 29, "Tue"},
      {2099, 12, 31, "Thu"}, {1900, 1, 1, "Mon"}, {1600, 3, 1, "Wed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WeekdayName(WeekdayOf(c.year, c.month, c.day)), c.name)
        << c.year << "-" << c.month << "-" << c.day;
  }
  EXPECT_EQ(WeekdayName(0), "Sun");
  // Weekdays run from 0 to 6, so 7 already gets the placeholder name.
  EXPECT_EQ(WeekdayName(7), "???");
}

// Counts the alarms that interrupt a sleep.
volatile sig_atomic_t alarms = 0;
// A signal handler may do very little; writing a volatile sig_atomic_t is allowed. The sum is
// spelled out because C++20 deprecates ++ on volatile variables.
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
  // it_interval stays zero, so the alarm comes once, after 10 ms and thus well inside the sleep of
  // 80 ms.
  timer.it_value.tv_usec = 10'000;
  // Cleared before the timer is armed, so the alarm cannot be lost from the count.
  alarms = 0;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

  SystemClock clock("");
  const auto start = std::chrono::steady_clock::now();
  clock.Sleep(80ms);
  const auto slept = std::chrono::steady_clock::now() - start;
  // Puts the former handler back before the results are checked, so later tests do not inherit
  // this one.
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(alarms, 1);
  // A sleep that gave up at the signal would have lasted only about 10 ms.
  EXPECT_GE(slept, 80ms);
}

TEST(SystemTimeText, NeverShowsHour24) {
  struct Case {
    DateTime now;
    std::string expected;
  };
  // From 50 hundredths on the time shows the next second: 23:59:58.50 gives 23:59:59, and
  // 22:59:59.50 carries into the hour. In the last second of the day it stays at 23:59:59, where
  // rounding up would give 24:00:00.
  const std::vector<Case> cases = {
      {{1999, 12, 31, 23, 59, 59, 50, 5}, "23:59:59"},
      {{1999, 12, 31, 23, 59, 59, 99, 5}, "23:59:59"},
      {{1999, 12, 31, 23, 59, 58, 50, 5}, "23:59:59"},
      {{1999, 12, 31, 22, 59, 59, 50, 5}, "23:00:00"},
      {{1999, 12, 31, 10, 15, 59, 49, 5}, "10:15:59"},
  };
  for (const Case& c : cases) {
    HeadlessRig rig;
    rig.clock.now = c.now;
    EXPECT_EQ(rig.console.SystemTimeText(), c.expected)
        << c.now.hour << ":" << c.now.minute << ":" << c.now.second << "." << c.now.hundredths;
  }
}

// Started again by WorksUnderFaketime, this program only checks where its
// clock stands and exits before any test runs: 0 when it is as expected.
[[maybe_unused]] const bool kFaketimeChild = [] {
  // Runs while the program's globals are initialised, before main. Without both variables this is
  // an ordinary run and the tests follow.
  const char* expected = std::getenv("QD_FAKETIME_CHILD");
  const char* state = std::getenv("QD_FAKETIME_STATE");
  if (expected == nullptr || state == nullptr) return false;
  const DateTime now = SystemClock(state).Now();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute);
  // Text is compared to the minute, so the seconds the child needs to start do not matter. Weekday
  // 6 is the Saturday of 1999-12-25.
  const bool ok = std::string(text) == expected && now.weekday == 6;
  if (!ok) std::fprintf(stderr, "faked clock shows %s, weekday %d\n", text, now.weekday);
  // _exit ends the process at once, without running destructors or exit handlers; the message
  // above is not lost, because stderr is unbuffered.
  _exit(ok ? 0 : 1);
}();

TEST_F(SystemClockTest, WorksUnderFaketime) {
  const std::string library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (!fs::exists(library)) GTEST_SKIP() << "libfaketime is not installed";

  // The correction is kept relative to the faked clock: 1 hour ahead of it.
  fs::create_directories(state_);
  // One hour on top of the faked 10:00 makes the 11:00 that the child is told to expect.
  std::ofstream(ClockFile()) << "3600.000000000\n";

  // Run this test program again under libfaketime, for the child test only.
  std::vector<std::string> env;
  // The copy includes the fixture's TZ, so parent and child agree on local time.
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("LD_PRELOAD=" + library);
  // The @ makes the faked clock start at this time and run on instead of standing still.
  env.push_back("FAKETIME=@1999-12-25 10:00:00");
  // AddressSanitizer would otherwise refuse to start with another library preloaded ahead of it;
  // builds without it ignore the variable.
  env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
  env.push_back("QD_FAKETIME_CHILD=1999-12-25 11:00");
  env.push_back("QD_FAKETIME_STATE=" + state_);
  std::vector<char*> envp;
  // The pointers lead into the strings of `env`, so they are taken only after the last push_back,
  // which could have moved the strings.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The link names the running program itself, whatever path or working directory it was started
  // with.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  char* argv[] = {self.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, and 0 for success.
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status means something only if the child ended normally and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's clock was not 1999-12-25 11:00";
}

}  // namespace
}  // namespace qd
