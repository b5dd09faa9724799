#include "qdical/ical_program.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "core/conversions.h"
#include "core/faults.h"
#include "icalendar/calendar_export.h"
#include "icalendar/calendar_import.h"
#include "icalendar/calendar_parse.h"
#include "icalendar/date_text.h"
#include "icalendar/reminder_summary.h"
#include "icalendar/text_conversion.h"
#include "os/data_folder.h"
#include "os/file_io.h"
#include "os/folder_path.h"
#include "os/system_clock.h"
#include "sync/sync_run.h"

namespace qd {
namespace {

constexpr std::string_view kProgram = "qdical";

constexpr std::string_view kHelpText =
    "Writes the reminders of dates.qd as an iCalendar calendar (to standard output,\n"
    "or to FILE), or adds the events of an iCalendar FILE (- for standard input)\n"
    "to dates.qd; --dry-run shows what would be added and saves nothing, --days N\n"
    "takes recurring events' occurrences on the N days from today (1-3660; without\n"
    "it, up to the same day next year). sync keeps dates.qd and each calendar folder\n"
    "DIR (a vdir collection, as vdirsyncer keeps it) in step both ways, from today on;\n"
    "reminders typed in qddates go to the first DIR. A sync that would remove more\n"
    "than half of one side changes nothing unless --force-delete is given.\n"
    "The events made from reminders leave their day free and alert at 09:00 of it,\n"
    "or at the time of --alarm HH:MM; --alarm none makes them without an alarm.\n"
    "dates.qd is in the current directory, or in the folder QUILL_DAYSTONE_DIR names.\n";

// The system's text for `error` (an errno value).
std::string ErrorText(int error) {
  return std::strerror(error);
}

// The whole of the file at `path`; false with errno set on failure.
bool ReadWholeFile(const std::string& path, std::string& text) {
  // Read in order rather than by position, so that a pipe or FIFO serves too.
  const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    text.append(buffer, static_cast<size_t>(got));
  }
}

// "1 record" or "3 records".
std::string Records(int count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

// What an import found to add, and what it changed in the texts of those records.
struct ImportCounts {
  int added = 0;
  int alreadyThere = 0;
  int shortened = 0;
  int replaced = 0;
};

// The summary line of an import: added, already there, skipped with the
// reasons, and (when there are any) the texts shortened and the characters
// replaced in the records added.
std::string ImportSummary(bool dryRun, const ImportCounts& counts,
                          const std::array<int, kSkipReasonCount>& skipped) {
  std::ostringstream line;
  line << (dryRun ? "would add " : "added ") << counts.added << ", already there "
       << counts.alreadyThere;
  int total = 0;
  std::string reasons;
  for (int reason = 0; reason < kSkipReasonCount; ++reason) {
    if (skipped[reason] == 0) continue;
    total += skipped[reason];
    reasons += (reasons.empty() ? "" : ", ") + std::to_string(skipped[reason]) + " " +
               std::string(SkipReasonText(static_cast<SkipReason>(reason)));
  }
  line << ", skipped " << total;
  if (!reasons.empty()) line << " (" << reasons << ")";
  if (counts.shortened > 0) {
    line << ", " << counts.shortened << (counts.shortened == 1 ? " message" : " messages")
         << " shortened to " << kMaxMessageLength << " characters";
  }
  if (counts.replaced > 0) {
    line << ", " << counts.replaced << (counts.replaced == 1 ? " character" : " characters")
         << " replaced by \"?\"";
  }
  return line.str();
}

// "the record of 02-30-2025 for Bob", or "... with no name": a record named
// by its date and name, as a user finds it in the editor's list.
std::string RecordNamed(const Reminder& record) {
  std::string text = "the record of " + Cp437ToUtf8(record.dateText);
  return text + (record.name.empty() ? " with no name" : " for " + Cp437ToUtf8(record.name));
}

}  // namespace

IcalProgram::IcalProgram(Clock& clock, std::istream& in, std::ostream& out, std::ostream& err)
    : clock_(clock), in_(in), out_(out), err_(err) {}

int IcalProgram::Fail(const std::string& message) {
  err_ << kProgram << ": " << message << std::endl;
  return kIcalBadInput;
}

int IcalProgram::Run(const std::vector<std::string>& arguments) {
  auto read = ReadIcalCommandLine(arguments);
  if (const auto* usage = std::get_if<UsageError>(&read)) {
    err_ << kProgram << ": " << usage->message << "\n" << kIcalUsage << std::flush;
    return kIcalBadUsage;
  }
  commandLine_ = std::get<IcalCommandLine>(read);
  switch (commandLine_.command) {
    case IcalCommand::kHelp:
      out_ << kIcalUsage << kHelpText << std::flush;
      return kIcalDone;
    case IcalCommand::kVersion:
      out_ << kProgram << " " << kIcalVersion << std::endl;
      return kIcalDone;
    case IcalCommand::kExport:
    case IcalCommand::kImport:
      break;
    case IcalCommand::kSync:
      return SyncFolder();
  }
  // Paths on the command line name files from the folder qdical started in.
  if (commandLine_.command == IcalCommand::kImport && !ReadInput()) return kIcalBadInput;
  if (commandLine_.command == IcalCommand::kExport) {
    startFolder_ = FileDescriptor(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!startFolder_.valid()) return Fail("cannot open the current folder: " + ErrorText(errno));
  }
  if (const auto message = EnterDataFolder(kProgram)) {
    err_ << *message << std::endl;
    return kIcalBadInput;
  }
  return commandLine_.command == IcalCommand::kExport ? ExportDates() : ImportCalendar();
}

bool IcalProgram::ReadInput() {
  const std::string& path = commandLine_.input;
  if (path == "-") {
    calendarText_.assign(std::istreambuf_iterator<char>(in_), std::istreambuf_iterator<char>());
    if (in_.bad()) {
      Fail("cannot read standard input");
      return false;
    }
    return true;
  }
  if (!ReadWholeFile(path, calendarText_)) {
    Fail("cannot read " + path + ": " + ErrorText(errno));
    return false;
  }
  return true;
}

bool IcalProgram::LoadDates(bool missingIsEmpty) {
  table_ = ReminderTable{};
  try {
    struct stat st {};
    if (missingIsEmpty && stat(ResolveDatesName(kDatesFileName).c_str(), &st) != 0 &&
        errno == ENOENT) {
      // A file another program makes meanwhile is merged with at the save.
      datesFile_.StartWithNoFile();
      return true;
    }
    datesFile_.OpenForReading(kDatesFileName);
    LoadTable(datesFile_, table_);
    datesFile_.CloseFile();
    return true;
  } catch (const Fault& fault) {
    datesFile_.Abandon();
    Fail("cannot read " + std::string(kDatesFileName) + ": " + fault.text());
    return false;
  }
}

bool IcalProgram::LeadsToADatesName(const std::string& path) const {
  // The lookup of the dates file takes any spelling of its name, so a new
  // DATES.QD beside dates.qd, or one that a link leads to, may become it.
  const auto names = NamesOnTheWay(startFolder_.get(), path);
  struct stat data {};
  if (!names || stat(".", &data) != 0) return false;
  const std::string wanted = LowerText(kDatesFileName);
  return std::any_of(names->begin(), names->end(), [&](const NameOnTheWay& name) {
    struct stat folder {};
    return LowerText(name.base) == wanted && fstat(name.folder.get(), &folder) == 0 &&
           folder.st_dev == data.st_dev && folder.st_ino == data.st_ino;
  });
}

bool IcalProgram::WriteOutput(const std::string& text) {
  const std::string& path = commandLine_.output;
  if (path.empty() || path == "-") {
    out_ << text << std::flush;
    if (!out_) Fail("cannot write the calendar to standard output");
    return static_cast<bool>(out_);
  }
  struct stat output {};
  const bool exists = fstatat(startFolder_.get(), path.c_str(), &output, 0) == 0;
  if (exists) {
    // The calendar never takes the reminders' place, under any name.
    struct stat dates {};
    std::string datesPath;
    try {
      datesPath = ResolveDatesName(kDatesFileName);
    } catch (const Fault&) {
    }
    if (!datesPath.empty() && stat(datesPath.c_str(), &dates) == 0 &&
        dates.st_dev == output.st_dev && dates.st_ino == output.st_ino) {
      Fail("will not write the calendar to " + path + ": it is the dates file " +
           std::string(kDatesFileName));
      return false;
    }
  }
  if (LeadsToADatesName(path)) {
    Fail("will not write the calendar to " + path +
         ": in the data folder it would be read as the dates file " + std::string(kDatesFileName));
    return false;
  }
  if (exists && !S_ISREG(output.st_mode)) {
    // A device or a FIFO is written as it is; no new file can take its place.
    FileDescriptor fd(openat(startFolder_.get(), path.c_str(), O_WRONLY | O_CLOEXEC));
    const bool written = fd.valid() && WriteAll(fd.get(), text) && fd.Close() == 0;
    if (!written) Fail("cannot write " + path + ": " + ErrorText(errno));
    return written;
  }
  bool written = ReplaceFileAt(startFolder_.get(), path, text);
  if (!written && exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A file this user may write in a folder where no new file may be made.
    FileDescriptor fd(openat(startFolder_.get(), path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    written = fd.valid() && WriteAll(fd.get(), text) && fd.Close() == 0;
  }
  if (!written) Fail("cannot write " + path + ": " + ErrorText(errno));
  return written;
}

int IcalProgram::SyncFolder() {
  // Each folder is named from where qdical started, and opened once: every
  // later step goes through its descriptor, never through a link inside,
  // and its path (which names its record) is the open folder's own.
  std::vector<FileDescriptor> opened;
  std::vector<SyncTarget> targets;
  for (const std::string& name : commandLine_.folders) {
    FileDescriptor folder(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
      if (errno == ENOTDIR) return Fail(name + " is not a folder; nothing was changed");
      return Fail("cannot open the folder " + name + ": " + ErrorText(errno) +
                  "; nothing was changed");
    }
    const std::optional<std::string> path = OpenFolderPath(folder.get(), name);
    if (!path) {
      return Fail("cannot tell the whole path of the folder " + name + ": " + ErrorText(errno) +
                  "; nothing was changed");
    }
    for (const SyncTarget& earlier : targets) {
      if (earlier.path == *path) {
        return Fail("the folder " + name + " is named twice (as " + earlier.name +
                    "); nothing was changed");
      }
    }
    targets.push_back({folder.get(), name, *path});
    opened.push_back(std::move(folder));
  }
  if (const auto message = EnterDataFolder(kProgram)) {
    err_ << *message << std::endl;
    return kIcalBadInput;
  }
  FolderSync sync(clock_, out_, err_, std::string(kProgram));
  return sync.Run(SyncOptions{commandLine_.dryRun, commandLine_.forceDelete, commandLine_.days,
                              commandLine_.alarm},
                  targets);
}

int IcalProgram::ExportDates() {
  if (!LoadDates(false)) return kIcalBadInput;
  const CalendarExport calendar =
      ExportCalendar(table_, LocalMoment(clock_.Now()), commandLine_.alarm);
  for (const LeftOutRecord& left : calendar.leftOut) {
    err_ << kProgram << ": left out " << RecordNamed(left.record) << ": " << left.reason
         << std::endl;
  }
  return WriteOutput(calendar.text) ? kIcalDone : kIcalBadInput;
}

int IcalProgram::ImportCalendar() {
  const DateTime now = clock_.Now();
  const CalendarDate today{now.year, now.month, now.day};
  const std::string source = commandLine_.input == "-" ? "standard input" : commandLine_.input;
  CalendarRecords found;
  try {
    found = ReadCalendarRecords(calendarText_, ImportWindow(today, commandLine_.days));
  } catch (const CalendarError& error) {
    return Fail(source + ": " + error.what());
  }
  for (const RefusedZone& zone : found.refusedZones) {
    err_ << kProgram << ": " << source << ": time zone " << zone.tzid << " not followed ("
         << zone.reason << "): its events are skipped" << std::endl;
  }
  if (!LoadDates(true)) return kIcalBadInput;
  // Records are matched as many as there are: two equal events make two equal
  // records, and only what the file had counts as already there.
  std::map<Reminder, int> inFile;
  for (int k = 1; k <= table_.count; ++k) ++inFile[table_.slots[k]];
  std::vector<Reminder> added;
  ImportCounts counts;
  for (size_t k = 0; k < found.records.size(); ++k) {
    Reminder& record = found.records[k];
    const auto there = inFile.find(record);
    if (there != inFile.end() && there->second > 0) {
      --there->second;
      ++counts.alreadyThere;
      continue;
    }
    counts.shortened += found.changes[k].shortened ? 1 : 0;
    counts.replaced += found.changes[k].replaced;
    added.push_back(std::move(record));
  }
  const int room = kMaxReminders - table_.count;
  if (commandLine_.dryRun) {
    // By date, and in calendar order within a day.
    std::vector<const Reminder*> byDate;
    byDate.reserve(added.size());
    for (const Reminder& record : added) byDate.push_back(&record);
    std::stable_sort(byDate.begin(), byDate.end(), [](const Reminder* a, const Reminder* b) {
      return ReadDateText(a->dateText) < ReadDateText(b->dateText);
    });
    for (const Reminder* record : byDate) {
      out_ << record->dateText << " " << Cp437ToUtf8(SummaryOf(record->name, record->message))
           << "\n";
    }
  }
  const int addedCount = static_cast<int>(added.size());
  if (addedCount > room) {
    return Fail("nothing " + std::string(commandLine_.dryRun ? "would be " : "") +
                "saved: " + std::to_string(addedCount - room) + " of the " + Records(addedCount) +
                " to add would not fit (dates.qd holds at most " + std::to_string(kMaxReminders) +
                " records and has " + std::to_string(table_.count) + ")");
  }
  if (!commandLine_.dryRun && addedCount > 0) {
    for (Reminder& record : added) table_.slots[++table_.count] = std::move(record);
    try {
      SaveTable(datesFile_, table_, kDatesFileName);
    } catch (const Fault& fault) {
      datesFile_.Abandon();
      return Fail("cannot save " + std::string(kDatesFileName) + ": " + fault.text());
    }
  }
  counts.added = addedCount;
  out_ << ImportSummary(commandLine_.dryRun, counts, found.skipped) << std::endl;
  return out_ ? kIcalDone : kIcalBadInput;
}

}  // namespace qd
