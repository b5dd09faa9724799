// What a sync read of each item of a folder, kept in the state folder beside
// the record, so that the next sync need not parse again an item whose bytes
// it already read over the days it needs. It holds nothing that cannot be
// worked out again: a cache that is missing, damaged or made by another
// reading of calendars, in another time zone or for other paths is none.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "icalendar/event_dates.h"
#include "sync/sync_plan.h"

namespace qd {

// How many days beyond the days a sync needs an item is read for the cache,
// so that the reads serve the syncs of the weeks after.
inline constexpr int kCachedDaysAhead = 31;

// The local time zone as the reading of times sees it: TZ and the offsets
// from UTC it gives over this year and the next. Reads made under another
// are read again.
std::string LocalZoneIdentity(const CalendarDate& today);

class ItemCache {
 public:
  ItemCache() = default;

  // The reads that `text` holds, when it is a cache of `zone`, this reading
  // of calendars and these paths; an empty cache otherwise.
  static ItemCache Read(std::string_view text, const std::string& zone,
                        const std::string& datesPath, const std::string& folderPath);
  // The cache as text, its last line a checksum of all before it.
  std::string Text(const std::string& zone, const std::string& datesPath,
                   const std::string& folderPath) const;

  // The item `name`, whose bytes have the checksum `checksum`, over `window`
  // (as ItemOfText reads it), from a read over days that cover it; nothing
  // when there is none.
  std::optional<FolderItem> Find(const std::string& name, const std::string& checksum,
                                 const DateWindow& window) const;
  // Keeps `item`, read over `window`.
  void Put(const FolderItem& item, const DateWindow& window);
  // Keeps in `next` the read of `name` as this cache holds it, over all its days.
  void KeepIn(const std::string& name, ItemCache& next) const;

  bool empty() const { return reads_.empty(); }
  size_t size() const { return reads_.size(); }
  // Whether a read was put in (Put) rather than kept from another cache (KeepIn).
  bool HasNewReads() const { return newReads_; }

 private:
  struct CachedRead {
    DateWindow window;
    FolderItem item;
  };
  std::map<std::string, CachedRead> reads_;  // by file name
  bool newReads_ = false;
};

// Of `item`, read over days that cover `window`, what a read over `window` gives.
FolderItem WithinWindow(const FolderItem& item, const DateWindow& window);

}  // namespace qd
