// Reading a calendar folder (a vdir collection): each entry looked at once,
// through the folder opened once and never through a link; each item read
// once, its occurrences found by the import's own rules.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "icalendar/event_dates.h"
#include "icalendar/libical_handles.h"
#include "sync/item_cache.h"
#include "sync/sync_plan.h"

namespace qd {

// An item as read: what the decisions see, and what a later change of it
// checks against.
struct ReadItem {
  FolderItem item;
  std::string bytes;
  dev_t device = 0;
  ino_t inode = 0;
};

struct FolderContents {
  std::vector<ReadItem> items;  // by file name
  // Entries that are no items: hidden files, temporary files, names without
  // ".ics", and folders, links and other non-files of any name but *.ics
  // (those are items that cannot be read).
  int notItems = 0;
};

// The most bytes an item may have to be read.
inline constexpr size_t kMaxItemBytes = 4 << 20;

// Whether `name` is an item's name: it ends in ".ics", has something before
// that and does not begin with a dot.
bool IsItemName(std::string_view name);

// The events and to-dos directly inside `calendars`, in order: those whose
// lines EventLinesOf finds.
std::vector<icalcomponent*> ItemEvents(const std::vector<IcalComponentPtr>& calendars);

// The lines of one event or to-do of an item's text: of its BEGIN line and
// of its END line, counted from 0.
struct EventLines {
  size_t begin = 0;
  size_t end = 0;
};

// The events and to-dos of `text` (directly inside a VCALENDAR), in order,
// by their lines; nothing when its BEGIN and END lines do not pair up, each
// END naming the component its BEGIN opened.
std::optional<std::vector<EventLines>> EventLinesOf(std::string_view text);

// The folder item that `bytes` make, for the file `fileName`: its UID, its
// meaning and its occurrences from `window`.first on (a recurring event's up
// to `window`.end, since a single event counts whatever its day). It cannot
// be read when it is no calendar, holds no event or to-do the import takes,
// holds events of more than one UID (or more than one event besides those of
// single instances), has an event that the import skips for want of a date,
// a time zone or a rule it can follow, or lines that do not pair up
// (EventLinesOf).
FolderItem ItemOfText(const std::string& fileName, std::string_view bytes,
                      const DateWindow& window);

// How far each item of a folder is read.
struct ItemWindows {
  DateWindow base;  // every item: from this first day, and up to this end at least
  // The items a record pairs: up to this day at least, so that every pair
  // meets its occurrence.
  std::map<std::string, CalendarDate> itemEnds;
  // Farther still where a series allows it (it does not recur too often for
  // it), so that records of the dates file beyond the window find their
  // occurrences.
  CalendarDate matchEnd;
};

// The entries of the folder open as `dirFd`, each item read once (twice for
// a series too frequent for `windows`.matchEnd), or taken from `previous`
// where it read the same bytes over days that cover the window; `next`
// gets every read for the next sync. Returns false (errno set) when the
// folder cannot be listed.
bool ReadFolder(int dirFd, const ItemWindows& windows, FolderContents& contents,
                const ItemCache& previous = {}, ItemCache* next = nullptr);

// Reads the item `name` of the folder open as `dirFd` again, as ReadFolder
// would, into `cache`: an item this sync wrote, which the next sync then
// need not parse. Nothing is put there when it cannot be opened.
void CacheItemAgain(int dirFd, const std::string& name, const ItemWindows& windows,
                    ItemCache& cache);

}  // namespace qd
