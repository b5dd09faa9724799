// One line a header, item or occurrence (RecordLine); the last line counts
// the items and holds the checksum of the lines before it.
#include "sync/item_cache.h"

#include <charconv>
#include <ctime>

#include "icalendar/calendar_import.h"
#include "icalendar/date_text.h"
#include "sync/record_lines.h"
#include "sync/sync_checksum.h"

namespace qd {
namespace {

// Read compares this line whole, so text that begins with another one gives an empty cache. A
// change to what the fields below mean needs a new line here, or text written before it would
// still be taken.
constexpr std::string_view kFirstLine = "quill-daystone sync cache 1";

// A date as yyyymmdd.
std::string DayText(const CalendarDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month, date.day);
  return text;
}

// The whole text must be the number: from_chars stops at the first character that is no digit, so
// "12x" leaves `end` short and fails, as does a value too large for long long. "007" and "-0"
// parse, but would be written back as "7" and "0", so they fail too.
std::optional<long long> Number(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // Only as Text writes it, so that what is read is written back the same.
  if (std::to_string(value) != text) return std::nullopt;
  return value;
}

std::optional<CalendarDate> DayOf(std::string_view text) {
  // Eight characters alone do not make a date: "-1234567" has eight and passes Number, so the sign
  // is checked next.
  const std::optional<long long> number =
      text.size() == 8 && text[0] != '0' ? Number(text) : std::nullopt;
  if (!number || *number < 0) return std::nullopt;
  // 20240315 / 10000 is 2024, 20240315 / 100 % 100 is 3 and 20240315 % 100 is 15.
  const CalendarDate date{static_cast<int>(*number / 10000), static_cast<int>(*number / 100 % 100),
                          static_cast<int>(*number % 100)};
  if (!IsRealDay(date)) return std::nullopt;
  return date;
}

}  // namespace

// Gives one string to compare for equality: the TZ value, then 24 offsets in seconds. The offsets
// tell zones apart where TZ alone cannot, as when it is unset and the system's zone changes.
std::string LocalZoneIdentity(const CalendarDate& today) {
  const char* tz = std::getenv("TZ");
  std::string identity = std::string("TZ=") + (tz != nullptr ? tz : "(none)");
  // The offset at noon UTC on the first of each month of this year and the next.
  for (int year = today.year; year <= today.year + 1; ++year) {
    for (int month = 1; month <= 12; ++month) {
      const std::time_t moment =
          static_cast<std::time_t>(DaysFromCivil(year, month, 1) * 86400 + 12LL * 3600);
      std::tm local{};
      localtime_r(&moment, &local);
      identity += " " + std::to_string(local.tm_gmtoff);
    }
  }
  return identity;
}

FolderItem WithinWindow(const FolderItem& item, const DateWindow& window) {
  FolderItem within = item;
  // The window's end is not in it. With a window from 20240301 to 20240401, an occurrence with a
  // key on 20240401 goes, while a single event (empty key) on 20240510 stays; either goes on
  // 20240229, or when its date text cannot be read.
  std::erase_if(within.occurrences, [&](const ItemOccurrence& occurrence) {
    const std::optional<CalendarDate> date = ReadDateText(occurrence.reminder.dateText);
    // A single event counts from the first day on, whatever its day.
    return !date || *date < window.first || (!occurrence.key.empty() && *date >= window.end);
  });
  return within;
}

std::optional<FolderItem> ItemCache::Find(const std::string& name, const std::string& checksum,
                                          const DateWindow& window) const {
  const auto found = reads_.find(name);
  if (found == reads_.end() || found->second.item.checksum != checksum) return std::nullopt;
  const CachedRead& read = found->second;
  if (read.item.readable) {
    // The kept days must contain the asked ones at both ends; a read that covers only part of them
    // counts as none, since the days outside it were not looked at.
    if (read.window.first > window.first || read.window.end < window.end) return std::nullopt;
    return WithinWindow(read.item, window);
  }
  // An item that cannot be read whatever the days (a damaged one, or one of
  // a shape the sync does not change) is that for any window.
  if (read.item.tooFrequent) return std::nullopt;
  return read.item;
}

void ItemCache::Put(const FolderItem& item, const DateWindow& window) {
  reads_[item.fileName] = CachedRead{window, item};
  newReads_ = true;
}

// Copies the read with its full window, where Put with the result of Find would keep only the
// narrowed occurrences. It leaves `next.newReads_` alone, and a name this cache lacks changes
// nothing.
void ItemCache::KeepIn(const std::string& name, ItemCache& next) const {
  const auto found = reads_.find(name);
  if (found != reads_.end()) next.reads_[name] = found->second;
}

std::string ItemCache::Text(const std::string& zone, const std::string& datesPath,
                            const std::string& folderPath) const {
  std::string text = std::string(kFirstLine) + "\n";
  text += RecordLine({"reading", std::to_string(kCalendarReadingVersion), zone});
  text += RecordLine({"dates", datesPath});
  text += RecordLine({"folder", folderPath});
  for (const auto& [name, read] : reads_) {
    const FolderItem& item = read.item;
    // Read takes these ten fields by position, so both must change together. The map's order puts
    // the names in the ascending order Read insists on.
    text +=
        RecordLine({"item", name, item.checksum, DayText(read.window.first),
                    DayText(read.window.end), item.readable ? "1" : "0",
                    item.tooFrequent ? "1" : "0", item.toDo ? "1" : "0", item.uid, item.meaning});
    for (const ItemOccurrence& occurrence : item.occurrences) {
      text += RecordLine({"occurrence", occurrence.key, std::to_string(occurrence.moment),
                          occurrence.reminder.dateText, occurrence.reminder.name,
                          occurrence.reminder.message});
    }
  }
  // The checksum is worked out before the line is appended, so it covers all lines above and not
  // its own. The count is of items, not occurrences.
  text += RecordLine({"end", std::to_string(reads_.size()), ItemChecksum(text)});
  return text;
}

ItemCache ItemCache::Read(std::string_view text, const std::string& zone,
                          const std::string& datesPath, const std::string& folderPath) {
  // The search starts before the final newline, to find the one that ends the line above. In
  // "a\nb\nend\n" (8 characters) it starts at 6 and finds 3: the body is "a\nb\n" and the last
  // line "end".
  const size_t last = text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string_view::npos;
  if (last == std::string_view::npos || text.back() != '\n') return {};
  const std::string_view body = text.substr(0, last + 1);
  const auto end = RecordFields(text.substr(last + 1, text.size() - last - 2));
  if (!end || end->size() != 3 || (*end)[0] != "end" || (*end)[2] != ItemChecksum(body)) return {};
  ItemCache cache;
  // Occurrence lines name no item and belong to the item line before them. The pointer stays good
  // as items are added, since a std::map does not move its elements.
  CachedRead* current = nullptr;
  std::string_view rest = body;
  for (int line = 0; !rest.empty(); ++line) {
    const size_t newline = rest.find('\n');
    const std::string_view content = rest.substr(0, newline);
    // The body ends in a newline, so each pass finds one, and the last leaves `rest` empty.
    rest.remove_prefix(newline + 1);
    const auto fields = RecordFields(content);
    if (!fields) return {};
    const std::vector<std::string>& f = *fields;
    const bool header = (line == 0 && content == kFirstLine) ||
                        (line == 1 && f.size() == 3 && f[0] == "reading" &&
                         f[1] == std::to_string(kCalendarReadingVersion) && f[2] == zone) ||
                        (line == 2 && f.size() == 2 && f[0] == "dates" && f[1] == datesPath) ||
                        (line == 3 && f.size() == 2 && f[0] == "folder" && f[1] == folderPath);
    if (line < 4) {
      if (!header) return {};
      continue;
    }
    const auto isFlag = [](const std::string& field) { return field == "0" || field == "1"; };
    if (f[0] == "item" && f.size() == 10 && IsChecksumText(f[2]) && isFlag(f[5]) && isFlag(f[6]) &&
        isFlag(f[7])) {
      const std::optional<CalendarDate> first = DayOf(f[3]);
      const std::optional<CalendarDate> until = DayOf(f[4]);
      // Items by name, each once, as Text writes them.
      if (!first || !until || (!cache.reads_.empty() && cache.reads_.rbegin()->first >= f[1])) {
        return {};
      }
      // The name is greater than all before it, so this makes a new entry and cannot overwrite
      // one.
      CachedRead& read = cache.reads_[f[1]];
      read.window = {*first, *until};
      read.item.fileName = f[1];
      read.item.checksum = f[2];
      read.item.readable = f[5] == "1";
      read.item.tooFrequent = f[6] == "1";
      read.item.toDo = f[7] == "1";
      read.item.uid = f[8];
      read.item.meaning = f[9];
      current = &read;
    } else if (f[0] == "occurrence" && f.size() == 6 && current != nullptr) {
      const std::optional<long long> moment = Number(f[2]);
      if (!moment) return {};
      current->item.occurrences.push_back({f[1], Reminder{f[3], f[4], f[5]}, *moment});
    } else {
      // One line that does not fit, or an occurrence before the first item, drops the whole cache
      // rather than that line.
      return {};
    }
  }
  if ((*end)[1] != std::to_string(cache.reads_.size())) return {};
  return cache;
}

}  // namespace qd
