// The installed form of qdical, run as a process: its exit statuses with no
// terminal and no standard input, today from the user's clock correction,
// output that cannot be written, and real permissions as a user other than root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <vector>

#include "core/version.h"
#include "ical_fixture.h"
#include "os/system_clock.h"

namespace qd {
namespace {

using test::ReadFile;
using test::Shell;
using test::WriteText;

namespace fs = std::filesystem;

// `text` quoted for the shell.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

// A folder that any user can reach, holding a copy of qdical, for one test.
class BinaryFolder {
 public:
  BinaryFolder() : folder_("/tmp/qd-ical-run") {
    chmod(folder_.path().c_str(), 0755);
    fs::copy_file(QD_BUILD_DIR "/qdical", program());
    chmod(program().c_str(), 0755);
  }
  fs::path path() const { return folder_.path(); }
  std::string program() const { return (folder_.path() / "qdical").string(); }
  // Runs qdical with `arguments` (shell words) in this folder without a terminal,
  // TERM, locale or standard input, as `user` (a setpriv prefix, or "").
  // Standard error goes to `err`, standard output to `out`.
  int Run(const std::string& arguments, std::string* out = nullptr, std::string* err = nullptr,
          const std::string& user = "") const {
    const std::string errFile = (folder_.path() / "stderr").string();
    const std::string command =
        "cd " + Quoted(path().string()) + " && " + user +
        " env -i TZ=UTC0 XDG_STATE_HOME=" + Quoted((path() / "state").string()) + " " +
        Quoted(program()) + " " + arguments + " </dev/null 2>" + Quoted(errFile);
    if (out != nullptr) out->clear();
    const int status = Shell(command, out);
    if (err != nullptr) *err = ReadFile(errFile);
    return status;
  }

 private:
  test::ScratchDirectory folder_;
};

TEST(IcalBinary, ExitStatusesWithoutATerminal) {
  BinaryFolder folder;
  std::string out, err;
  EXPECT_EQ(folder.Run("--frob", &out, &err), 2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.substr(0, err.find('\n')), "qdical: unknown option '--frob'");
  EXPECT_NE(err.find("Usage: qdical export [-o FILE]"), std::string::npos);
  EXPECT_EQ(folder.Run("import a.ics b.ics", &out, &err), 2);
  EXPECT_EQ(err.substr(0, err.find('\n')), "qdical: extra argument 'b.ics'");
  EXPECT_EQ(folder.Run("--help", &out, &err), 0);
  EXPECT_EQ(out.rfind("Usage: qdical export [-o FILE] [--alarm HH:MM|none]\n", 0), 0u);
  EXPECT_EQ(folder.Run("--version", &out, &err), 0);
  EXPECT_EQ(out, "qdical " + std::string(kReleaseVersion) + "\n");
  EXPECT_EQ(folder.Run("export", &out, &err), 1);
  EXPECT_EQ(err, "qdical: cannot read dates.qd: File not found\n");
  // Standard input that is closed reads as empty.
  EXPECT_EQ(folder.Run("import -", &out, &err), 1);
  EXPECT_EQ(err, "qdical: standard input: not an iCalendar text (no BEGIN:VCALENDAR)\n");
}

TEST(IcalBinary, TodayIsTheDateCorrectedByTheUser) {
  BinaryFolder folder;
  // The user has set the clock to 15 June 2030 (qdview's C command keeps the offset).
  test::ScopedEnv tz("TZ", std::string("UTC0"));
  std::tm wanted{};
  wanted.tm_year = 2030 - 1900;
  wanted.tm_mon = 5;
  wanted.tm_mday = 15;
  wanted.tm_hour = 12;
  const auto offset = std::chrono::seconds(timegm(&wanted) - std::time(nullptr));
  fs::create_directories(folder.path() / "state/quill-daystone");
  WriteText(folder.path() / "state/quill-daystone/clock-offset", FormatClockOffset(offset) + "\n");
  WriteText(folder.path() / "cal.ics",
            test::Calendar("BEGIN:VEVENT\nUID:b\nDTSTART;VALUE=DATE:19900301\nRRULE:FREQ=YEARLY\n"
                           "SUMMARY:Eve - Birthday\nEND:VEVENT\n"));
  std::string out, err;
  EXPECT_EQ(folder.Run("import cal.ics", &out, &err), 0) << err;
  EXPECT_EQ(ReadFile(folder.path() / "dates.qd"),
            test::DatesBytes({{"03-01-2031", "Eve", "Birthday"}}));
}

TEST(IcalBinary, AFullStandardOutputIsAFailedExport) {
  BinaryFolder folder;
  WriteText(folder.path() / "dates.qd", test::DatesBytes({{"01-01-2024", "", "x"}}));
  std::string err;
  EXPECT_EQ(folder.Run("export >/dev/full", nullptr, &err), 1);
  EXPECT_EQ(err, "qdical: cannot write the calendar to standard output\n");
}

TEST(IcalBinary, PermissionsOfAnotherUserAreHonoured) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  if (Shell("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
  BinaryFolder folder;
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  const fs::path data = folder.path() / "data";
  fs::create_directories(data);
  ASSERT_EQ(chown(data.c_str(), 65534, 65534), 0);
  const std::string before = test::DatesBytes({{"01-01-2024", "", "read only"}});
  WriteText(data / "dates.qd", before);
  ASSERT_EQ(chown((data / "dates.qd").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod((data / "dates.qd").c_str(), 0444), 0);
  WriteText(folder.path() / "cal.ics", test::Calendar("BEGIN:VEVENT\nUID:n\nDTSTART;VALUE=DATE:"
                                                      "20240202\nSUMMARY:new\nEND:VEVENT\n"));
  std::string out, err;
  // A dates file the user may not write: nothing changes.
  EXPECT_EQ(folder.Run("import ../cal.ics", &out, &err, "cd data && " + nobody), 1);
  EXPECT_EQ(err, "qdical: cannot save dates.qd: Permission denied\n");
  EXPECT_EQ(ReadFile(data / "dates.qd"), before);
  EXPECT_EQ(fs::directory_iterator(data)->path().filename(), "dates.qd");
  // The dry run needs no right to write.
  EXPECT_EQ(folder.Run("import --dry-run ../cal.ics", &out, &err, "cd data && " + nobody), 0);
  EXPECT_EQ(out, "02-02-2024 new\nwould add 1, already there 0, skipped 0\n");
  // A calendar the user may not read.
  ASSERT_EQ(chmod((folder.path() / "cal.ics").c_str(), 0600), 0);
  EXPECT_EQ(folder.Run("import ../cal.ics", &out, &err, "cd data && " + nobody), 1);
  EXPECT_EQ(err, "qdical: cannot read ../cal.ics: Permission denied\n");
  // An output file in a folder the user may not write.
  EXPECT_EQ(folder.Run("export -o ../out.ics", &out, &err, "cd data && " + nobody), 1);
  EXPECT_EQ(err, "qdical: cannot write ../out.ics: Permission denied\n");
  EXPECT_FALSE(fs::exists(folder.path() / "out.ics"));
}

// -o never names the dates file, by its name, a link or a second name: the
// reminders would be replaced by a calendar.
TEST(IcalBinary, ExportRefusesTheDatesFileAsItsOutput) {
  BinaryFolder folder;
  const std::string dates = test::DatesBytes({{"01-01-2024", "Ann", "Keep me"}});
  WriteText(folder.path() / "dates.qd", dates);
  fs::create_symlink("dates.qd", folder.path() / "link.ics");
  fs::create_hard_link(folder.path() / "dates.qd", folder.path() / "second.ics");
  for (const std::string output : {"dates.qd", "./dates.qd", "link.ics", "second.ics"}) {
    SCOPED_TRACE(output);
    std::string out, err;
    EXPECT_EQ(folder.Run("export -o " + output, &out, &err), 1);
    EXPECT_EQ(err, "qdical: will not write the calendar to " + output +
                       ": it is the dates file dates.qd\n");
    EXPECT_EQ(ReadFile(folder.path() / "dates.qd"), dates);
  }
  EXPECT_TRUE(fs::is_symlink(folder.path() / "link.ics"));
}

// The calendar reaches its file whole or not at all: a write that fails
// (here past the file size limit) leaves the calendar of before, and no
// temporary file. A link is followed to the file it names, which keeps its mode.
TEST(IcalBinary, ExportReplacesItsOutputWholeOrNotAtAll) {
  BinaryFolder folder;
  std::vector<Reminder> records;
  for (int n = 1; n <= 40; ++n) records.push_back({"01-01-2024", "N" + std::to_string(n), "x"});
  WriteText(folder.path() / "dates.qd", test::DatesBytes(records));
  fs::create_directory(folder.path() / "cal");
  const std::string before = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
  WriteText(folder.path() / "cal/out.ics", before);
  ASSERT_EQ(chmod((folder.path() / "cal/out.ics").c_str(), 0640), 0);
  fs::create_symlink("cal/out.ics", folder.path() / "out.ics");
  std::string out, err;
  // 1 block of 512 bytes at most; the signal ignored, so that the write fails.
  EXPECT_EQ(folder.Run("export -o out.ics", &out, &err, "ulimit -f 1; trap '' XFSZ;"), 1);
  EXPECT_EQ(err, "qdical: cannot write out.ics: File too large\n");
  EXPECT_EQ(ReadFile(folder.path() / "cal/out.ics"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "cal"), {}), 1);
  EXPECT_EQ(folder.Run("export -o out.ics", &out, &err), 0) << err;
  const std::string calendar = ReadFile(folder.path() / "cal/out.ics");
  EXPECT_EQ(calendar.rfind("BEGIN:VCALENDAR", 0), 0u);
  EXPECT_NE(calendar.find("N40"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(folder.path() / "out.ics"));
  EXPECT_EQ(fs::status(folder.path() / "cal/out.ics").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace qd
