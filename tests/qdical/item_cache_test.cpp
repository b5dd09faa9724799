// The cache of a sync's reads: what it gives for an item is what reading
// the item again gives, and a cache that may not fit (other bytes, other
// days, another zone, another reading, damage) gives nothing.
#include "sync/item_cache.h"

#include <gtest/gtest.h>

#include <set>

#include "sync/sync_checksum.h"
#include "sync/sync_folder.h"
#include "sync_fixture.h"

namespace qd {
namespace {

using test::EventItem;

const CalendarDate kToday{2026, 12, 20};

// Items of each kind: a single event, a weekly series with an exception, a
// timed event in a zone of its own, one that cannot be read, one too dense
// for long windows.
std::vector<std::pair<std::string, std::string>> Items() {
  return {
      {"tea.ics", EventItem("tea", {2026, 12, 24}, "Ann - Tea")},
      {"gym.ics", EventItem("gym", {2026, 12, 21}, "Bob - Gym", "FREQ=WEEKLY;COUNT=30",
                            "EXDATE;VALUE=DATE:20261228\n")},
      {"yoga.ics",
       test::Calendar("BEGIN:VTIMEZONE\nTZID:Europe/Berlin\nBEGIN:STANDARD\n"
                      "DTSTART:19701025T030000\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\n"
                      "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nEND:STANDARD\nBEGIN:DAYLIGHT\n"
                      "DTSTART:19700329T020000\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\n"
                      "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\nEND:VTIMEZONE\n"
                      "BEGIN:VEVENT\nUID:yoga\nDTSTAMP:20240101T000000Z\n"
                      "DTSTART;TZID=Europe/Berlin:20261222T180000\nRRULE:FREQ=WEEKLY;COUNT=8\n"
                      "SUMMARY:Yoga class\nEND:VEVENT\n")},
      {"cut.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:c\r\n"},
      {"often.ics", EventItem("often", {2026, 12, 1}, "Often", "FREQ=HOURLY;INTERVAL=2")},
  };
}

// What an item read gives, as text, to compare two reads.
std::string Described(const FolderItem& item) {
  std::string text = item.fileName + " " + item.uid + " " + item.checksum + " " + item.meaning +
                     (item.readable ? " readable" : " unreadable") +
                     (item.tooFrequent ? " too frequent" : "") + "\n";
  for (const ItemOccurrence& occurrence : item.occurrences) {
    text += "  " + occurrence.key + " " + std::to_string(occurrence.moment) + " " +
            occurrence.reminder.dateText + " [" + occurrence.reminder.name + "] [" +
            occurrence.reminder.message + "]\n";
  }
  return text;
}

TEST(ItemCache, GivesWhatAReadOfTheSameBytesOverTheSameDaysGives) {
  test::ScopedEnv zone("TZ", "America/New_York");
  tzset();
  const std::string identity = LocalZoneIdentity(kToday);
  // Read once over a window and the weeks after, as a sync caches it ...
  ItemCache cache;
  const DateWindow cached{DaysAfter(kToday, -1), DaysAfter(kToday, 60 + kCachedDaysAhead)};
  for (const auto& [name, bytes] : Items()) cache.Put(ItemOfText(name, bytes, cached), cached);
  // ... through its text ...
  const ItemCache read = ItemCache::Read(cache.Text(identity, "/d", "/f"), identity, "/d", "/f");
  ASSERT_FALSE(read.empty());
  // ... it serves later days and shorter windows as a new read does, and no
  // window it does not cover.
  for (const int later : {0, 1, 10, 31}) {
    for (const int days : {10, 60}) {
      const DateWindow window{DaysAfter(kToday, later - 1), DaysAfter(kToday, later + days)};
      for (const auto& [name, bytes] : Items()) {
        SCOPED_TRACE(name + ", " + std::to_string(later) + " days later over " +
                     std::to_string(days));
        const FolderItem fresh = ItemOfText(name, bytes, window);
        const std::optional<FolderItem> found = read.Find(name, ItemChecksum(bytes), window);
        if (name == "often.ics") {
          // Too dense for the long read, not for these: never served from it.
          EXPECT_TRUE(fresh.readable);
          EXPECT_FALSE(found.has_value());
          continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(Described(*found), Described(fresh));
      }
    }
  }
  const auto items = Items();
  const auto& [name, bytes] = items[1];
  EXPECT_FALSE(read.Find(name, ItemChecksum(bytes + "\n"), cached)) << "other bytes";
  EXPECT_FALSE(read.Find(name, ItemChecksum(bytes), {DaysAfter(kToday, -2), cached.end}))
      << "an earlier first day";
  EXPECT_FALSE(read.Find(name, ItemChecksum(bytes), {cached.first, DaysAfter(cached.end, 1)}))
      << "a later end";
  EXPECT_FALSE(read.Find("other.ics", ItemChecksum(bytes), cached)) << "another item";
  tzset();
}

TEST(ItemCache, ACacheThatMayNotFitIsNone) {
  ItemCache cache;
  const DateWindow window{kToday, DaysAfter(kToday, 30)};
  const auto items = Items();
  const auto& [name, bytes] = items[0];
  cache.Put(ItemOfText(name, bytes, window), window);
  const std::string text = cache.Text("zone A", "/d", "/f");
  ASSERT_FALSE(ItemCache::Read(text, "zone A", "/d", "/f").empty());
  std::string damaged = text;
  damaged[damaged.size() / 2] ^= 1;
  std::string otherReading = text;
  otherReading.replace(otherReading.find("reading\t") + 8, 1, "0");
  const std::vector<std::pair<const char*, ItemCache>> none = {
      {"another zone", ItemCache::Read(text, "zone B", "/d", "/f")},
      {"another dates file", ItemCache::Read(text, "zone A", "/e", "/f")},
      {"another folder", ItemCache::Read(text, "zone A", "/d", "/g")},
      {"a byte changed", ItemCache::Read(damaged, "zone A", "/d", "/f")},
      {"another reading of calendars", ItemCache::Read(otherReading, "zone A", "/d", "/f")},
      {"cut short", ItemCache::Read(text.substr(0, text.size() - 3), "zone A", "/d", "/f")},
      {"empty", ItemCache::Read("", "zone A", "/d", "/f")},
  };
  for (const auto& [what, read] : none) EXPECT_TRUE(read.empty()) << what;
}

TEST(ItemCache, TheZoneIsToldByItsOffsetsNotOnlyByItsName) {
  const std::vector<const char*> zones = {"UTC0", "Europe/Berlin", "America/New_York",
                                          "Pacific/Kiritimati"};
  std::set<std::string> identities;
  for (const char* name : zones) {
    test::ScopedEnv zone("TZ", name);
    tzset();
    identities.insert(LocalZoneIdentity(kToday));
  }
  tzset();
  EXPECT_EQ(identities.size(), zones.size());
}

}  // namespace
}  // namespace qd
