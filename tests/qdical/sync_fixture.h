// What the sync tests share: a scratch folder with a dates file and a
// calendar folder `cal/` in it, a state folder of its own, runs of
// `qdical sync` on a headless clock, items written as other programs write
// them, and both sides read back independently of the sync's own reading.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ical_fixture.h"
#include "icalendar/calendar_import.h"
#include "icalendar/date_text.h"

namespace qd::test {

// Counts of records by value: a multiset that prints itself.
using RecordCounts = std::map<Reminder, int>;

inline RecordCounts CountsOf(const std::vector<Reminder>& records) {
  RecordCounts counts;
  for (const Reminder& record : records) ++counts[record];
  return counts;
}

inline std::string Described(const RecordCounts& counts) {
  std::string text;
  for (const auto& [record, count] : counts) {
    if (count == 0) continue;
    text += "  " + std::to_string(count) + " x " + record.dateText + " [" + record.name + "] [" +
            record.message + "]\n";
  }
  return text.empty() ? "  (none)\n" : text;
}

// The iCalendar date of `date`: yyyymmdd.
inline std::string IcalDate(const CalendarDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month, date.day);
  return text;
}

// An item as a phone writes it: one VEVENT, an all-day event on `date`, or
// with `rule` a series from it; `extra` lines go inside the event.
inline std::string EventItem(const std::string& uid, const CalendarDate& date,
                             const std::string& summary, const std::string& rule = "",
                             const std::string& extra = "") {
  std::string body = "BEGIN:VEVENT\nUID:" + uid + "\nDTSTAMP:20240101T000000Z\n" +
                     "DTSTART;VALUE=DATE:" + IcalDate(date) + "\nSUMMARY:" + summary + "\n";
  if (!rule.empty()) body += "RRULE:" + rule + "\n";
  body += extra + "END:VEVENT\n";
  return Calendar(body);
}

// Every file below `folder` with its bytes (a link as its target).
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      files[name] = "-> " + std::filesystem::read_symlink(entry).string();
    } else if (entry.is_regular_file()) {
      files[name] = ReadFile(entry.path());
    } else {
      files[name] = "(folder)";
    }
  }
  return files;
}

// Snapshot less the sync's lock files: a sync makes its lock before it reads
// anything, also when it then refuses to go on.
inline std::map<std::string, std::string> DataSnapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files = Snapshot(folder);
  std::erase_if(files, [](const auto& entry) { return entry.first.ends_with(".lock"); });
  return files;
}

// A scratch folder entered for one test, its dates file `dates.qd`, its
// calendar folder `cal/` and a state folder of its own.
class SyncScratch {
 public:
  SyncScratch()
      : folder_("UTC0"),
        state_("XDG_STATE_HOME", (folder_.path() / "state").string()),
        home_("HOME", folder_.path().string()) {
    std::filesystem::create_directories(folder_.path() / "cal");
  }
  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path cal() const { return folder_.path() / "cal"; }
  std::filesystem::path stateFolder() const { return folder_.path() / "state" / "quill-daystone"; }

  // The item files of cal/, by name.
  std::vector<std::string> ItemNames() const { return ItemNamesIn(cal()); }

  // The item files of `folder`, by name.
  static std::vector<std::string> ItemNamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 4 && name.ends_with(".ics") && name[0] != '.' && entry.is_regular_file() &&
          !entry.is_symlink()) {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The records that item `name` gives from `today` on, by the import's
  // rules: a series' occurrences within `days`, a single event whatever its
  // day after today.
  std::vector<Reminder> ItemRecords(const std::string& name, const CalendarDate& today,
                                    int days) const {
    const std::string text = ReadFile(cal() / name);
    std::vector<Reminder> records;
    try {
      const CalendarRecords read = ReadCalendarRecords(text, ImportWindow(today, days));
      for (const Reminder& record : read.records) {
        if (ReadDateText(record.dateText) >= today) records.push_back(record);
      }
    } catch (const CalendarError&) {
    }
    return records;
  }

  // Every record the folder's items give from `today` on.
  std::vector<Reminder> FolderRecords(const CalendarDate& today, int days) const {
    std::vector<Reminder> records;
    for (const std::string& name : ItemNames()) {
      for (Reminder& record : ItemRecords(name, today, days)) records.push_back(std::move(record));
    }
    return records;
  }

  // The records of the dates file dated `today` or later.
  static std::vector<Reminder> FileRecordsFrom(const CalendarDate& today) {
    std::vector<Reminder> records;
    if (!std::filesystem::exists("dates.qd")) return records;
    for (const Reminder& record : LoadDates()) {
      if (ReadDateText(record.dateText) >= today) records.push_back(record);
    }
    return records;
  }

  // Runs `qdical sync` with `options` on cal/ on `clock`.
  static IcalRun Sync(Clock& clock, std::vector<std::string> options = {}) {
    std::vector<std::string> arguments{"sync"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("cal");
    return RunIcal(arguments, clock);
  }

 private:
  IcalFolder folder_;
  ScopedEnv state_;
  ScopedEnv home_;
};

}  // namespace qd::test
