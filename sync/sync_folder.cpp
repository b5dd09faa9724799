#include "sync/sync_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "core/characters.h"
#include "core/conversions.h"
#include "icalendar/calendar_import.h"
#include "icalendar/calendar_parse.h"
#include "icalendar/date_text.h"
#include "os/file_descriptor.h"
#include "os/file_io.h"
#include "sync/item_meaning.h"
#include "sync/sync_checksum.h"

namespace qd {
namespace {

// What the events of a calendar item are: one UID for all, and at most one
// that is not a single instance of the others' series.
struct ItemShape {
  bool usable = false;
  std::string uid;
  int events = 0;
};

ItemShape ShapeOf(const std::vector<IcalComponentPtr>& calendars) {
  ItemShape shape;
  std::set<std::string> uids;
  int masters = 0;
  for (icalcomponent* event : ItemEvents(calendars)) {
    ++shape.events;
    const char* uid = icalcomponent_get_uid(event);
    uids.insert(uid != nullptr ? uid : "");
    if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) == nullptr) ++masters;
  }
  shape.usable = shape.events > 0 && uids.size() == 1 && masters <= 1;
  if (!uids.empty()) shape.uid = *uids.begin();
  return shape;
}

// Whether `line` is `mark` ("BEGIN:" or "END:") and a name, in any case; sets `name` (upper case).
bool IsMark(std::string_view line, std::string_view mark, std::string& name) {
  if (line.size() <= mark.size() || strncasecmp(line.data(), mark.data(), mark.size()) != 0) {
    return false;
  }
  name = UpperText(line.substr(mark.size()));
  while (!name.empty() && IsSpaceOrTab(name.back())) name.pop_back();
  return true;
}

}  // namespace

std::vector<icalcomponent*> ItemEvents(const std::vector<IcalComponentPtr>& calendars) {
  std::vector<icalcomponent*> events;
  for (const IcalComponentPtr& calendar : calendars) {
    for (icalcomponent* event =
             icalcomponent_get_first_component(calendar.get(), ICAL_ANY_COMPONENT);
         event != nullptr;
         event = icalcomponent_get_next_component(calendar.get(), ICAL_ANY_COMPONENT)) {
      const icalcomponent_kind kind = icalcomponent_isa(event);
      if (kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VTODO_COMPONENT) events.push_back(event);
    }
  }
  return events;
}

std::optional<std::vector<EventLines>> EventLinesOf(std::string_view text) {
  std::vector<EventLines> events;
  std::vector<std::string> open;
  std::string name;
  size_t number = 0;
  for (size_t at = 0; at < text.size(); ++number) {
    const size_t newline = text.find('\n', at);
    std::string_view line =
        text.substr(at, newline == std::string_view::npos ? text.size() - at : newline - at);
    at = newline == std::string_view::npos ? text.size() : newline + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsMark(line, "BEGIN:", name)) {
      open.push_back(name);
      if (open.size() == 2 && (name == "VEVENT" || name == "VTODO")) events.push_back({number, 0});
    } else if (IsMark(line, "END:", name)) {
      if (open.empty() || open.back() != name) return std::nullopt;
      if (open.size() == 2 && (name == "VEVENT" || name == "VTODO")) events.back().end = number;
      open.pop_back();
    }
  }
  if (!open.empty()) return std::nullopt;
  return events;
}

bool IsItemName(std::string_view name) {
  constexpr std::string_view kExtension = ".ics";
  return name.size() > kExtension.size() && name.front() != '.' && name.ends_with(kExtension);
}

FolderItem ItemOfText(const std::string& fileName, std::string_view bytes,
                      const DateWindow& window) {
  FolderItem item;
  item.fileName = fileName;
  item.checksum = ItemChecksum(bytes);
  try {
    const std::vector<IcalComponentPtr> calendars = ParseCalendars(bytes);
    const ItemShape shape = ShapeOf(calendars);
    item.uid = shape.uid;
    if (!shape.usable) return item;
    const std::vector<icalcomponent*> events = ItemEvents(calendars);
    item.toDo = std::all_of(events.begin(), events.end(), [](icalcomponent* event) {
      return icalcomponent_isa(event) == ICAL_VTODO_COMPONENT;
    });
    // Its events must stand in its lines as libical read them, so that one can be changed.
    const auto lines = EventLinesOf(bytes);
    if (!lines || lines->size() != static_cast<size_t>(shape.events)) return item;
    // Before the zones that cannot be followed are taken out of it.
    item.meaning = MeaningChecksum(calendars);
    const CalendarRecords records = ReadCalendarRecords(calendars, window);
    if (records.skipped[kSkipNoDate] > 0 || records.skipped[kSkipTooFrequent] > 0 ||
        records.skipped[kSkipTimeZone] > 0 || !records.refusedZones.empty()) {
      item.tooFrequent = records.skipped[kSkipTooFrequent] > 0;
      return item;
    }
    bool single = false;
    for (size_t k = 0; k < records.records.size(); ++k) {
      const std::string& key = records.occurrenceKeys[k];
      single = single || key.empty();
      // A single event counts from the window's first day on, whatever its
      // day; a series' occurrences are in the window.
      if (key.empty() && ReadDateText(records.records[k].dateText) < window.first) continue;
      item.occurrences.push_back({key, records.records[k], records.moments[k]});
    }
    // A single event beside others is no item of one event: removing it would remove them too.
    if (single && shape.events > 1) {
      item.occurrences.clear();
      return item;
    }
    item.readable = true;
  } catch (const CalendarError&) {
    item.occurrences.clear();
  }
  return item;
}

namespace {

// The item `name` of `bytes` over `window`: from `previous` where it holds
// that read, else read now over the weeks ahead as well, for `next`.
FolderItem ReadItemOver(const std::string& name, std::string_view bytes,
                        const std::string& checksum, const DateWindow& window,
                        const ItemCache& previous, ItemCache* next) {
  if (std::optional<FolderItem> cached = previous.Find(name, checksum, window)) {
    if (next != nullptr) previous.KeepIn(name, *next);
    return std::move(*cached);
  }
  const DateWindow ahead{window.first, DaysAfter(window.end, kCachedDaysAhead)};
  FolderItem item = ItemOfText(name, bytes, next != nullptr ? ahead : window);
  if (next == nullptr) return item;
  if (!item.readable && item.tooFrequent) {
    item = ItemOfText(name, bytes, window);
    next->Put(item, window);
    return item;
  }
  next->Put(item, ahead);
  return item.readable ? WithinWindow(item, window) : item;
}

// The days item `name` is read over at first: as far as its pairs reach, and
// as far as the dates file's records.
DateWindow FirstWindowOf(const ItemWindows& windows, const std::string& name) {
  const auto paired = windows.itemEnds.find(name);
  const CalendarDate end = paired == windows.itemEnds.end()
                               ? windows.base.end
                               : std::max(windows.base.end, paired->second);
  return {windows.base.first, std::max(end, windows.matchEnd)};
}

}  // namespace

void CacheItemAgain(int dirFd, const std::string& name, const ItemWindows& windows,
                    ItemCache& cache) {
  FileDescriptor fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const std::optional<std::string> bytes = ReadWhole(fd.get(), kMaxItemBytes);
  if (!bytes) return;
  ReadItemOver(name, *bytes, ItemChecksum(*bytes), FirstWindowOf(windows, name), ItemCache{},
               &cache);
}

bool ReadFolder(int dirFd, const ItemWindows& windows, FolderContents& contents,
                const ItemCache& previous, ItemCache* next) {
  contents = FolderContents{};
  // A descriptor of its own for the listing; the folder's stays for the *at() calls.
  FileDescriptor listFd(openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listFd.valid()) return false;
  const DirectoryStream dir(fdopendir(listFd.get()));
  if (!dir) return false;
  // The stream owns the descriptor now, and closes it.
  (void)listFd.Release();
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
  }
  if (errno != 0) return false;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!IsItemName(name)) {
      ++contents.notItems;
      continue;
    }
    ReadItem read;
    read.item.fileName = name;
    // Never through a link, and never waiting on a FIFO.
    FileDescriptor fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    std::optional<std::string> bytes;
    if (fd.valid() && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
      bytes = ReadWhole(fd.get(), kMaxItemBytes);
    }
    if (bytes) {
      const auto paired = windows.itemEnds.find(name);
      const CalendarDate end = paired == windows.itemEnds.end()
                                   ? windows.base.end
                                   : std::max(windows.base.end, paired->second);
      const std::string checksum = ItemChecksum(*bytes);
      read.item =
          ReadItemOver(name, *bytes, checksum,
                       {windows.base.first, std::max(end, windows.matchEnd)}, previous, next);
      if (!read.item.readable && read.item.tooFrequent && windows.matchEnd > end) {
        read.item = ReadItemOver(name, *bytes, checksum, {windows.base.first, end}, previous, next);
      }
      read.bytes = std::move(*bytes);
      read.device = st.st_dev;
      read.inode = st.st_ino;
    }
    contents.items.push_back(std::move(read));
  }
  return true;
}

}  // namespace qd
