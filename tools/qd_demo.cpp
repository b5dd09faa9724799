// qddemo: the quick start. Makes a demo folder (by default "demo" beside this
// program, that is in the build folder) holding a dates.qd with a few
// reminders around today's date, then runs qdview in it and waits for it. A
// folder whose dates.qd already exists is used as it is, so the user's
// changes stay. What it made is said after the viewer ends, below its last
// screen (the viewer's first screen would wipe a message printed before).
//
// The demo keeps a state folder of its own, FOLDER/state: a clock correction
// tried with C there stays in the demo, and one the user made for real use
// does not date the demo.
//
// Usage: qddemo [FOLDER]
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendar.h"
#include "core/faults.h"
#include "os/data_folder.h"
#include "os/program_folder.h"
#include "os/system_clock.h"
#include "store/dates_file.h"

namespace {

void Add(qd::ReminderTable& table, std::string dateText, std::string name, std::string message) {
  if (table.count >= qd::kMaxReminders) return;
  ++table.count;
  table.slots[table.count] = {std::move(dateText), std::move(name), std::move(message)};
}

// The demo's reminders, placed around `today` (the corrected date the programs use):
// two for today, up to two later this month, one next month, one last month.
qd::ReminderTable DemoTable(const qd::DateTime& today) {
  qd::ReminderTable table;
  const int lastDay = qd::DaysInMonth(today.year, today.month);
  const int nextMonth = today.month == 12 ? 1 : today.month + 1;
  const int nextYear = today.month == 12 ? today.year + 1 : today.year;
  const int prevMonth = today.month == 1 ? 12 : today.month - 1;
  const int prevYear = today.month == 1 ? today.year - 1 : today.year;

  Add(table, qd::DateText({today.year, today.month, today.day}), "Welcome",
      "This is today's list. U shows what is coming, * opens the editor.");
  Add(table, qd::DateText({today.year, today.month, today.day}), "Ada",
      "Call Ada back about the garden party.");
  if (today.day + 1 <= lastDay) {
    Add(table, qd::DateText({today.year, today.month, today.day + 1}), "Ben",
        "Ben's birthday: bring the book.");
  }
  const int later = today.day + 7 <= lastDay ? today.day + 7 : lastDay;
  if (later > today.day + 1) {
    Add(table, qd::DateText({today.year, today.month, later}), "Dentist",
        "Dentist at 9:30, Main Street.");
  }
  Add(table, qd::DateText({nextYear, nextMonth, 3}), "Rent", "Pay the rent.");
  Add(table, qd::DateText({prevYear, prevMonth, 15}), "Library",
      "Return the library books (past: the editor's clean-up removes it).");
  return table;
}

bool MakeFolder(const std::string& path) {
  // Every missing parent too, as mkdir -p does.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes state/ in the current directory (the demo folder) the state folder of
// this program and of every program it starts; no correction handed over in
// the environment comes along. False when the folder's path is not known.
bool UseDemoState() {
  std::vector<char> here(4096);
  while (getcwd(here.data(), here.size()) == nullptr) {
    if (errno != ERANGE) return false;
    here.resize(here.size() * 2);
  }
  unsetenv(qd::kClockOffsetVariable);
  return setenv("XDG_STATE_HOME", (std::string(here.data()) + "/state").c_str(), 1) == 0;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Writes the demo's dates.qd in the current directory with the programs' own
// save, dated by the demo's clock.
bool WriteDemoFile() {
  qd::SystemClock clock(qd::ClockStateDirectory());
  try {
    qd::DatesFile file;
    qd::SaveTable(file, DemoTable(clock.Now()), qd::kDatesFileName);
    return true;
  } catch (const qd::Fault& fault) {
    std::fprintf(stderr, "qddemo: cannot write %s: %s\n", std::string(qd::kDatesFileName).c_str(),
                 fault.text().c_str());
    return false;
  }
}

// Runs the viewer at `path` and waits for it, as system(3) does: Ctrl-C and
// Ctrl-\\ are the viewer's alone meanwhile. Returns its exit status (128 + N
// when signal N ended it), or -1 when it could not be started.
int RunViewer(const std::string& path) {
  struct sigaction ignore {
  }, savedInt{}, savedQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &savedInt);
  sigaction(SIGQUIT, &ignore, &savedQuit);
  const pid_t child = fork();
  if (child == 0) {
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGQUIT, &savedQuit, nullptr);
    // The viewer works in the demo folder, whatever folder the user's own runs name.
    unsetenv(qd::kDataFolderVariable);
    std::vector<char*> arguments{const_cast<char*>("qdview"), nullptr};
    execv(path.c_str(), arguments.data());
    std::fprintf(stderr, "qddemo: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  pid_t waited = -1;
  if (child > 0) {
    do {
      waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
  } else {
    std::fprintf(stderr, "qddemo: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
  }
  sigaction(SIGINT, &savedInt, nullptr);
  sigaction(SIGQUIT, &savedQuit, nullptr);
  if (waited != child) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::puts(
        "Usage: qddemo [FOLDER]\n"
        "Makes FOLDER (default: demo beside qddemo) with a dates.qd of a few\n"
        "reminders around today, unless it already has one, and starts qdview there.\n"
        "The demo's clock correction (C) is kept in FOLDER/state, apart from yours.");
    return 0;
  }
  const std::string programDir = qd::ProgramDirectory();
  if (programDir.empty()) {
    std::fputs("qddemo: cannot find the folder this program is in\n", stderr);
    return 1;
  }
  const std::string folder = argc > 1 ? argv[1] : programDir + "/demo";
  const std::string viewer = programDir + "/qdview";
  if (access(viewer.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "qddemo: %s is missing: build the project first\n", viewer.c_str());
    return 1;
  }
  if (!MakeFolder(folder) || chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "qddemo: cannot make the folder %s: %s\n", folder.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (!UseDemoState()) {
    std::fprintf(stderr, "qddemo: cannot use the state folder %s/state: %s\n", folder.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // Any file that the programs would open as dates.qd (its name matched without case).
  bool haveFile = false;
  try {
    haveFile = Exists(qd::ResolveDatesName(qd::kDatesFileName));
  } catch (const qd::Fault&) {
    haveFile = Exists(std::string(qd::kDatesFileName));
  }
  if (!haveFile && !WriteDemoFile()) return 1;
  const int status = RunViewer(viewer);
  if (status >= 0 && !haveFile) {
    std::fprintf(stderr, "qddemo: made %s/%s\n", folder.c_str(),
                 std::string(qd::kDatesFileName).c_str());
  }
  return status < 0 ? 1 : status;
}
