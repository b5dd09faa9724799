// qdical sync where a guess would lose or double what someone typed: a
// dates file or a record that is missing or cannot be read, a side emptied
// at once, several folders, other time zones, an import before the first
// sync, an item rewritten without a change, a shorter window, and output
// that cannot be written. Each runs on real files; both sides are read back
// independently of the sync, the folder through python3-icalendar where it
// is installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>

#include "os/system_clock.h"
#include "support/child_process.h"
#include "sync_fixture.h"

namespace qd {
namespace {

namespace fs = std::filesystem;

using test::Calendar;
using test::ClockAt;
using test::EventItem;
using test::IcalDate;
using test::IcalRun;
using test::ReadFile;
using test::RunIcal;
using test::Snapshot;
using test::SyncScratch;
using test::WriteText;

const CalendarDate kToday{2026, 12, 20};

// The zone a phone in Germany writes into each timed item.
const std::string kBerlinZone =
    "BEGIN:VTIMEZONE\nTZID:Europe/Berlin\nBEGIN:STANDARD\nDTSTART:19701025T030000\n"
    "TZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n"
    "END:STANDARD\nBEGIN:DAYLIGHT\nDTSTART:19700329T020000\nTZOFFSETFROM:+0100\n"
    "TZOFFSETTO:+0200\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\nEND:VTIMEZONE\n";

// "yyyymmddThhmm00" of `date` at `hour`:`minute`.
std::string IcalTime(const CalendarDate& date, int hour, int minute) {
  char text[16];
  std::snprintf(text, sizeof text, "T%02d%02d00", hour, minute);
  return IcalDate(date) + text;
}

// A timed event as a phone writes it: at `hour`:`minute` in Europe/Berlin
// with that zone's VTIMEZONE, half an hour long (ending by midnight, so on
// one day), with an alarm a quarter of an hour before; with `rule` a
// series; `extra` lines go into the event.
std::string BerlinItem(const std::string& uid, const CalendarDate& date, int hour, int minute,
                       const std::string& summary, const std::string& rule = "",
                       const std::string& extra = "") {
  std::string body =
      kBerlinZone + "BEGIN:VEVENT\nUID:" + uid +
      "\nDTSTAMP:20261201T090000Z\nDTSTART;TZID=Europe/Berlin:" + IcalTime(date, hour, minute) +
      "\nDTEND;TZID=Europe/Berlin:" +
      (minute < 30 ? IcalTime(date, hour, minute + 30)
       : hour < 23 ? IcalTime(date, hour + 1, minute - 30)
                   : IcalTime(DaysAfter(date, 1), 0, minute - 30)) +
      "\nSUMMARY:" + summary + "\n";
  if (!rule.empty()) body += "RRULE:" + rule + "\n";
  body += extra + "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:" + summary +
          "\nTRIGGER:-PT15M\nEND:VALARM\nEND:VEVENT\n";
  return Calendar(body);
}

// An all-day event as a phone writes it, with an alarm the evening before.
std::string PhoneItem(const std::string& uid, const CalendarDate& date, const std::string& summary,
                      const std::string& rule = "", const std::string& extra = "") {
  return EventItem(uid, date, summary, rule,
                   extra + "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:" + summary +
                       "\nTRIGGER:-PT6H\nEND:VALARM\n");
}

// "MM-DD-YYYY|NAME|MESSAGE" of `record`, as the independent reader prints one.
std::string Line(const Reminder& record) {
  return record.dateText + "|" + record.name + "|" + record.message;
}

std::optional<CalendarDate> DateOfLine(const std::string& line) {
  return ReadDateText(line.substr(0, line.find('|')));
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The records of dates.qd dated `from` or later, read from its bytes as a
// text editor shows them (CR LF lines, three to a record, up to END), sorted.
std::vector<std::string> FileLines(const CalendarDate& from) {
  const std::string bytes = ReadFile("dates.qd");
  std::vector<std::string> lines;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  std::vector<std::string> records;
  for (size_t k = 0; k + 2 < lines.size() && lines[k] != "END"; k += 3) {
    const std::string line = lines[k] + "|" + lines[k + 1] + "|" + lines[k + 2];
    if (DateOfLine(line) >= from) records.push_back(line);
  }
  return Sorted(records);
}

// The dates of dates.qd's records in file order, each with its message:
// "MM-DD-YYYY MESSAGE", to see that a change was made in place.
std::vector<std::string> FileOrder() {
  std::vector<std::string> order;
  for (const Reminder& record : test::LoadDates()) {
    order.push_back(record.dateText + " " + record.message);
  }
  return order;
}

bool HaveIndependentReader() {
  static const bool have = test::Shell(std::string(test::kDebianPython) +
                                       " -c 'import icalendar, recurring_ical_events' "
                                       "2>/dev/null") == 0;
  return have;
}

// `text` quoted for the shell.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

// The item files of `folder` (*.ics files directly in it), by name.
std::vector<std::string> ItemsOf(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".ics") && name[0] != '.' && entry.is_regular_file()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A scratch folder with dates.qd and cal/ (SyncScratch) on a clock at noon
// of `today`, and a place of its own for the files the folder is read from.
class Scene {
 public:
  Scene() : clock(ClockAt(kToday.year, kToday.month, kToday.day)), reading_("/tmp/qd-read") {}

  fs::path path() const { return scratch.path(); }
  fs::path cal() const { return scratch.cal(); }
  fs::path stateFolder() const { return scratch.stateFolder(); }
  CalendarDate today() const { return {clock.now.year, clock.now.month, clock.now.day}; }
  void SetToday(const CalendarDate& date) { clock = ClockAt(date.year, date.month, date.day); }

  IcalRun Sync(std::vector<std::string> options = {}) { return SyncScratch::Sync(clock, options); }
  IcalRun Run(const std::vector<std::string>& arguments) { return RunIcal(arguments, clock); }

  // The records that the items of `folder` give from today on (a series'
  // over `days`), sorted: as python3-icalendar reads them in the zone TZ
  // names, or by the import's rules where it is not installed.
  std::vector<std::string> FolderLines(const fs::path& folder, int days = 365) {
    std::vector<std::string> lines;
    const std::vector<std::string> names = ItemsOf(folder);
    if (names.empty()) return lines;
    if (HaveIndependentReader()) {
      // The items one after the other in one file: the reader takes each calendar alone.
      std::string all;
      for (const std::string& name : names) all += ReadFile(folder / name);
      const fs::path input = reading_.path() / "items.ics";
      WriteText(input, all);
      char from[16];
      std::snprintf(from, sizeof from, "%04d-%02d-%02d", today().year, today().month, today().day);
      std::string out;
      const std::string command = std::string(test::kDebianPython) + " " +
                                  QD_SOURCE_DIR "/tests/qdical/independent_reader.py " +
                                  Quoted(input.string()) + " " + from + " " + std::to_string(days);
      EXPECT_EQ(test::Shell(command, &out), 0) << command;
      for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
      }
    } else {
      for (const std::string& name : names) {
        try {
          const CalendarRecords read =
              ReadCalendarRecords(ReadFile(folder / name), ImportWindow(today(), days));
          for (const Reminder& record : read.records) lines.push_back(Line(record));
        } catch (const CalendarError&) {
        }
      }
    }
    std::erase_if(lines, [&](const std::string& line) { return DateOfLine(line) < today(); });
    return Sorted(lines);
  }

  // What each side holds from today on must be `expected` on both.
  void ExpectBothSides(const std::vector<std::string>& expected, int days = 365) {
    EXPECT_EQ(FileLines(today()), Sorted(expected)) << "dates.qd";
    EXPECT_EQ(FolderLines(cal(), days), Sorted(expected)) << "the folder";
  }

  // The record of the sync of dates.qd with `folder`.
  fs::path RecordOf(const std::string& folder) const {
    for (const auto& entry : fs::directory_iterator(stateFolder())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("sync-" + folder + "-") && name.ends_with(".record")) {
        return entry.path();
      }
    }
    ADD_FAILURE() << "no record of the sync with " << folder;
    return {};
  }

  SyncScratch scratch;
  HeadlessClock clock;

 private:
  test::ScratchDirectory reading_;
};

// A run that stops before it changes anything: status 1, nothing on
// standard output, one line on standard error that holds each of `texts`.
void ExpectRefused(const IcalRun& run, const std::vector<std::string>& texts) {
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("qdical: ")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  for (const std::string& text : texts) {
    EXPECT_NE(run.err.find(text), std::string::npos) << "[" << text << "] in " << run.err;
  }
}

// A run of one summary line for each of `lines` folders, each saying that
// nothing changed.
void ExpectNothingChanged(const IcalRun& run, size_t lines = 1) {
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(static_cast<size_t>(std::count(run.out.begin(), run.out.end(), '\n')), lines)
      << run.out;
  for (size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1) {
    const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
    EXPECT_NE(line.find("nothing changed;"), std::string::npos) << line;
  }
}

// The part of a summary line before "; left alone".
std::string Counts(const IcalRun& run) {
  return run.out.substr(0, run.out.find("; left alone"));
}

const Reminder kTea{"12-24-2026", "Ann", "Tea"};
const Reminder kParty{"12-31-2026", "Ann", "Party"};

// ---------------------------------------------------------------------------------------------
// A missing dates file.

TEST(SyncSafety, AMissingDatesFileWhereASyncKnewItIsRefusedAndNothingIsWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> earlier;  // the folders synced before
    std::function<void()> loseIt;
  };
  const std::vector<Case> cases = {
      {"a record of this folder's sync", {"cal"}, [] { fs::remove("dates.qd"); }},
      {"only a record of another folder's sync", {"work"}, [] { fs::remove("dates.qd"); }},
      {"a link to a file that went",
       {"cal"},
       [] {
         fs::rename("dates.qd", "elsewhere.qd");
         fs::create_symlink("elsewhere.qd", "dates.qd");
         fs::remove("elsewhere.qd");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    fs::create_directories("work");
    test::SaveDates({kTea});
    WriteText(scene.cal() / "gym.ics", PhoneItem("gym", {2026, 12, 21}, "Bob - Gym"));
    WriteText(scene.path() / "work" / "standup.ics", PhoneItem("s", {2026, 12, 22}, "Standup"));
    for (const std::string& folder : c.earlier) {
      const IcalRun earlier = scene.Run({"sync", folder});
      ASSERT_EQ(earlier.status, 0) << earlier.err;
    }
    c.loseIt();
    const auto before = test::DataSnapshot(scene.path());
    const IcalRun run = scene.Sync();
    ExpectRefused(run, {"dates.qd", "nothing was changed"});
    // Not the folder, not the file's folder, not the record.
    EXPECT_EQ(test::DataSnapshot(scene.path()), before);
  }
}

// dates.qd a link into another folder, synced through it: the file it
// pointed to gone is a missing dates file as well, not a new one.
TEST(SyncSafety, ALinkedDatesFileWhoseFileWentIsMissingToo) {
  Scene scene;
  fs::create_directories("elsewhere");
  fs::create_symlink("elsewhere/dates.qd", "dates.qd");
  test::SaveDates({kTea});
  WriteText(scene.cal() / "gym.ics", PhoneItem("gym", {2026, 12, 21}, "Bob - Gym"));
  const IcalRun first = scene.Sync();
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_TRUE(fs::is_symlink("dates.qd"));
  fs::remove("elsewhere/dates.qd");
  const auto before = Snapshot(scene.path());
  ExpectRefused(scene.Sync(), {"dates.qd", "nothing was changed"});
  EXPECT_EQ(Snapshot(scene.path()), before);
}

TEST(SyncSafety, WithoutARecordAMissingDatesFileIsAnEmptyOne) {
  Scene scene;
  WriteText(scene.cal() / "gym.ics", PhoneItem("gym", {2026, 12, 21}, "Bob - Gym"));
  WriteText(scene.cal() / "walk.ics",
            PhoneItem("walk", {2026, 12, 20}, "Walk", "FREQ=DAILY;COUNT=3"));
  const IcalRun first = scene.Sync();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(Counts(first),
            "file: added 4, removed 0, changed 0; folder: added 0, removed 0, changed 0");
  scene.ExpectBothSides(
      {"12-21-2026|Bob|Gym", "12-20-2026||Walk", "12-21-2026||Walk", "12-22-2026||Walk"});
  const IcalRun second = scene.Sync();
  EXPECT_TRUE(second.out.starts_with("nothing changed;")) << second.out;
}

// ---------------------------------------------------------------------------------------------
// A record of an earlier sync that is there and cannot be read.

// Makes every file below `folder`, and `folder`, the other user's.
void GiveToOtherUser(const fs::path& folder) {
  if (geteuid() != 0) return;
  ASSERT_EQ(lchown(folder.c_str(), test::kNobody, test::kNobody), 0);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    ASSERT_EQ(lchown(entry.path().c_str(), test::kNobody, test::kNobody), 0) << entry.path();
  }
}

// Runs qdical with `arguments` on `clock` in a child process as a user other
// than root (the test's own user when that is not root).
IcalRun RunAsOtherUser(const std::vector<std::string>& arguments, Clock& clock) {
  int result[2];
  if (pipe(result) != 0) return {};
  const int child = test::AsNobody([&] {
    close(result[0]);
    const IcalRun run = RunIcal(arguments, clock);
    const std::string bytes = std::to_string(run.status) + '\0' + run.out + '\0' + run.err;
    _exit(write(result[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())
              ? 0
              : test::kChildSetupFailed);
  });
  close(result[1]);
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(result[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  close(result[0]);
  EXPECT_EQ(child, 0) << "the run as another user";
  IcalRun run;
  const size_t out = bytes.find('\0');
  const size_t err = bytes.find('\0', out + 1);
  if (err == std::string::npos) return run;
  run.status = std::stoi(bytes.substr(0, out));
  run.out = bytes.substr(out + 1, err - out - 1);
  run.err = bytes.substr(err + 1);
  return run;
}

// Damages the file `path` a little: the letter just after the first `after` in it changes case.
void Damage(const fs::path& path, const std::string& after) {
  std::string text = ReadFile(path);
  const size_t at = text.find(after);
  ASSERT_NE(at, std::string::npos) << after << " in " << text;
  text[at + 1] ^= 0x20;
  WriteText(path, text);
}

// Syncs dates.qd with cal and with work, then changes both sides of cal.
void ChangeBothSidesAfterTwoSyncs(Scene& scene) {
  test::SaveDates({kTea, kParty});
  WriteText(scene.cal() / "gym.ics", PhoneItem("gym", {2026, 12, 21}, "Bob - Gym"));
  WriteText(scene.cal() / "choir.ics",
            PhoneItem("choir", {2026, 12, 22}, "Choir", "FREQ=WEEKLY;COUNT=3"));
  fs::create_directories("work");
  WriteText(scene.path() / "work" / "standup.ics", PhoneItem("s", {2026, 12, 28}, "Standup"));
  EXPECT_EQ(scene.Sync().status, 0);
  EXPECT_EQ(scene.Run({"sync", "work"}).status, 0);
  // Each side changed since: with the record, Tea's item would go and so
  // would the Gym record; without it both would come back.
  test::SaveDates({kParty,
                   {"12-21-2026", "Bob", "Gym"},
                   {"12-22-2026", "", "Choir"},
                   {"12-29-2026", "", "Choir"},
                   {"01-05-2027", "", "Choir"},
                   {"12-26-2026", "", "Typed since"},
                   {"12-28-2026", "", "Standup"}});
  fs::remove(scene.cal() / "gym.ics");
  WriteText(scene.cal() / "new.ics", PhoneItem("new", {2026, 12, 23}, "New on the phone"));
}

TEST(SyncSafety, ARecordThatCannotBeReadIsNeverTakenForNone) {
  struct Case {
    const char* what;
    // Spoils the record `record` of the sync with cal; `scene` for the rest.
    std::function<void(const fs::path& record, Scene& scene)> spoil;
    std::string reason;
    bool asOtherUser = false;
  };
  const std::vector<Case> cases = {
      {"a symbolic link to a good copy",
       [](const fs::path& record, Scene& scene) {
         fs::copy_file(record, scene.path() / "copy.record");
         fs::remove(record);
         fs::create_symlink(scene.path() / "copy.record", record);
       },
       "it is a symbolic link"},
      {"one damaged in a pair", [](const fs::path& record, Scene&) { Damage(record, "\npair\t"); },
       "is damaged"},
      {"one damaged in the path of its dates file",
       [](const fs::path& record, Scene&) { Damage(record, "/dates.qd\n"); }, "is damaged"},
      {"one cut short",
       [](const fs::path& record, Scene&) {
         const std::string text = ReadFile(record);
         WriteText(record, text.substr(0, text.size() - 10));
       },
       "is damaged"},
      {"one larger than 64 MiB (a sparse file)",
       [](const fs::path& record, Scene&) {
         ASSERT_EQ(truncate(record.c_str(), (64 << 20) + 1), 0);
       },
       "it is larger than a record can be"},
      {"a folder in its place",
       [](const fs::path& record, Scene&) {
         fs::remove(record);
         fs::create_directory(record);
       },
       "it is not a regular file"},
      {"a FIFO in its place",
       [](const fs::path& record, Scene&) {
         fs::remove(record);
         ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
       },
       "it is not a regular file"},
      // Its pairs are no new records here: taken for none, work's reminder would go into cal.
      {"the record of another folder's sync, damaged in a pair",
       [](const fs::path&, Scene& scene) { Damage(scene.RecordOf("work"), "\npair\t"); },
       "is damaged, and may be one of this dates file's"},
      // Last: a user that reads it anyway ends the test here.
      {"one that this user may not read",
       [](const fs::path& record, Scene& scene) {
         GiveToOtherUser(scene.path());
         ASSERT_EQ(chmod(record.c_str(), 0), 0);
       },
       "Permission denied", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    ChangeBothSidesAfterTwoSyncs(scene);
    const fs::path record = scene.RecordOf("cal");
    c.spoil(record, scene);
    if (c.asOtherUser && geteuid() != 0 && access(record.c_str(), R_OK) == 0) {
      GTEST_SKIP() << "this user reads a file of mode 000 (a capability)";
    }
    const auto before = Snapshot(scene.path());
    const IcalRun run = c.asOtherUser ? RunAsOtherUser({"sync", "cal"}, scene.clock) : scene.Sync();
    ExpectRefused(run, {"record of", c.reason, "nothing was changed"});
    EXPECT_EQ(Snapshot(scene.path()), before);
  }
}

// A record whose header names another dates file belongs to that file: one
// damaged just there is still a damaged record, or its pairs (work's
// reminder) would be taken for new ones and copied into cal.
TEST(SyncSafety, AnotherFoldersRecordDamagedInItsDatesPathIsStillDamaged) {
  Scene scene;
  ChangeBothSidesAfterTwoSyncs(scene);
  Damage(scene.RecordOf("work"), "/dates.qd\n");
  const auto before = Snapshot(scene.path());
  ExpectRefused(scene.Sync(), {"record of", "is damaged", "nothing was changed"});
  EXPECT_EQ(Snapshot(scene.path()), before);
  for (const std::string& name : ItemsOf(scene.cal())) {
    EXPECT_EQ(ReadFile(scene.cal() / name).find("Standup"), std::string::npos)
        << "work's reminder copied into cal as " << name;
  }
}

// ---------------------------------------------------------------------------------------------
// The guard on removing most of a side at once.

// 12 events and a weekly series of 6 made on the phone: 18 records once synced.
std::vector<std::string> EighteenPhoneEvents(const fs::path& cal) {
  std::vector<std::string> lines;
  for (int k = 0; k < 12; ++k) {
    const CalendarDate day = DaysAfter(kToday, 1 + k);
    const std::string name = "Event " + std::to_string(k);
    WriteText(cal / ("e" + std::to_string(k) + ".ics"),
              PhoneItem("e" + std::to_string(k), day, name));
    lines.push_back(DateText(day) + "||" + name);
  }
  WriteText(cal / "choir.ics", PhoneItem("choir", {2026, 12, 22}, "Choir", "FREQ=WEEKLY;COUNT=6"));
  for (CalendarDate day{2026, 12, 22}; lines.size() < 18; day = DaysAfter(day, 7)) {
    lines.push_back(DateText(day) + "||Choir");
  }
  return lines;
}

TEST(SyncSafety, ASideEmptiedAtOnceIsRefusedUnlessForced) {
  const Reminder typed{"12-27-2026", "Ann", "Typed after the first run"};
  struct Case {
    const char* what;
    std::function<void(const fs::path& cal)> empty;
    std::string from;                // the side it would remove from
    std::string shown;               // how the dry run shows a removal
    std::vector<std::string> after;  // both sides once forced
  };
  const std::vector<Case> cases = {
      // qddates' first run, answered Y and Y, leaves an empty table.
      {"dates.qd saved empty",
       [](const fs::path&) { test::SaveDates({}); },
       "from the folder cal",
       "folder: ",
       {}},
      {"dates.qd saved empty, then one reminder typed",
       [&](const fs::path&) { test::SaveDates({typed}); },
       "from the folder cal",
       "folder: ",
       {Line(typed)}},
      {"every item removed on the phone",
       [](const fs::path& cal) {
         for (const std::string& name : ItemsOf(cal)) fs::remove(cal / name);
       },
       "from dates.qd",
       "file: remove ",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    const std::vector<std::string> paired = EighteenPhoneEvents(scene.cal());
    ASSERT_EQ(scene.Sync().status, 0);
    scene.ExpectBothSides(paired);
    c.empty(scene.cal());
    const auto before = Snapshot(scene.path());

    const IcalRun refused = scene.Sync();
    ExpectRefused(refused, {"would remove 18 of the 18 events paired with dates.qd " + c.from,
                            "--force-delete", "nothing was changed"});
    EXPECT_EQ(Snapshot(scene.path()), before);
    // Refused the same way when it is only a dry run.
    ExpectRefused(scene.Sync({"--dry-run"}), {"--force-delete", "nothing was changed"});

    const IcalRun dry = scene.Sync({"--dry-run", "--force-delete"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    std::vector<std::string> shown;
    for (size_t at = 0; at < dry.out.size();) {
      const size_t end = dry.out.find('\n', at);
      shown.push_back(dry.out.substr(at, end - at));
      at = end + 1;
    }
    // 18 removals (the typed reminder's "folder: add" aside).
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [&](const std::string& line) {
                              return line.starts_with(c.shown) && !line.starts_with("folder: add ");
                            }),
              18)
        << dry.out;
    EXPECT_TRUE(shown.back().starts_with("dry run, nothing changed;")) << dry.out;
    EXPECT_EQ(Snapshot(scene.path()), before);

    const IcalRun forced = scene.Sync({"--force-delete"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err, "");
    scene.ExpectBothSides(c.after);
    const IcalRun next = scene.Sync();
    EXPECT_TRUE(next.out.starts_with("nothing changed;")) << next.out;
  }
}

TEST(SyncSafety, AHandfulOfRemovalsGoesThroughAndMostOfASideDoesNot) {
  struct Case {
    int pairs;
    int removed;
    bool refused;
  };
  const std::vector<Case> cases = {{6, 5, false}, {6, 6, true}, {18, 9, false}, {18, 10, true}};
  for (const Case& c : cases) {
    for (const bool onPhone : {false, true}) {
      SCOPED_TRACE(std::to_string(c.removed) + " of " + std::to_string(c.pairs) +
                   (onPhone ? " removed on the phone" : " removed from dates.qd"));
      Scene scene;
      std::vector<Reminder> records;
      for (int k = 0; k < c.pairs; ++k) {
        records.push_back({DateText(DaysAfter(kToday, 1 + k)), "", "Day " + std::to_string(k)});
      }
      test::SaveDates(records);
      ASSERT_EQ(scene.Sync().status, 0);
      const std::vector<std::string> items = ItemsOf(scene.cal());
      ASSERT_EQ(items.size(), static_cast<size_t>(c.pairs));
      std::vector<std::string> left;
      if (onPhone) {
        for (int k = 0; k < c.removed; ++k) fs::remove(scene.cal() / items[k]);
        for (int k = c.removed; k < c.pairs; ++k) {
          for (const Reminder& record : scene.scratch.ItemRecords(items[k], kToday, 365)) {
            left.push_back(Line(record));
          }
        }
      } else {
        test::SaveDates({records.begin() + c.removed, records.end()});
        for (int k = c.removed; k < c.pairs; ++k) left.push_back(Line(records[k]));
      }
      const auto before = Snapshot(scene.path());
      const IcalRun run = scene.Sync();
      if (c.refused) {
        ExpectRefused(run, {"would remove " + std::to_string(c.removed) + " of the " +
                                std::to_string(c.pairs) + " events",
                            "--force-delete"});
        EXPECT_EQ(Snapshot(scene.path()), before);
        continue;
      }
      EXPECT_EQ(run.status, 0) << run.err;
      scene.ExpectBothSides(left);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Two folders.

TEST(SyncSafety, TwoFoldersKeepTheirOwnEventsInOneRunOrInTwo) {
  for (const bool oneRun : {true, false}) {
    SCOPED_TRACE(oneRun ? "qdical sync cal work" : "qdical sync cal && qdical sync work");
    Scene scene;
    const fs::path work = scene.path() / "work";
    fs::create_directories(work);
    const auto syncBoth = [&] {
      if (oneRun) return scene.Run({"sync", "cal", "work"});
      IcalRun cal = scene.Run({"sync", "cal"});
      if (cal.status != 0) return cal;
      const IcalRun second = scene.Run({"sync", "work"});
      cal.status = second.status;
      cal.out += second.out;
      cal.err += second.err;
      return cal;
    };
    // The same lunch in both calendars, as two people would enter it.
    WriteText(scene.cal() / "gym.ics", PhoneItem("gym", {2026, 12, 21}, "Bob - Gym"));
    WriteText(scene.cal() / "lunch.ics", PhoneItem("lunch-home", {2026, 12, 23}, "Lunch"));
    WriteText(work / "standup.ics",
              PhoneItem("standup", {2026, 12, 21}, "Standup", "FREQ=WEEKLY;COUNT=2"));
    WriteText(work / "lunch.ics", PhoneItem("lunch-work", {2026, 12, 23}, "Lunch"));
    test::SaveDates({kTea});
    const auto calItems = [&] { return ItemsOf(scene.cal()); };
    const auto workBefore = Snapshot(work);

    const IcalRun first = syncBoth();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // Each folder's events come in once; the typed reminder goes into cal only.
    const std::vector<std::string> calLines = {Line(kTea), "12-21-2026|Bob|Gym",
                                               "12-23-2026||Lunch"};
    const std::vector<std::string> workLines = {"12-21-2026||Standup", "12-28-2026||Standup",
                                                "12-23-2026||Lunch"};
    std::vector<std::string> all = calLines;
    all.insert(all.end(), workLines.begin(), workLines.end());
    EXPECT_EQ(FileLines(kToday), Sorted(all));
    EXPECT_EQ(scene.FolderLines(scene.cal()), Sorted(calLines));
    EXPECT_EQ(Snapshot(work), workBefore) << "nothing of cal or of dates.qd went into work";

    // Again: nothing of either folder is copied into the other.
    ExpectNothingChanged(syncBoth(), 2);
    EXPECT_EQ(FileLines(kToday), Sorted(all));
    EXPECT_EQ(Snapshot(work), workBefore);

    // The lunch deleted on the phone in work: work's reminder goes, cal's stays.
    const std::vector<std::string> calNames = calItems();
    fs::remove(work / "lunch.ics");
    const IcalRun removal = syncBoth();
    EXPECT_EQ(removal.status, 0) << removal.err;
    std::vector<std::string> left = calLines;
    left.insert(left.end(), workLines.begin(), workLines.end() - 1);
    EXPECT_EQ(FileLines(kToday), Sorted(left));
    EXPECT_EQ(calItems(), calNames);
    EXPECT_EQ(scene.FolderLines(scene.cal()), Sorted(calLines));
    EXPECT_EQ(scene.FolderLines(work), Sorted({workLines.begin(), workLines.end() - 1}));
    ExpectNothingChanged(syncBoth(), 2);
    EXPECT_EQ(FileLines(kToday), Sorted(left));
  }
}

// The folder renamed (vdirsyncer's storage moved): its new name has no
// record yet, and the record of the old name still pairs each event. Nothing
// may be doubled on either side.
TEST(SyncSafety, AFolderRenamedDoublesNothing) {
  Scene scene;
  test::SaveDates({kTea});
  WriteText(scene.cal() / "gym.ics", PhoneItem("gym", {2026, 12, 21}, "Bob - Gym"));
  ASSERT_EQ(scene.Sync().status, 0);
  fs::rename(scene.cal(), scene.path() / "reminders");
  const IcalRun run = scene.Run({"sync", "reminders"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FileLines(kToday), Sorted({Line(kTea), "12-21-2026|Bob|Gym"}));
  EXPECT_EQ(scene.FolderLines(scene.path() / "reminders"),
            Sorted({Line(kTea), "12-21-2026|Bob|Gym"}));
}

TEST(SyncSafety, AFolderNamedTwiceIsRefused) {
  Scene scene;
  fs::create_directories("work");
  fs::create_symlink("cal", "link");
  test::SaveDates({kTea});
  WriteText(scene.cal() / "gym.ics", PhoneItem("gym", {2026, 12, 21}, "Bob - Gym"));
  const std::vector<std::vector<std::string>> lines = {
      {"sync", "cal", "cal"},
      {"sync", "cal", "./cal/"},
      {"sync", "cal", "work", "link"},
      {"sync", "--dry-run", scene.cal().string(), "cal"},
  };
  const auto before = Snapshot(scene.path());
  for (const std::vector<std::string>& arguments : lines) {
    SCOPED_TRACE(arguments[2] + " " + arguments.back());
    ExpectRefused(scene.Run(arguments), {"is named twice", "nothing was changed"});
    EXPECT_EQ(Snapshot(scene.path()), before);
  }
}

// ---------------------------------------------------------------------------------------------
// Time zones.

TEST(SyncSafety, ATimedEventFollowsTheZoneInPlaceAlsoWhenTheRecordWasLost) {
  for (const bool recordLost : {false, true}) {
    SCOPED_TRACE(recordLost ? "the state folder removed in between" : "the record kept");
    Scene scene;
    test::SaveDates({kTea, {"12-22-2026", "", "18:00 Concert"}, kParty});
    WriteText(scene.cal() / "concert.ics", BerlinItem("concert", {2026, 12, 22}, 18, 0, "Concert"));
    WriteText(scene.cal() / "gym.ics", PhoneItem("gym", {2026, 12, 21}, "Bob - Gym"));
    {
      test::ScopedEnv berlin("TZ", std::string("Europe/Berlin"));
      const IcalRun home = scene.Sync();
      ASSERT_EQ(home.status, 0) << home.err;
      // Paired with the reminder typed the same: nothing doubled.
      EXPECT_EQ(Counts(home),
                "file: added 1, removed 0, changed 0; folder: added 2, removed 0, changed 0");
      scene.ExpectBothSides(
          {Line(kTea), "12-22-2026||18:00 Concert", Line(kParty), "12-21-2026|Bob|Gym"});
    }
    if (recordLost) fs::remove_all(scene.stateFolder());
    const auto items = Snapshot(scene.cal());
    test::ScopedEnv newYork("TZ", std::string("America/New_York"));
    const IcalRun away = scene.Sync();
    EXPECT_EQ(away.status, 0) << away.err;
    // 18:00 in Berlin is 12:00 in New York: the reminder changes where it is.
    EXPECT_EQ(Counts(away),
              "file: added 0, removed 0, changed 1; folder: added 0, removed 0, changed 0");
    EXPECT_EQ(FileOrder(), (std::vector<std::string>{"12-24-2026 Tea", "12-22-2026 12:00 Concert",
                                                     "12-31-2026 Party", "12-21-2026 Gym"}));
    EXPECT_EQ(Snapshot(scene.cal()), items) << "no item made or changed";
    scene.ExpectBothSides(
        {Line(kTea), "12-22-2026||12:00 Concert", Line(kParty), "12-21-2026|Bob|Gym"});
    const IcalRun again = scene.Sync();
    EXPECT_TRUE(again.out.starts_with("nothing changed;")) << again.out;
  }
}

// Between two syncs in one zone a reminder is typed with a time of day and
// the phone gets an event of the same text at another time that day. The
// record knows neither, so neither is the other shown in another zone: both
// stay, each copied to the other side.
TEST(SyncSafety, AReminderTypedWithATimeOfDayIsNoOtherZonesCopyOfANewEvent) {
  Scene scene;
  test::SaveDates({kTea});
  ASSERT_EQ(scene.Sync().status, 0);
  const Reminder typed{"12-22-2026", "", "10:00 Dentist"};
  test::SaveDates({kTea, typed});
  WriteText(scene.cal() / "dentist.ics",
            Calendar("BEGIN:VEVENT\nUID:dentist\nDTSTAMP:20261220T090000Z\n"
                     "DTSTART:20261222T120000Z\nSUMMARY:Dentist\nEND:VEVENT\n"));
  const IcalRun run = scene.Sync();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Counts(run),
            "file: added 1, removed 0, changed 0; folder: added 1, removed 0, changed 0");
  scene.ExpectBothSides({Line(kTea), Line(typed), "12-22-2026||12:00 Dentist"});
}

TEST(SyncSafety, ADayAheadOrBehindAndBackHomeLosesNothingAndMakesNothingAgain) {
  struct Case {
    const char* zone;
    CalendarDate todayThere;  // at noon in Berlin on 20 December
    // The phone's Call (23:30 in Berlin on the 20th), Dinner (19:00 on the
    // 21st) and Concert (18:00 on the 22nd) on the clock there.
    std::string call, dinner, concert;
  };
  const std::vector<Case> cases = {
      {"Pacific/Kiritimati",
       {2026, 12, 21},
       "12-21-2026||12:30 Call",
       "12-22-2026||08:00 Dinner",
       "12-23-2026||07:00 Concert"},
      {"Etc/GMT+12",
       {2026, 12, 19},
       "12-20-2026||10:30 Call",
       "12-21-2026||06:00 Dinner",
       "12-22-2026||05:00 Concert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    Scene scene;
    const Reminder today{"12-20-2026", "Ann", "Today at home"};
    test::SaveDates({today, kTea});
    WriteText(scene.cal() / "call.ics", BerlinItem("call", {2026, 12, 20}, 23, 30, "Call"));
    WriteText(scene.cal() / "dinner.ics", BerlinItem("dinner", {2026, 12, 21}, 19, 0, "Dinner"));
    WriteText(scene.cal() / "concert.ics", BerlinItem("concert", {2026, 12, 22}, 18, 0, "Concert"));
    {
      test::ScopedEnv berlin("TZ", std::string("Europe/Berlin"));
      ASSERT_EQ(scene.Sync().status, 0);
      scene.ExpectBothSides({Line(today), Line(kTea), "12-20-2026||23:30 Call",
                             "12-21-2026||19:00 Dinner", "12-22-2026||18:00 Concert"});
    }
    {
      // Away: the phone deleted the dinner before the sync there.
      test::ScopedEnv there("TZ", std::string(c.zone));
      scene.SetToday(c.todayThere);
      fs::remove(scene.cal() / "dinner.ics");
      const IcalRun away = scene.Sync();
      EXPECT_EQ(away.status, 0) << away.err;
      EXPECT_EQ(away.err, "");
      EXPECT_EQ(Counts(away),
                "file: added 0, removed 1, changed 2; folder: added 0, removed 0, changed 0");
      std::vector<std::string> expected = {Line(kTea), c.call, c.concert};
      // Home's today is still to come there, or yesterday: kept in step either way.
      if (c.todayThere <= kToday) expected.push_back(Line(today));
      scene.ExpectBothSides(expected);
      // The concert deleted on the phone while away, after that sync.
      fs::remove(scene.cal() / "concert.ics");
    }
    test::ScopedEnv berlin("TZ", std::string("Europe/Berlin"));
    scene.SetToday(kToday);
    const IcalRun back = scene.Sync();
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(Counts(back),
              "file: added 0, removed 1, changed 1; folder: added 0, removed 0, changed 0");
    scene.ExpectBothSides({Line(today), Line(kTea), "12-20-2026||23:30 Call"});
    for (const std::string& name : ItemsOf(scene.cal())) {
      const std::string text = ReadFile(scene.cal() / name);
      EXPECT_EQ(text.find("Concert"), std::string::npos) << name << " made again";
      EXPECT_EQ(text.find("Dinner"), std::string::npos) << name << " made again";
    }
    const IcalRun again = scene.Sync();
    EXPECT_TRUE(again.out.starts_with("nothing changed;")) << again.out;
  }
}

// ---------------------------------------------------------------------------------------------
// An import before the first sync.

TEST(SyncSafety, AnImportBeforeTheFirstSyncIsPairedAndNotUploaded) {
  Scene scene;
  const std::string walk = PhoneItem("walk", kToday, "Walk", "FREQ=DAILY");
  WriteText(scene.path() / "phone.ics", walk);
  const IcalRun import = scene.Run({"import", "--days", "60", "phone.ics"});
  ASSERT_EQ(import.status, 0) << import.err;
  ASSERT_EQ(test::LoadDates().size(), 60u);
  WriteText(scene.cal() / "walk.ics", walk);

  const IcalRun first = scene.Sync({"--days", "10"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_TRUE(
      first.out.starts_with("nothing changed; file: added 0, removed 0, changed 0; "
                            "folder: added 0, removed 0, changed 0"))
      << first.out;
  EXPECT_EQ(ItemsOf(scene.cal()), std::vector<std::string>{"walk.ics"});
  EXPECT_EQ(ReadFile(scene.cal() / "walk.ics"), walk);
  const std::string record = ReadFile(scene.RecordOf("cal"));
  size_t pairs = 0;
  for (size_t at = record.find("\npair\t"); at != std::string::npos;
       at = record.find("\npair\t", at + 1)) {
    ++pairs;
  }
  EXPECT_EQ(pairs, 60u) << "each imported record paired with its occurrence";
  scene.ExpectBothSides(FileLines(kToday), 60);

  const auto before = Snapshot(scene.path());
  const IcalRun second = scene.Sync({"--days", "10"});
  EXPECT_TRUE(second.out.starts_with("nothing changed;")) << second.out;
  EXPECT_EQ(Snapshot(scene.path()), before);

  // Paired indeed: a record 40 days ahead removed leaves its day out of the series.
  std::vector<Reminder> records = test::LoadDates();
  const Reminder far{DateText(DaysAfter(kToday, 40)), "", "Walk"};
  std::erase(records, far);
  test::SaveDates(records);
  const IcalRun removal = scene.Sync({"--days", "10"});
  EXPECT_EQ(Counts(removal),
            "file: added 0, removed 0, changed 0; folder: added 0, removed 0, changed 1");
  EXPECT_NE(ReadFile(scene.cal() / "walk.ics")
                .find("\r\nEXDATE;VALUE=DATE:" + IcalDate(DaysAfter(kToday, 40)) + "\r\n"),
            std::string::npos);
  scene.ExpectBothSides(FileLines(kToday), 60);
}

// ---------------------------------------------------------------------------------------------
// An item rewritten by the phone with nothing changed that makes a record.

TEST(SyncSafety, ARemovalStandsWhereThePhoneRewroteTheItemWithoutAChange) {
  struct Case {
    const char* what;
    std::string rewritten;  // the lines the phone added to each event when it rewrote it
    bool retitled;          // instead the phone changed that very event's title
  };
  const std::string stamps =
      "DTSTAMP:20261220T110000Z\nLAST-MODIFIED:20261220T110000Z\nSEQUENCE:0\n";
  const std::vector<Case> cases = {
      {"an alarm dismissed", "X-MOZ-LASTACK:20261220T110000Z\n", false},
      {"a new DTSTAMP and LAST-MODIFIED", stamps, false},
      {"that very event retitled", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    const test::ScopedEnv berlin("TZ", std::string("Europe/Berlin"));
    WriteText(scene.cal() / "dentist.ics", PhoneItem("dentist", {2026, 12, 22}, "Dentist"));
    WriteText(scene.cal() / "choir.ics",
              BerlinItem("choir", {2026, 12, 21}, 19, 0, "Choir", "FREQ=WEEKLY;COUNT=4"));
    ASSERT_EQ(scene.Sync().status, 0);
    scene.ExpectBothSides({"12-22-2026||Dentist", "12-21-2026||19:00 Choir",
                           "12-28-2026||19:00 Choir", "01-04-2027||19:00 Choir",
                           "01-11-2027||19:00 Choir"});
    // Removed from dates.qd: the dentist and the choir's second week.
    test::SaveDates({{"12-21-2026", "", "19:00 Choir"},
                     {"01-04-2027", "", "19:00 Choir"},
                     {"01-11-2027", "", "19:00 Choir"}});
    // Meanwhile the phone rewrote both items.
    if (c.retitled) {
      WriteText(scene.cal() / "dentist.ics",
                PhoneItem("dentist", {2026, 12, 22}, "Dentist at nine", "", stamps));
      // The instance goes after the series' event: a second VEVENT of the same UID.
      std::string choir = ReadFile(scene.cal() / "choir.ics");
      const std::string instance =
          "BEGIN:VEVENT\r\nUID:choir\r\nDTSTAMP:20261220T110000Z\r\n"
          "RECURRENCE-ID;TZID=Europe/Berlin:20261228T190000\r\n"
          "DTSTART;TZID=Europe/Berlin:20261228T190000\r\n"
          "DTEND;TZID=Europe/Berlin:20261228T200000\r\n" +
          std::string("SUMMARY:Choir - carols\r\nEND:VEVENT\r\n");
      choir.insert(choir.rfind("END:VCALENDAR"), instance);
      WriteText(scene.cal() / "choir.ics", choir);
    } else {
      WriteText(scene.cal() / "dentist.ics",
                PhoneItem("dentist", {2026, 12, 22}, "Dentist", "", c.rewritten));
      WriteText(scene.cal() / "choir.ics", BerlinItem("choir", {2026, 12, 21}, 19, 0, "Choir",
                                                      "FREQ=WEEKLY;COUNT=4", c.rewritten));
    }
    const IcalRun run = scene.Sync();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (c.retitled) {
      // A change wins over a removal: both come back, as the phone has them now.
      EXPECT_EQ(Counts(run),
                "file: added 2, removed 0, changed 0; folder: added 0, removed 0, changed 0");
      scene.ExpectBothSides({"12-22-2026||Dentist at nine", "12-21-2026||19:00 Choir",
                             "12-28-2026|Choir|19:00 carols", "01-04-2027||19:00 Choir",
                             "01-11-2027||19:00 Choir"});
      continue;
    }
    EXPECT_EQ(Counts(run),
              "file: added 0, removed 0, changed 0; folder: added 0, removed 1, changed 1");
    EXPECT_FALSE(fs::exists(scene.cal() / "dentist.ics"));
    scene.ExpectBothSides(
        {"12-21-2026||19:00 Choir", "01-04-2027||19:00 Choir", "01-11-2027||19:00 Choir"});
    if (HaveIndependentReader()) {
      // The exception as python3-icalendar reads it: 19:00 in Berlin on 28 December.
      std::string out;
      const std::string command =
          std::string(test::kDebianPython) +
          " -c 'import datetime, icalendar, sys\n"
          "cal = icalendar.Calendar.from_ical(open(sys.argv[1], \"rb\").read())\n"
          "for event in cal.walk(\"VEVENT\"):\n"
          "    exdate = event.get(\"EXDATE\")\n"
          "    for group in (exdate if isinstance(exdate, list) else [exdate] if exdate else []):\n"
          "        for d in group.dts:\n"
          "            print(d.dt.astimezone(datetime.timezone.utc).isoformat())' " +
          Quoted((scene.cal() / "choir.ics").string());
      EXPECT_EQ(test::Shell(command, &out), 0) << command;
      EXPECT_EQ(out, "2026-12-28T18:00:00+00:00\n");
    }
    const IcalRun again = scene.Sync();
    EXPECT_TRUE(again.out.starts_with("nothing changed;")) << again.out;
  }
}

// ---------------------------------------------------------------------------------------------
// A shorter window than the last sync's.

TEST(SyncSafety, AShorterWindowStillFollowsThePairsBeyondIt) {
  Scene scene;
  WriteText(scene.cal() / "gym.ics", PhoneItem("gym", kToday, "Bob - Gym", "FREQ=WEEKLY"));
  const IcalRun wide = scene.Sync({"--days", "60"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  std::vector<std::string> weeks;
  for (CalendarDate day = kToday; day < DaysAfter(kToday, 60); day = DaysAfter(day, 7)) {
    weeks.push_back(DateText(day));
  }
  ASSERT_EQ(weeks.size(), 9u);
  std::vector<std::string> gym;
  for (const std::string& day : weeks) gym.push_back(day + "|Bob|Gym");
  scene.ExpectBothSides(gym, 60);
  // On the phone: the week four weeks ahead deleted, the series renamed.
  const CalendarDate gone = DaysAfter(kToday, 28);
  WriteText(scene.cal() / "gym.ics", PhoneItem("gym", kToday, "Bob - Swim", "FREQ=WEEKLY",
                                               "EXDATE;VALUE=DATE:" + IcalDate(gone) + "\n"));
  const IcalRun narrow = scene.Sync({"--days", "10"});
  EXPECT_EQ(narrow.status, 0) << narrow.err;
  EXPECT_EQ(Counts(narrow),
            "file: added 0, removed 1, changed 8; folder: added 0, removed 0, changed 0");
  std::vector<std::string> order;
  std::vector<std::string> swim;
  for (const std::string& day : weeks) {
    if (day == DateText(gone)) continue;
    order.push_back(day + " Swim");
    swim.push_back(day + "|Bob|Swim");
  }
  EXPECT_EQ(FileOrder(), order) << "each record changed where it was";
  scene.ExpectBothSides(swim, 60);
  const IcalRun again = scene.Sync({"--days", "10"});
  EXPECT_TRUE(again.out.starts_with("nothing changed;")) << again.out;
}

// ---------------------------------------------------------------------------------------------
// Warnings and output that cannot be written.

TEST(SyncSafety, WarningsGoToStandardErrorAndTheSummaryStillToStandardOutput) {
  Scene scene;
  test::SaveDates(std::vector<Reminder>(995, Reminder{"01-01-2020", "Old", "Past"}));
  WriteText(scene.cal() / "walk.ics", PhoneItem("walk", kToday, "Walk", "FREQ=DAILY;COUNT=8"));
  const IcalRun run = scene.Sync();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "qdical: 3 events would not fit in dates.qd (it holds at most 1000 records): run "
            "qddates and clean up; they come at a later sync\n");
  EXPECT_EQ(run.out,
            "file: added 5, removed 0, changed 0; folder: added 0, removed 0, changed 0; left "
            "alone 0; would not fit 3\n");
}

TEST(SyncSafety, AStandardOutputThatCannotBeWrittenIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* what;
    std::string options;
    bool changes;  // whether the run makes its changes before it reports
  };
  const std::vector<Case> cases = {
      {"a sync with changes", "", true},
      {"a sync with nothing to change", "", false},
      {"a dry run with changes to show", "--dry-run ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    test::SaveDates({kTea});
    WriteText(scene.cal() / "gym.ics", PhoneItem("gym", {2026, 12, 21}, "Bob - Gym"));
    ASSERT_EQ(scene.Sync().status, 0);
    if (c.changes || !c.options.empty()) {
      WriteText(scene.cal() / "new.ics", PhoneItem("new", {2026, 12, 23}, "New"));
    }
    const auto before = Snapshot(scene.path());
    // The program as installed, on the test's day by the clock correction a user sets.
    std::tm noon{};
    noon.tm_year = kToday.year - 1900;
    noon.tm_mon = kToday.month - 1;
    noon.tm_mday = kToday.day;
    noon.tm_hour = 12;
    const auto offset = std::chrono::seconds(timegm(&noon) - std::time(nullptr));
    const fs::path err = scene.path().parent_path() / (scene.path().filename().string() + ".err");
    const std::string shell = "cd " + Quoted(scene.path().string()) +
                              " && env -i TZ=UTC0 HOME=" + Quoted(scene.path().string()) +
                              " XDG_STATE_HOME=" + Quoted((scene.path() / "state").string()) + " " +
                              kClockOffsetVariable + "=" + FormatClockOffset(offset) +
                              " " QD_BUILD_DIR "/qdical sync " + c.options + "cal > /dev/full 2> " +
                              Quoted(err.string());
    EXPECT_EQ(test::Shell(shell), 1) << shell;
    const std::string line = ReadFile(err);
    fs::remove(err);
    EXPECT_EQ(line, "qdical: cannot write to standard output: No space left on device\n");
    if (!c.changes) {
      EXPECT_EQ(Snapshot(scene.path()), before);
      continue;
    }
    // The changes were made and recorded before the line could not be
    // written: the next sync doubles nothing.
    const IcalRun next = scene.Sync();
    EXPECT_TRUE(next.out.starts_with("nothing changed;")) << next.out;
    scene.ExpectBothSides({Line(kTea), "12-21-2026|Bob|Gym", "12-23-2026||New"});
  }
}

}  // namespace
}  // namespace qd
