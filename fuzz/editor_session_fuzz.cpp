// Runs whole editor sessions on the headless console: a random dates file (or
// none), a random date and random keys. No session may crash or hang, and a
// dates file the editor wrote must load again with its "END" in place.
//
// The process works in a private scratch directory (the editor opens
// "dates.qd" in the current one, and keeps its state in a folder there), so
// libFuzzer must be given absolute corpus paths and an absolute -artifact_prefix.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "core/faults.h"
#include "editor/editor.h"
#include "fuzz/fuzz_keys.h"
#include "fuzz/fuzz_support.h"
#include "headless/headless.h"
#include "store/dates_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxKeys = 3000;
// The time stamp given to the input file, so that a save is seen by its change.
constexpr time_t kInputStamp = 86400;

[[noreturn]] void Broken(const char* what, long detail = 0) {
  std::fprintf(stderr, "editor session: %s (%ld)\n", what, detail);
  std::abort();
}

// Empties the scratch directory: the last session's file and any left-over save.
void ClearScratch(const std::string& dir) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) fs::remove_all(entry, ignored);
}

// Writes the input dates file with the old time stamp.
void WriteDates(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Broken("cannot write the input file", errno);
  if (!bytes.empty() &&
      write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    Broken("short write of the input file", errno);
  }
  const struct timespec stamps[2] = {{kInputStamp, 0}, {kInputStamp, 0}};
  futimens(fd, stamps);
  close(fd);
}

// Loads a file the session wrote; it must hold at most 1000 records and end with "END".
void CheckSavedFile(const std::string& path) {
  qd::DatesFile file;
  auto table = std::make_unique<qd::ReminderTable>();
  try {
    file.OpenForReading(path);
    // A full table is followed by its "END" as well.
    const bool sawEnd = qd::LoadTable(file, *table);
    if (table->count > qd::kMaxReminders) Broken("saved table over 1000 records", table->count);
    if (!sawEnd) Broken("saved file has no END after its records", table->count);
    file.CloseFile();
  } catch (const qd::Fault& fault) {
    std::fprintf(stderr, "editor session: saved file does not load: %s\n", fault.what());
    std::abort();
  }
}

}  // namespace

// Input: flags, the date (year, month, day), the file length (two bytes),
// the file bytes, then the keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  // The editor opens "dates.qd" in the current directory.
  const std::string& dir = qd::fuzz::ScratchDirectory("qd-editor-fuzz", qd::fuzz::Enter::kYes);
  const std::string dates = dir + "/dates.qd";
  ClearScratch(dir);
  // The journals and the copies of emptied files go to a state folder that
  // each session clears with the rest, never the user's own.
  setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);

  const bool noFile = (data[0] & 1) != 0;
  const std::size_t fileLength = std::min<std::size_t>(data[4] | (data[5] << 8), size - 6);
  const std::string_view fileBytes(reinterpret_cast<const char*>(data) + 6, fileLength);
  const std::string_view keys(reinterpret_cast<const char*>(data) + 6 + fileLength,
                              size - 6 - fileLength);
  if (!noFile) WriteDates(dates, fileBytes);

  qd::HeadlessRig rig;
  rig.clock.now.year = 1989 + data[1] % 120;
  rig.clock.now.month = data[2] % 12 + 1;
  rig.clock.now.day = data[3] % 28 + 1;
  rig.clock.now.weekday = data[3] % 7;
  rig.display.redirected = (data[0] & 2) != 0;
  rig.keys.redirected = (data[0] & 4) != 0;
  qd::fuzz::ScriptKeys(rig.keys, keys, kMaxKeys);

  {
    // The editor outlives its run, as the program's own objects do.
    auto editor = std::make_unique<qd::Editor>(rig.console);
    rig.console.Run([&editor] { editor->StartEditor(); });
  }

  struct stat after;
  if (stat(dates.c_str(), &after) == 0 && (noFile || after.st_mtim.tv_sec != kInputStamp)) {
    CheckSavedFile(dates);
  }
  return 0;
}
