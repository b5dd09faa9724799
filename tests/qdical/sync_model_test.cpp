// The sync against a small model: random changes on both sides (records
// added and removed, items added, removed and changed, series and their
// exceptions, equal twins on one side and across both, a file close to its
// 1000 records, days passing) with a sync after each round, run on real
// files. After each sync: both sides agree from today on (less what did not
// fit), nothing added on either side is lost, no record is doubled, what
// one side removed is gone from both, nothing older than today and nothing
// that is no item is touched, and a second sync changes nothing.
//
// Rounds also vary how the sync runs, each described where the model deals
// with it: two runs of the installed qdical at once (Run), a lost state
// folder (LoseState, and the union checked in SyncAndCheck), a trip to
// another zone (Trip), another window than the usual (View), a phone that
// writes an item back unchanged as the editor removes its record (Change),
// and a second calendar folder synced after the first, in the same run or
// a run of its own (kPools, CheckUntouchedAndSettled).
//
// The seeds are fixed; QD_SYNC_MODEL_SEED adds one (and QD_SYNC_MODEL_ROUNDS
// sets the rounds of each) for longer runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "os/system_clock.h"
#include "sync_fixture.h"

namespace qd {
namespace {

using test::CountsOf;
using test::Described;
using test::IcalDate;
using test::ReadFile;
using test::RecordCounts;
using test::SyncScratch;
using test::WriteText;

constexpr int kDays = 60;
// The other windows a round may sync with.
const std::vector<int> kOtherDays = {10, 30, 365};
// The farthest ahead records are typed.
constexpr int kTypedAhead = 400;

// The calendar folders, in the order every run syncs them: a record typed
// goes into the first.
const std::vector<std::string> kFolders = {"cal", "cal2"};

// `text` escaped as an iCalendar TEXT value.
std::string Escape(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == ',' || c == ';' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The SUMMARY that gives `name` and `message` on import.
std::string SummaryFor(const std::string& name, const std::string& message) {
  return Escape(name.empty() ? message : name + " - " + message);
}

// The texts records and items are made of: a small pool, so that equal
// twins come by themselves. The first folder's are also those typed; the
// second folder's phone writes texts of its own, so that whatever of one
// folder turned up in the other would show.
struct TextPool {
  std::vector<std::string> names;
  std::vector<std::string> messages;
};
const std::vector<TextPool> kPools = {
    {{"Ann", "Bob", ""}, {"Tea", "Gym", "Call home", "Party, at 8; bring \"cake\""}},
    {{"Cy", "Dee", ""}, {"Swim", "Dentist", "Work; late"}},
};

// Whether `message` begins with a time of day, as the import writes an event at one.
bool Timed(const std::string& message) {
  const auto digit = [&](size_t at) { return message[at] >= '0' && message[at] <= '9'; };
  return message.size() >= 6 && digit(0) && digit(1) && message[2] == ':' && digit(3) && digit(4) &&
         message[5] == ' ';
}

// The message of `record` without its time of day.
std::string Untimed(const std::string& message) {
  return Timed(message) ? message.substr(6) : message;
}

// The folder whose texts `record` holds (an index of kFolders).
size_t PoolOf(const Reminder& record) {
  const std::vector<std::string>& second = kPools[1].messages;
  return std::find(second.begin(), second.end(), Untimed(record.message)) != second.end() ? 1 : 0;
}

// The zones a trip goes to, as TZ names them, and their rules written out
// for a machine without the zone files.
struct Zone {
  const char* name;
  const char* rules;
};
const std::vector<Zone> kZones = {
    {"UTC", "UTC0"},
    {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"},
    {"America/New_York", "EST5EDT,M3.2.0,M11.1.0"},
    {"Pacific/Kiritimati", "<+14>-14"},  // UTC+14
    {"Etc/GMT+12", "<-12>+12"},          // UTC-12
};

std::string TzOf(const Zone& zone) {
  return std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / zone.name)
             ? zone.name
             : zone.rules;
}

// Berlin's zone as phones write it into an item that uses it.
const std::string kBerlinZone =
    "BEGIN:VTIMEZONE\nTZID:Europe/Berlin\nBEGIN:STANDARD\nDTSTART:19701025T030000\n"
    "TZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n"
    "END:STANDARD\nBEGIN:DAYLIGHT\nDTSTART:19700329T020000\nTZOFFSETFROM:+0100\n"
    "TZOFFSETTO:+0200\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\nEND:VTIMEZONE\n";

// An event at a time of day as a phone writes it: in UTC, or in Berlin's
// zone; with `rule` a series from it.
std::string TimedItem(const std::string& uid, const CalendarDate& date, int hour, int minute,
                      bool berlin, const std::string& summary, const std::string& rule = "") {
  char start[64];
  std::snprintf(start, sizeof start,
                berlin ? "DTSTART;TZID=Europe/Berlin:%sT%02d%02d00" : "DTSTART:%sT%02d%02d00Z",
                IcalDate(date).c_str(), hour, minute);
  return test::Calendar((berlin ? kBerlinZone : "") + "BEGIN:VEVENT\nUID:" + uid +
                        "\nDTSTAMP:20240101T000000Z\n" + start + "\nSUMMARY:" + summary + "\n" +
                        (rule.empty() ? "" : "RRULE:" + rule + "\n") + "END:VEVENT\n");
}

// The bytes of every file below `folder` that is not an item (and of what
// links there point to), to show that a sync never touches them.
std::map<std::string, std::string> NonItems(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string relative = std::filesystem::relative(entry.path(), folder).string();
    const std::string name = entry.path().filename().string();
    const bool item = entry.path().parent_path() == folder && name.ends_with(".ics") &&
                      name[0] != '.' && entry.is_regular_file() && !entry.is_symlink();
    if (item || entry.is_directory()) continue;
    files[relative] = entry.is_symlink()
                          ? "link to " + std::filesystem::read_symlink(entry).string()
                          : ReadFile(entry.path());
  }
  return files;
}

// How the items `after` differ from `before` (both by name), in a few
// lines: those made, removed and changed, with the lines that say what a
// made one reminds of.
std::string ItemChanges(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string text;
  for (const auto& [name, bytes] : after) {
    const auto found = before.find(name);
    if (found == before.end()) {
      text += "  made " + name + ":";
      std::istringstream lines(bytes);
      std::string line;
      while (std::getline(lines, line)) {
        if (line.starts_with("DTSTART") || line.starts_with("SUMMARY")) text += " " + line;
      }
      text += "\n";
    } else if (found->second != bytes) {
      text += "  changed " + name + "\n";
    }
  }
  for (const auto& [name, bytes] : before) {
    if (after.count(name) == 0) text += "  removed " + name + "\n";
  }
  return text;
}

// What the summary line of one folder's sync says.
struct Summary {
  bool nothingChanged = false;
  int fileAdded = 0;
  int fileRemoved = 0;
  int fileChanged = 0;
  int folderAdded = 0;
  int folderRemoved = 0;
  int folderChanged = 0;
  int notFit = 0;
};

// The summary lines of a run that synced `folders`, by folder: a run of one
// folder names none, a run of several begins each line with the folder's.
std::map<std::string, Summary> SummariesOf(const std::string& out,
                                           const std::vector<std::string>& folders) {
  static const std::regex kLine(
      "^(?:([^ :]+): )?(nothing changed; )?file: added ([0-9]+), removed ([0-9]+), changed "
      "([0-9]+); folder: added ([0-9]+), removed ([0-9]+), changed ([0-9]+); left alone "
      "[0-9]+; would not fit ([0-9]+)");
  std::map<std::string, Summary> summaries;
  std::istringstream lines(out);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (!std::regex_search(line, match, kLine)) continue;
    const std::string folder = match[1].matched ? match[1].str() : folders.front();
    summaries[folder] = {match[2].matched,    std::stoi(match[3]), std::stoi(match[4]),
                         std::stoi(match[5]), std::stoi(match[6]), std::stoi(match[7]),
                         std::stoi(match[8]), std::stoi(match[9])};
  }
  return summaries;
}

// One occurrence of an item as the model reads it: which one (its
// OccurrenceKey, empty for a single event) and the record it gives.
struct Occurrence {
  std::string key;
  Reminder record;
};

// What one item gives in a round's view: see SyncModel::View.
struct ItemView {
  std::string item;  // "FOLDER/NAME"
  std::vector<Occurrence> occurrences;
  std::vector<bool> paired;  // of each occurrence: a record of the file pairs it
};

// An item of one of the folders.
struct ItemRef {
  size_t folder;  // an index of kFolders
  std::string name;
};

class SyncModel {
 public:
  explicit SyncModel(unsigned seed) : random_(seed), clock_(test::ClockAt(2026, 12, 20)) {
    today_ = {2026, 12, 20};
    // What no sync may touch: a hidden file, a journal, a sub-folder with an
    // item in it, a link to an item outside.
    WriteText(scratch_.cal() / ".hidden.ics", test::EventItem("hidden", today_, "Hidden"));
    WriteText(scratch_.cal() / "journal.ics",
              test::Calendar("BEGIN:VJOURNAL\nUID:j\nDTSTAMP:20240101T000000Z\nSUMMARY:Notes\n"
                             "END:VJOURNAL\n"));
    std::filesystem::create_directories(scratch_.cal() / "sub");
    WriteText(scratch_.cal() / "sub" / "inner.ics", test::EventItem("inner", today_, "Inner"));
    WriteText(scratch_.path() / "outside.ics", test::EventItem("outside", today_, "Outside"));
    std::filesystem::create_symlink("../outside.ics", scratch_.cal() / "link.ics");
    // Records of past days, which no sync may touch.
    past_ = {{"01-02-2020", "Old", "Past"}, {"12-19-2026", "", "Yesterday"}};
    test::SaveDates(past_);
    untouchable_ = NonItems(scratch_.cal());
    outside_ = ReadFile(scratch_.path() / "outside.ics");
  }

  // One round: a few random changes on both sides, then a sync and its
  // checks; or now and then a trip to another zone, with nothing else changed.
  void Round(int round) {
    trace_ = "round " + std::to_string(round) + ":";
    days_ = kDays;
    lostState_ = false;
    overlap_ = Pick(0, 7) == 0;
    separateRuns_ = Pick(0, 1) == 0;
    if (overlap_) trace_ += " (two at once)";
    if (second_ && separateRuns_) trace_ += " (a run for each folder)";
    if (round > 1 && Pick(0, 9) == 0) {
      Trip();
      return;
    }
    if (Pick(0, 5) == 0) {
      days_ = OneOf(kOtherDays);
      trace_ += " (--days " + std::to_string(days_) + ")";
    }
    if (!second_ && round > 1 && Pick(0, 7) == 0) AddSecondFolder();
    const int changes = Pick(1, 6);
    for (int k = 0; k < changes; ++k) Change();
    if (Pick(0, 4) == 0) PassDays(Pick(1, 30));
    if (round > 1 && Pick(0, 11) == 0) {
      lostState_ = true;
      trace_ += " (state lost)";
    }
    SyncAndCheck();
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  template <typename T>
  const T& OneOf(const std::vector<T>& values) {
    return values[static_cast<size_t>(Pick(0, static_cast<int>(values.size()) - 1))];
  }

  std::vector<std::string> Folders() const {
    return {kFolders.begin(), kFolders.begin() + (second_ ? 2 : 1)};
  }
  std::filesystem::path Dir(size_t folder) const { return scratch_.path() / kFolders[folder]; }
  std::filesystem::path PathOf(const ItemRef& item) const { return Dir(item.folder) / item.name; }
  static std::string KeyOf(const ItemRef& item) { return kFolders[item.folder] + "/" + item.name; }

  // The folder a phone change goes to.
  size_t PhoneFolder() { return second_ && Pick(0, 2) == 0 ? 1 : 0; }

  // A record from the small pool of folder `folder`'s texts.
  Reminder NewRecord(size_t folder = 0, int maxDays = kDays + 10) {
    const TextPool& pool = kPools[folder];
    return {DateText(DaysAfter(today_, Pick(0, maxDays))), OneOf(pool.names), OneOf(pool.messages)};
  }

  std::vector<Reminder> FileNow() const { return SyncScratch::FileRecordsFrom(today_); }

  // The records of the dates file from today on that hold folder `folder`'s texts.
  std::vector<Reminder> FileNowOf(size_t folder) const {
    std::vector<Reminder> records = FileNow();
    std::erase_if(records, [&](const Reminder& record) { return PoolOf(record) != folder; });
    return records;
  }

  // The days the round's view covers: its window, and never less than the
  // usual one, so that what the usual window holds stays in sight.
  int ViewDays() const { return std::max(days_, kDays); }

  // Every occurrence of `item` from today on, as far as records are typed
  // beyond the view; read once for each of its contents, day and zone.
  const std::vector<Occurrence>& OccurrencesOf(const ItemRef& item) {
    const std::string text = ReadFile(PathOf(item));
    const std::string key = ReadKey() + text;
    const auto found = fromToday_.find(key);
    if (found != fromToday_.end()) return found->second;
    std::vector<Occurrence> occurrences = ReadFromYesterday(key, text);
    std::erase_if(occurrences, [&](const Occurrence& one) {
      return !(ReadDateText(one.record.dateText) >= today_);
    });
    return fromToday_[key] = occurrences;
  }

  // What the reading of an item depends on besides its text.
  std::string ReadKey() const {
    return zone_ + " " + DateText(today_) + " " + std::to_string(ViewDays()) + "\n";
  }

  // Every occurrence of the item `text` from yesterday on (where a sync
  // begins to read), as far as records are typed beyond the view.
  const std::vector<Occurrence>& ReadFromYesterday(const std::string& key,
                                                   const std::string& text) {
    const auto found = fromYesterday_.find(key);
    if (found != fromYesterday_.end()) return found->second;
    const CalendarDate yesterday = DaysAfter(today_, -1);
    std::vector<Occurrence> occurrences;
    try {
      const CalendarRecords read =
          ReadCalendarRecords(text, ImportWindow(yesterday, ViewDays() + kTypedAhead + 1));
      for (size_t k = 0; k < read.records.size(); ++k) {
        if (ReadDateText(read.records[k].dateText) >= yesterday) {
          occurrences.push_back({read.occurrenceKeys[k], read.records[k]});
        }
      }
    } catch (const CalendarError&) {
    }
    return fromYesterday_[key] = occurrences;
  }

  // The occurrences of `item` that a sync in the round's window keeps in
  // step whatever the dates file holds: those in the window (a single event
  // whatever its day), and those beyond it that the last sync paired.
  std::vector<Occurrence> InStep(const ItemRef& item) {
    const CalendarDate end = DaysAfter(today_, days_);
    const auto paired = pairs_.find(KeyOf(item));
    std::vector<Occurrence> kept;
    for (const Occurrence& occurrence : OccurrencesOf(item)) {
      if (occurrence.key.empty() || !(ReadDateText(occurrence.record.dateText) >= end) ||
          (paired != pairs_.end() && paired->second.count(occurrence.key) > 0)) {
        kept.push_back(occurrence);
      }
    }
    return kept;
  }

  // The occurrences the last sync paired, as this round's sync knows them:
  // none of the first folder's when the record of its sync is lost.
  using Pairs = std::map<std::string, std::set<std::string>>;
  Pairs LastPairs() const {
    Pairs pairs = pairs_;
    if (lostState_) {
      std::erase_if(pairs, [](const auto& item) { return item.first.starts_with("cal/"); });
    }
    return pairs;
  }

  // The occurrences that `views` pair with a record, by item and key.
  static Pairs PairedIn(const std::vector<ItemView>& views) {
    Pairs pairs;
    for (const ItemView& view : views) {
      for (size_t k = 0; k < view.occurrences.size(); ++k) {
        if (view.paired[k]) pairs[view.item].insert(view.occurrences[k].key);
      }
    }
    return pairs;
  }

  // What the folders' items give as a sync sees them, and which of their
  // occurrences a record of `file` pairs. The occurrences of `pairs` take
  // their records first; then the others, item by item in the sync's order,
  // take what is left of equal records. An occurrence is in the view when
  // it is in the window (a single event whatever its day), is one of
  // `pairs`, or takes a record (a record typed far ahead is an
  // occurrence's, not a new item). After a sync (`after`), with the pairs it
  // found and kept as `pairs`, the occurrences in the window take theirs
  // before those beyond it: those are what it added.
  //
  // The window bounds what a sync adds, never what it keeps in step: a
  // round with a shorter window than the last sees the occurrences the last
  // one paired beyond it (a retitle or a deletion there still counts), and
  // not those of a new series beyond it, which come with a longer window.
  std::vector<ItemView> View(const RecordCounts& file, const Pairs& pairs, bool after = false) {
    const CalendarDate end = DaysAfter(today_, days_);
    RecordCounts left = file;
    const auto take = [&](const Reminder& record) {
      const auto found = left.find(record);
      if (found == left.end() || found->second == 0) return false;
      --found->second;
      return true;
    };
    // Of each occurrence of each item: 0 out of the view, 1 in it, 2 in it and paired.
    std::vector<ItemRef> items;
    std::vector<std::vector<int>> states;
    for (size_t folder = 0; folder < Folders().size(); ++folder) {
      for (const std::string& name : SyncScratch::ItemNamesIn(Dir(folder))) {
        const ItemRef item{folder, name};
        const auto paired = pairs.find(KeyOf(item));
        std::vector<int>& state = states.emplace_back();
        for (const Occurrence& occurrence : OccurrencesOf(item)) {
          const bool known = paired != pairs.end() && paired->second.count(occurrence.key) > 0;
          state.push_back(known ? (take(occurrence.record) ? 2 : 1) : 0);
        }
        items.push_back(item);
      }
    }
    for (const bool inWindowOnly : {after, false}) {
      for (size_t k = 0; k < items.size(); ++k) {
        const std::vector<Occurrence>& occurrences = OccurrencesOf(items[k]);
        for (size_t o = 0; o < occurrences.size(); ++o) {
          const Occurrence& occurrence = occurrences[o];
          const bool inWindow =
              occurrence.key.empty() || !(ReadDateText(occurrence.record.dateText) >= end);
          if (states[k][o] != 0 || (inWindowOnly && !inWindow)) continue;
          states[k][o] = take(occurrence.record) ? 2 : (inWindow ? 1 : 0);
        }
      }
    }
    std::vector<ItemView> views;
    for (size_t k = 0; k < items.size(); ++k) {
      ItemView& view = views.emplace_back();
      view.item = KeyOf(items[k]);
      const std::vector<Occurrence>& occurrences = OccurrencesOf(items[k]);
      for (size_t o = 0; o < occurrences.size(); ++o) {
        if (states[k][o] == 0) continue;
        view.occurrences.push_back(occurrences[o]);
        view.paired.push_back(states[k][o] == 2);
      }
    }
    return views;
  }

  // What the sync finds paired and keeps: the last sync's pairs it knows,
  // and what `before` (its view) pairs.
  Pairs KeptPairs(const std::vector<ItemView>& before) const {
    Pairs pairs = LastPairs();
    for (const auto& [item, keys] : PairedIn(before)) pairs[item].insert(keys.begin(), keys.end());
    return pairs;
  }

  static RecordCounts CountsOfView(const std::vector<ItemView>& views) {
    RecordCounts counts;
    for (const ItemView& view : views) {
      for (const Occurrence& occurrence : view.occurrences) ++counts[occurrence.record];
    }
    return counts;
  }

  RecordCounts FolderNow(const RecordCounts& file) { return CountsOfView(View(file, LastPairs())); }

  // The bytes of every item of every folder, by "FOLDER/NAME".
  std::map<std::string, std::string> ItemBytes() const {
    std::map<std::string, std::string> items;
    for (size_t folder = 0; folder < Folders().size(); ++folder) {
      for (const std::string& name : SyncScratch::ItemNamesIn(Dir(folder))) {
        items[KeyOf({folder, name})] = ReadFile(Dir(folder) / name);
      }
    }
    return items;
  }

  // Saves the past records and then `inWindow` as the dates file.
  void SaveFile(const std::vector<Reminder>& inWindow) {
    std::vector<Reminder> all = past_;
    all.insert(all.end(), inWindow.begin(), inWindow.end());
    // The editor takes no record past the 1000th.
    if (all.size() > static_cast<size_t>(kMaxReminders)) all.resize(kMaxReminders);
    test::SaveDates(all);
    past_.resize(std::min(past_.size(), all.size()));
  }

  // Marks `item` as changed or added since the last sync.
  void Touch(const ItemRef& item) { touched_.insert(KeyOf(item)); }
  // Marks `item`, which the last sync saw, as about to be edited: what it
  // gave then still counts as unchanged where the edit leaves it so.
  void Edit(const ItemRef& item) {
    const std::string key = KeyOf(item);
    if (touched_.count(key) == 0 && editedFrom_.count(key) == 0) {
      for (const Occurrence& occurrence : InStep(item))
        editedFrom_[key].push_back(occurrence.record);
    }
    Touch(item);
  }

  // The items by folder, by what they hold but their UID and stamp, and then
  // by name: the names, UIDs and stamps of the items a sync makes are
  // random, and the choices of a seed must not depend on them.
  std::vector<ItemRef> ItemsInStableOrder() const {
    std::vector<std::tuple<size_t, std::string, std::string>> items;
    for (size_t folder = 0; folder < Folders().size(); ++folder) {
      for (const std::string& name : SyncScratch::ItemNamesIn(Dir(folder))) {
        std::string text = ReadFile(Dir(folder) / name);
        for (const char* property : {"UID:", "DTSTAMP:"}) {
          const size_t at = text.find(std::string("\n") + property);
          if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at - 1);
        }
        const bool ours = name.find("@quill-daystone") != std::string::npos;
        items.push_back({folder, ours ? text : "", name});
      }
    }
    std::sort(items.begin(), items.end());
    std::vector<ItemRef> refs;
    for (const auto& item : items) refs.push_back({std::get<0>(item), std::get<2>(item)});
    return refs;
  }

  ItemRef NewItem(size_t folder) { return {folder, "phone-" + std::to_string(++items_) + ".ics"}; }

  // `text` with its summary made `record`'s texts; nothing when it has none
  // or already holds them.
  static std::optional<std::string> Retitled(std::string text, const Reminder& record) {
    const size_t summary = text.find("\r\nSUMMARY:");
    if (summary == std::string::npos) return std::nullopt;
    const size_t lineEnd = text.find("\r\n", summary + 2);
    const std::string before = text;
    text.replace(summary + 2, lineEnd - summary - 2,
                 "SUMMARY:" + SummaryFor(record.name, record.message));
    if (text == before) return std::nullopt;
    return text;
  }

  // A moment of today in UTC, as a phone stamps what it writes.
  std::string Stamp() {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%sT%02d%02d%02dZ", IcalDate(today_).c_str(), Pick(0, 23),
                  Pick(0, 59), Pick(0, 59));
    return stamp;
  }

  // `text` as a phone writes back an item without changing what it reminds
  // of: a new stamp, a sequence, a time of last change, an alarm added or
  // dismissed, a note, its lines in another order.
  std::string QuietlyRewritten(std::string text) {
    const size_t end = text.rfind("END:VEVENT");
    const int what = Pick(1, 63);
    std::string lines;
    if (what & 1) lines += "SEQUENCE:" + std::to_string(Pick(1, 9)) + "\r\n";
    if (what & 2) lines += "LAST-MODIFIED:" + Stamp() + "\r\n";
    if (what & 4) lines += "X-MOZ-LASTACK:20261220T120000Z\r\n";
    if (what & 8) {
      lines +=
          "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\n"
          "END:VALARM\r\n";
    }
    if (what & 16) lines += "DESCRIPTION:seen " + std::to_string(Pick(0, 1 << 20)) + "\r\n";
    text.insert(end, lines);
    const size_t stamp = text.find("\r\nDTSTAMP:");
    if (stamp != std::string::npos) {
      const size_t value = stamp + 10;
      text.replace(value, text.find("\r\n", value) - value, Stamp());
    }
    const size_t summary = text.find("\r\nSUMMARY:");
    if ((what & 32) && summary != std::string::npos) {
      // The summary moves to the end of the event, unless it goes on in a folded line.
      const size_t lineEnd = text.find("\r\n", summary + 2);
      if (text[lineEnd + 2] != ' ' && text[lineEnd + 2] != '\t') {
        const std::string line = text.substr(summary + 2, lineEnd - summary);
        text.erase(summary + 2, line.size());
        text.insert(text.rfind("END:VEVENT"), line);
      }
    }
    return text;
  }

  // A phone's event on `date`, now and then at a time of day (in UTC or in
  // Berlin's zone), sometimes with the texts of the last one at a time of
  // day and a few hours from it.
  std::string PhoneEvent(const std::string& uid, CalendarDate date, Reminder record) {
    if (Pick(0, 3) != 0) return test::EventItem(uid, date, SummaryFor(record.name, record.message));
    if (lastTimed_ && PoolOf(*lastTimed_) == PoolOf(record) && Pick(0, 2) == 0) {
      record = *lastTimed_;
      date = DaysAfter(*ReadDateText(record.dateText), Pick(-1, 1));
      if (!(date >= today_)) date = today_;
    }
    lastTimed_ = record;
    lastTimed_->dateText = DateText(date);
    return TimedItem(uid, date, Pick(0, 23), Pick(0, 1) * 30, Pick(0, 1) == 0,
                     SummaryFor(record.name, record.message));
  }

  void Change() {
    std::vector<Reminder> file = FileNow();
    const int change = Pick(0, 14);
    const std::vector<ItemRef> items = (change >= 7 && change <= 9) || change == 14
                                           ? ItemsInStableOrder()
                                           : std::vector<ItemRef>{};
    switch (change) {
      case 0:
      case 1: {  // a record typed in the editor
        const Reminder record = NewRecord();
        file.push_back(record);
        SaveFile(file);
        trace_ += " file+" + record.dateText;
        break;
      }
      case 2: {  // a record removed in the editor
        if (file.empty()) return;
        file.erase(file.begin() + Pick(0, static_cast<int>(file.size()) - 1));
        SaveFile(file);
        trace_ += " file-";
        break;
      }
      case 3: {  // a twin of a record, on the same side or the other
        if (Pick(0, 1) == 0) {
          // Typed: of the texts that are typed.
          const std::vector<Reminder> typed = FileNowOf(0);
          if (typed.empty()) return;
          file.push_back(OneOf(typed));
          SaveFile(file);
          trace_ += " file-twin";
        } else {
          const size_t folder = PhoneFolder();
          const std::vector<Reminder> ofFolder = FileNowOf(folder);
          if (ofFolder.empty()) return;
          const Reminder twin = OneOf(ofFolder);
          const ItemRef item = NewItem(folder);
          WriteText(PathOf(item), test::EventItem(item.name, *ReadDateText(twin.dateText),
                                                  SummaryFor(twin.name, twin.message)));
          Touch(item);
          trace_ += " item-twin";
        }
        break;
      }
      case 4:
      case 5: {  // an event added on the phone, now and then at a time of day
        const size_t folder = PhoneFolder();
        const Reminder record = NewRecord(folder);
        const ItemRef item = NewItem(folder);
        WriteText(PathOf(item), PhoneEvent(item.name, *ReadDateText(record.dateText), record));
        Touch(item);
        trace_ += " item+";
        break;
      }
      case 6: {  // a series added on the phone, sometimes with an exception already
        const size_t folder = PhoneFolder();
        const Reminder record = NewRecord(folder, kDays);
        const ItemRef item = NewItem(folder);
        const bool daily = Pick(0, 5) == 0;
        const std::string rule = std::string(daily ? "FREQ=DAILY" : "FREQ=WEEKLY") +
                                 ";COUNT=" + std::to_string(Pick(2, daily ? 90 : 12));
        const CalendarDate start = DaysAfter(today_, -Pick(0, 10) + 10);
        const std::string summary = SummaryFor(record.name, record.message);
        if (Pick(0, 3) == 0) {
          // At a time of day in Berlin, through its summer time.
          WriteText(PathOf(item),
                    TimedItem(item.name, start, Pick(0, 1) == 0 ? 9 : 18, 0, true, summary, rule));
          trace_ += " timed";
        } else {
          std::string extra;
          if (Pick(0, 2) == 0)
            extra = "EXDATE;VALUE=DATE:" + IcalDate(DaysAfter(start, daily ? 1 : 7)) + "\n";
          WriteText(PathOf(item), test::EventItem(item.name, start, summary, rule, extra));
        }
        Touch(item);
        trace_ += daily ? " daily+" : " weekly+";
        break;
      }
      case 7: {  // an item removed on the phone
        if (items.empty()) return;
        const ItemRef& item = OneOf(items);
        std::filesystem::remove(PathOf(item));
        touched_.erase(KeyOf(item));
        trace_ += " item-";
        break;
      }
      case 8: {  // an item edited on the phone: new texts, or the same texts and a note
        if (items.empty()) return;
        const ItemRef& item = OneOf(items);
        const std::string before = ReadFile(PathOf(item));
        const size_t end = before.rfind("END:VEVENT");
        if (end == std::string::npos) return;
        std::string text = before;
        if (Pick(0, 1) == 0) {
          // The exact texts of our own items give way to the new summary.
          const std::optional<std::string> retitled = Retitled(text, NewRecord(item.folder));
          // The pool of texts is small: an edit may give the same bytes, and is then none.
          if (!retitled) return;
          text = *retitled;
          trace_ += " item~text";
        } else {
          text.insert(end, "DESCRIPTION:edited " + std::to_string(Pick(0, 1 << 20)) + "\r\n");
          trace_ += " item~note";
        }
        if (text == before) return;
        Edit(item);
        WriteText(PathOf(item), text);
        break;
      }
      case 9: {  // one occurrence of a series left out on the phone
        for (const ItemRef& item : items) {
          std::string text = ReadFile(PathOf(item));
          if (text.find("RRULE") == std::string::npos) continue;
          std::vector<Occurrence> occurrences = InStep(item);
          std::erase_if(occurrences, [](const Occurrence& one) { return one.key.empty(); });
          if (occurrences.empty()) continue;
          // "D:yyyymmdd" or "U:yyyymmddThhmmssZ".
          const std::string key = OneOf(occurrences).key;
          Edit(item);
          text.insert(text.rfind("END:VEVENT"),
                      (key[0] == 'D' ? "EXDATE;VALUE=DATE:" : "EXDATE:") + key.substr(2) + "\r\n");
          WriteText(PathOf(item), text);
          trace_ += " exdate";
          return;
        }
        break;
      }
      case 10: {  // old records fill the file to a few short of its 1000
        const int count =
            kMaxReminders - Pick(0, 40) - static_cast<int>(file.size() + past_.size());
        for (int k = 0; k < count; ++k) {
          past_.push_back({DateText(DaysAfter({2020, 1, 1}, Pick(0, 300))), "Old", "Kept"});
        }
        SaveFile(file);
        trace_ += " past+" + std::to_string(std::max(count, 0));
        break;
      }
      case 11: {  // a clean sweep: half the records from today on go
        std::vector<Reminder> kept;
        for (size_t k = 0; k < file.size(); ++k) {
          if (Pick(0, 1) == 0) kept.push_back(file[k]);
        }
        SaveFile(kept);
        trace_ += " file-half";
        break;
      }
      case 12: {  // the editor's clean-up: every past record goes
        past_.clear();
        SaveFile(file);
        trace_ += " cleanup";
        break;
      }
      case 13: {  // many records typed at once
        const int count = Pick(20, 120);
        for (int k = 0; k < count; ++k) file.push_back(NewRecord(0, kTypedAhead));
        SaveFile(file);
        trace_ += " file+" + std::to_string(count);
        break;
      }
      case 14: {  // the phone writes an item back unchanged as the editor removes its record
        if (items.empty()) return;
        const ItemRef& item = OneOf(items);
        const std::string before = ReadFile(PathOf(item));
        if (before.rfind("END:VEVENT") == std::string::npos) return;
        std::vector<Occurrence> typed = InStep(item);
        std::erase_if(typed, [&](const Occurrence& one) {
          return std::find(file.begin(), file.end(), one.record) == file.end();
        });
        if (!typed.empty()) {
          const Reminder gone = OneOf(typed).record;
          file.erase(std::find(file.rbegin(), file.rend(), gone).base() - 1);
          SaveFile(file);
          trace_ += " file-";
        }
        std::string text = QuietlyRewritten(before);
        trace_ += " item~quiet";
        // Now and then it changes what it reminds of too: that change wins.
        if (Pick(0, 3) == 0) {
          if (const std::optional<std::string> retitled = Retitled(text, NewRecord(item.folder))) {
            text = *retitled;
            trace_ += "+text";
          }
        }
        Edit(item);
        WriteText(PathOf(item), text);
        break;
      }
    }
  }

  void PassDays(int days) {
    today_ = DaysAfter(today_, days);
    clock_.now = DateTime{today_.year, today_.month, today_.day, 12, 0, 0, 0, 0};
    trace_ += " +" + std::to_string(days) + "days";
    // What the sides agreed on before today has left the window; records the
    // file still holds from then count as past ones from now on.
    RecordCounts agreed;
    for (const auto& [record, count] : agreed_) {
      if (ReadDateText(record.dateText) >= today_) agreed[record] = count;
    }
    agreed_ = agreed;
    KeepPast();
  }

  // The records before today, which SaveFile keeps as they are.
  void KeepPast() {
    past_.clear();
    for (const Reminder& record : test::LoadDates()) {
      if (!(ReadDateText(record.dateText) >= today_)) past_.push_back(record);
    }
  }

  // A second calendar folder, synced from now on after the first, with a
  // few items of its phone.
  void AddSecondFolder() {
    second_ = true;
    std::filesystem::create_directories(Dir(1));
    const int count = Pick(1, 3);
    for (int k = 0; k < count; ++k) {
      const Reminder record = NewRecord(1);
      const ItemRef item = NewItem(1);
      WriteText(PathOf(item), PhoneEvent(item.name, *ReadDateText(record.dateText), record));
      Touch(item);
    }
    trace_ += " cal2+" + std::to_string(count);
  }

  // The state folder lost: the records of the last syncs go (the lock file
  // stays, as any sync makes it again). With several folders only the
  // first folder's: without the records of the others, their records would
  // be new to its sync.
  void LoseState() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.stateFolder(), error)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".record") && (!second_ || name.starts_with("sync-cal-"))) {
        std::filesystem::remove(entry.path());
      }
    }
  }

  // Each occurrence at a time of day of every item from yesterday on (those
  // a sync reads), by item and occurrence key, as read in the zone of now.
  std::map<std::string, std::map<std::string, Reminder>> ReadingsByKey() {
    std::map<std::string, std::map<std::string, Reminder>> readings;
    for (size_t folder = 0; folder < Folders().size(); ++folder) {
      for (const std::string& name : SyncScratch::ItemNamesIn(Dir(folder))) {
        const std::string text = ReadFile(Dir(folder) / name);
        for (const Occurrence& occurrence : ReadFromYesterday(ReadKey() + text, text)) {
          if (Timed(occurrence.record.message)) {
            readings[KeyOf({folder, name})][occurrence.key] = occurrence.record;
          }
        }
      }
    }
    return readings;
  }

  // A trip: the sync runs in another zone, with nothing else changed. The
  // phone's events at a time of day read at other times there, and each
  // record paired with one follows it, changed in place; after a lost state
  // folder too, as the record shows the same moment in the zone of an
  // earlier sync. So the dates file after the sync is the one before with
  // each record of such an occurrence (shownAs_) made the occurrence as
  // this zone shows it (where a sync reads it, from yesterday on), and with
  // nothing more than the occurrences added (those the zone brings into the
  // window, or a shorter window or a full file left out before); and the
  // folders do not change. The model's own reading of the folders is in the
  // zone of the sync, so the file from today on is what they give there.
  void Trip() {
    size_t zone = zoneIndex_;
    while (zone == zoneIndex_) {
      zone = static_cast<size_t>(Pick(0, static_cast<int>(kZones.size()) - 1));
    }
    zoneIndex_ = zone;
    zone_ = TzOf(kZones[zone]);
    ::setenv("TZ", zone_.c_str(), 1);
    ::tzset();
    trace_ += std::string(" trip to ") + kZones[zone].name;
    lostState_ = Pick(0, 2) == 0;
    if (lostState_) trace_ += " (state lost)";
    SCOPED_TRACE(trace_);

    const std::vector<Reminder> datesBefore = test::LoadDates();
    RecordCounts expected = CountsOf(datesBefore);
    int changes = 0;
    const auto here = ReadingsByKey();
    for (const auto& [item, records] : shownAs_) {
      const auto inZone = here.find(item);
      if (inZone == here.end()) continue;
      for (const auto& [key, shown] : records) {
        const auto now = inZone->second.find(key);
        if (now == inZone->second.end() || now->second == shown || expected[shown] == 0) continue;
        --expected[shown];
        ++expected[now->second];
        ++changes;
      }
    }
    const std::map<std::string, std::string> itemsBefore = ItemBytes();
    const RecordCounts file = CountsOf(FileNow());
    const std::vector<ItemView> before = View(file, LastPairs());
    const RecordCounts folder = CountsOfView(before);
    std::map<std::string, std::string> outOfWindow;
    for (const ItemView& view : before) {
      if (view.occurrences.empty()) outOfWindow[view.item] = itemsBefore.at(view.item);
    }
    if (lostState_) LoseState();
    std::map<std::string, Summary> summaries;
    ASSERT_NO_FATAL_FAILURE(RunSyncs(file, folder, summaries));

    int changed = 0, added = 0, notFit = 0;
    for (const auto& [name, summary] : summaries) {
      SCOPED_TRACE(name);
      EXPECT_EQ(summary.fileRemoved, 0);
      EXPECT_EQ(summary.folderAdded, 0);
      EXPECT_EQ(summary.folderRemoved, 0);
      EXPECT_EQ(summary.folderChanged, 0);
      changed += summary.fileChanged;
      added += summary.fileAdded;
      notFit += summary.notFit;
    }
    const std::map<std::string, std::string> itemsAfter = ItemBytes();
    EXPECT_TRUE(itemsAfter == itemsBefore) << "a trip changed the folders:\n"
                                           << ItemChanges(itemsBefore, itemsAfter);
    EXPECT_EQ(changed, changes);
    const RecordCounts whole = CountsOf(test::LoadDates());
    int more = 0;
    for (const auto& [record, count] : whole) {
      const auto found = expected.find(record);
      const int extra = count - (found == expected.end() ? 0 : found->second);
      if (extra > 0) more += extra;
    }
    for (const auto& [record, count] : expected) {
      const auto found = whole.find(record);
      EXPECT_GE(found == whole.end() ? 0 : found->second, count)
          << record.dateText << " [" << record.name << "] [" << record.message << "] went";
    }
    EXPECT_EQ(more, added);
    // The file from today on is what the folders give in this zone.
    const RecordCounts fileAfter = CountsOf(FileNow());
    const std::vector<ItemView> after = View(fileAfter, KeptPairs(before), true);
    const RecordCounts folderAfter = CountsOfView(after);
    int missing = 0;
    for (const auto& [record, count] : folderAfter) {
      const auto found = fileAfter.find(record);
      missing += count - (found == fileAfter.end() ? 0 : found->second);
    }
    for (const auto& [record, count] : fileAfter) {
      const auto found = folderAfter.find(record);
      EXPECT_LE(count, found == folderAfter.end() ? 0 : found->second)
          << record.dateText << " [" << record.name << "] [" << record.message << "]";
    }
    EXPECT_EQ(missing, notFit) << "file after:\n"
                               << Described(fileAfter) << "folder after:\n"
                               << Described(folderAfter);
    CheckUntouchedAndSettled(outOfWindow, itemsBefore);
    Settle(fileAfter, after);
  }

  // Runs qdical with `arguments` in-process on the model's clock, or, in a
  // round of two at once, the installed qdical as two processes let go
  // together (with the model's clock as the correction the programs hand
  // to the programs they start): the lock of the dates file's syncs makes
  // one wait for the other, which then finds everything done.
  std::vector<test::IcalRun> Run(const std::vector<std::string>& arguments, bool twoAtOnce) {
    if (!twoAtOnce) return {test::RunIcal(arguments, clock_)};
    const std::string program = QD_BUILD_DIR "/qdical";
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::string variable = std::string(kClockOffsetVariable) + "=";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (!std::string_view(*entry).starts_with(variable)) environment.emplace_back(*entry);
    }
    const std::time_t wanted = LocalMoment(clock_.now);
    environment.push_back(variable +
                          FormatClockOffset(std::chrono::seconds(wanted - std::time(nullptr))));
    std::vector<char*> argv, envp;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int go[2];
    if (pipe(go) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return {};
    }
    std::vector<pid_t> children;
    for (int k = 0; k < 2; ++k) {
      const std::string out = "at-once-" + std::to_string(k) + ".out";
      const std::string err = "at-once-" + std::to_string(k) + ".err";
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        close(go[1]);
        char byte;
        // Both go once the pipe is closed, when both children are there.
        (void)!read(go[0], &byte, 1);
        const int in = open("/dev/null", O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || outFd < 0 || errFd < 0 || dup2(in, 0) < 0 || dup2(outFd, 1) < 0 ||
            dup2(errFd, 2) < 0) {
          _exit(126);
        }
        // A hang ends the child, not the test.
        alarm(120);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
      }
      children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    std::vector<test::IcalRun> runs;
    for (size_t k = 0; k < children.size(); ++k) {
      int status = 0;
      test::IcalRun run;
      if (children[k] > 0 && waitpid(children[k], &status, 0) == children[k]) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      const std::string name = "at-once-" + std::to_string(k);
      run.out = ReadFile(name + ".out");
      run.err = ReadFile(name + ".err");
      std::filesystem::remove(name + ".out");
      std::filesystem::remove(name + ".err");
      runs.push_back(run);
    }
    return runs;
  }

  // The runs of one sync: every folder in one run, or a run for each; the
  // first folder first either way.
  std::vector<std::vector<std::string>> Runs() const {
    if (!second_ || !separateRuns_) return {Folders()};
    return {{kFolders[0]}, {kFolders[1]}};
  }

  std::vector<std::string> ArgumentsOf(const std::vector<std::string>& folders) const {
    std::vector<std::string> arguments = {"sync", "--days", std::to_string(days_)};
    arguments.insert(arguments.end(), folders.begin(), folders.end());
    return arguments;
  }

  // The sync of the round: its runs, each retried with --force-delete when
  // refused as removing most of a side, and the summary of each folder's
  // sync (what it changed summed over the passes, what did not fit as the
  // last pass says). Records that did not fit in a folder's sync may fit
  // once a later folder's sync removed some: then the runs go again, as a
  // user runs the sync again. `file` and `folder` are what the sides held
  // before.
  void RunSyncs(const RecordCounts& file, const RecordCounts& folder,
                std::map<std::string, Summary>& summaries) {
    const std::vector<std::vector<std::string>> runs = Runs();
    for (int pass = 0;; ++pass) {
      std::map<std::string, Summary> ofPass;
      for (size_t r = 0; r < runs.size(); ++r) {
        ASSERT_NO_FATAL_FAILURE(RunOnce(runs[r], pass == 0 && overlap_,
                                        pass == 0 && r == 0 ? &file : nullptr, folder, ofPass));
      }
      for (const auto& [name, line] : ofPass) {
        Summary& sum = summaries[name];
        sum.nothingChanged = line.nothingChanged;
        sum.fileAdded += line.fileAdded;
        sum.fileRemoved += line.fileRemoved;
        sum.fileChanged += line.fileChanged;
        sum.folderAdded += line.folderAdded;
        sum.folderRemoved += line.folderRemoved;
        sum.folderChanged += line.folderChanged;
        sum.notFit = line.notFit;
      }
      bool again = false;
      for (size_t i = 0; i < Folders().size(); ++i) {
        for (size_t j = i + 1; j < Folders().size(); ++j) {
          again = again || (ofPass[kFolders[i]].notFit > 0 && ofPass[kFolders[j]].fileRemoved > 0);
        }
      }
      if (!again) return;
      ASSERT_LT(pass, 3) << "the runs do not settle";
      trace_ += " (again)";
    }
  }

  // One run of the sync of `folders` (two at once when `twoAtOnce`), adding
  // each folder's summary to `summaries`. Refused, nothing changed (checked
  // against `file` and `folder` where given: nothing was synced before).
  void RunOnce(const std::vector<std::string>& folders, bool twoAtOnce, const RecordCounts* file,
               const RecordCounts& folder, std::map<std::string, Summary>& summaries) {
    std::vector<std::string> arguments = ArgumentsOf(folders);
    std::vector<test::IcalRun> results = Run(arguments, twoAtOnce);
    ASSERT_FALSE(results.empty());
    if (results.size() == 2) {
      EXPECT_EQ(results[0].status, results[1].status) << results[0].err << results[1].err;
    }
    const auto show = [&] {
      if (!std::getenv("QD_SYNC_MODEL_SHOW")) return;
      for (const test::IcalRun& run : results) {
        std::fprintf(stderr, "%s\n%s%s", trace_.c_str(), run.out.c_str(), run.err.c_str());
      }
    };
    show();
    const test::IcalRun& first = results.front();
    if (first.status == 1 && first.err.find("--force-delete") != std::string::npos) {
      // Refused as removing most of a side: nothing changed (unless an
      // earlier folder of the run was synced), and forced it goes through.
      const bool atFirst =
          first.err.find(folders.size() == 1
                             ? "qdical: not synced"
                             : "qdical: " + folders.front() + ": not synced") != std::string::npos;
      if (file != nullptr && atFirst) {
        EXPECT_EQ(CountsOf(FileNow()), *file);
        EXPECT_EQ(FolderNow(*file), folder);
      }
      trace_ += " (forced)";
      arguments.push_back("--force-delete");
      results = Run(arguments, false);
      show();
    }
    std::vector<std::map<std::string, Summary>> read;
    for (const test::IcalRun& run : results) {
      ASSERT_EQ(run.status, 0) << run.err;
      read.push_back(SummariesOf(run.out, folders));
      for (const std::string& name : folders) {
        ASSERT_EQ(read.back().count(name), 1u) << name << ":\n" << run.out;
      }
    }
    if (read.size() == 1) {
      for (const std::string& name : folders) summaries[name] = read[0][name];
      return;
    }
    // One of the two found everything done by the other, but for records
    // that did not fit in a folder's sync and found room once a later
    // folder's sync removed some: those it adds.
    const auto roomMade = [&](std::map<std::string, Summary>& lines) {
      for (size_t i = 0; i < folders.size(); ++i) {
        for (size_t j = i + 1; j < folders.size(); ++j) {
          if (lines[folders[i]].notFit > 0 && lines[folders[j]].fileRemoved > 0) return true;
        }
      }
      return false;
    };
    const auto settled = [&](std::map<std::string, Summary>& lines,
                             std::map<std::string, Summary>& other) {
      return std::all_of(folders.begin(), folders.end(), [&](const std::string& name) {
        const Summary& line = lines[name];
        const bool onlyAdded = line.fileRemoved + line.fileChanged + line.folderAdded +
                                   line.folderRemoved + line.folderChanged ==
                               0;
        return line.nothingChanged || (onlyAdded && roomMade(other));
      });
    };
    const size_t later = settled(read[1], read[0]) ? 1 : 0;
    EXPECT_TRUE(settled(read[later], read[1 - later])) << results[0].out << "and\n"
                                                       << results[1].out;
    for (const std::string& name : folders) {
      Summary sum = read[1 - later][name];
      const Summary& line = read[later][name];
      sum.nothingChanged = sum.nothingChanged && line.nothingChanged;
      sum.fileAdded += line.fileAdded;
      sum.notFit = line.notFit;
      summaries[name] = sum;
    }
  }

  void SyncAndCheck() {
    SCOPED_TRACE(trace_);
    const RecordCounts file = CountsOf(FileNow());
    const std::map<std::string, std::string> itemsBefore = ItemBytes();
    // The folders' records, and by whether their item changed since the last sync.
    RecordCounts folder;
    RecordCounts fresh;
    RecordCounts kept;
    // Of the fresh, those of items the last sync saw: a record paired with
    // one of them follows it, whatever the file holds of its new texts.
    RecordCounts changedInto;
    // Of the kept, those the last sync did not pair (that did not fit, or
    // came into the window): new to the file as an item added would be.
    RecordCounts unpaired;
    const Pairs lastPairs = LastPairs();
    // Items with nothing from today on in the view (past events, series
    // that ended) are no business of this sync.
    std::map<std::string, std::string> outOfWindow;
    const std::vector<ItemView> before = View(file, lastPairs);
    for (const ItemView& view : before) {
      // An edited item's records that read as before the edit are unchanged:
      // a removal of one of them in the file stands.
      RecordCounts unchanged;
      const auto edited = editedFrom_.find(view.item);
      if (edited != editedFrom_.end()) unchanged = CountsOf(edited->second);
      const auto paired = lastPairs.find(view.item);
      for (const Occurrence& occurrence : view.occurrences) {
        const bool same = touched_.count(view.item) == 0 || unchanged[occurrence.record]-- > 0;
        ++(same ? kept : fresh)[occurrence.record];
        if (!same && edited != editedFrom_.end()) ++changedInto[occurrence.record];
        if (same && (paired == lastPairs.end() || paired->second.count(occurrence.key) == 0)) {
          ++unpaired[occurrence.record];
        }
        ++folder[occurrence.record];
      }
      if (view.occurrences.empty()) outOfWindow[view.item] = itemsBefore.at(view.item);
    }
    // Occurrences beyond the window that the sync does not add (a new
    // series' beyond a shorter window) are out of the view, and so not
    // among the fresh.

    if (lostState_) LoseState();
    std::map<std::string, Summary> summaries;
    ASSERT_NO_FATAL_FAILURE(RunSyncs(file, folder, summaries));
    int notFit = 0;
    for (const auto& [name, summary] : summaries) notFit += summary.notFit;

    const RecordCounts fileAfter = CountsOf(FileNow());
    const std::vector<ItemView> after = View(fileAfter, KeptPairs(before), true);
    const RecordCounts folderAfter = CountsOfView(after);
    std::set<Reminder> values;
    for (const RecordCounts* counts : std::initializer_list<const RecordCounts*>{
             &file, &folder, &fileAfter, &folderAfter, &agreed_}) {
      for (const auto& [record, count] : *counts) values.insert(record);
    }
    const auto at = [](const RecordCounts& counts, const Reminder& record) {
      const auto found = counts.find(record);
      return found == counts.end() ? 0 : found->second;
    };
    // After a lost state folder the first sync takes the union of both sides,
    // as for records of a time of day: see below.
    struct Group {
      int file = 0, folder = 0, fileAfter = 0, folderAfter = 0;
    };
    std::map<std::pair<std::string, std::string>, Group> timedGroups;
    int missing = 0;
    for (const Reminder& v : values) {
      SCOPED_TRACE(v.dateText + " [" + v.name + "] [" + v.message + "] agreed " +
                   std::to_string(at(agreed_, v)) + " file " + std::to_string(at(file, v)) +
                   " folder " + std::to_string(at(folder, v)) + " kept " +
                   std::to_string(at(kept, v)) + " (unpaired " + std::to_string(at(unpaired, v)) +
                   ") fresh " + std::to_string(at(fresh, v)) + " after " +
                   std::to_string(at(fileAfter, v)) + "/" + std::to_string(at(folderAfter, v)));
      const int m = at(agreed_, v), f = at(file, v), d = at(folder, v);
      const int fileAdded = std::max(0, f - m), fresher = at(fresh, v);
      const int fa = at(fileAfter, v), da = at(folderAfter, v);
      // Both sides agree, but for what did not fit in the file.
      EXPECT_LE(fa, da);
      missing += da - fa;
      // Nothing is doubled. A record paired with an occurrence that the phone
      // changed follows it, even to the texts of a record typed the same day.
      EXPECT_LE(da, std::max(f + at(changedInto, v), d));
      // The sync of the first folder is a first sync after a lost state
      // folder: it takes the union of both sides, pairing what is equal.
      // Nothing either side holds is lost (and nothing is removed from the
      // folder), but what one side removed since the last sync comes back.
      // A record that shows a time of day may instead be paired with an
      // occurrence that shows the same moment in another zone, and follow
      // it: those are counted by their name and the rest of their message.
      if (lostState_ && PoolOf(v) == 0) {
        EXPECT_GE(da, d);
        if (Timed(v.message)) {
          Group& group = timedGroups[{v.name, Untimed(v.message)}];
          group.file += f;
          group.folder += d;
          group.fileAfter += fa;
          group.folderAfter += da;
        } else {
          EXPECT_GE(da, f);
          if (notFit == 0) {
            EXPECT_GE(fa, std::max(f, d));
          }
        }
        continue;
      }
      // Nothing added on either side is lost; an item changed counts as added.
      EXPECT_GE(da, std::max(fileAdded, fresher));
      if (notFit == 0) {
        EXPECT_GE(fa, std::max(fileAdded, fresher));
      }
      // What one side removed, with nothing added or changed of it, is gone
      // from both (of twins removed one on each side, one or both).
      const int keptThere = at(kept, v) - at(unpaired, v);
      if (fileAdded == 0 && fresher == 0 && at(unpaired, v) == 0 && keptThere <= m) {
        const int removedHere = m - f;
        const int removedFar = m - keptThere;
        EXPECT_LE(da, m - std::max(removedHere, removedFar));
        EXPECT_GE(da, std::max(0, m - removedHere - removedFar));
      }
    }
    for (const auto& [texts, group] : timedGroups) {
      SCOPED_TRACE("[" + texts.first + "] [HH:MM " + texts.second + "] file " +
                   std::to_string(group.file) + " folder " + std::to_string(group.folder) +
                   " after " + std::to_string(group.fileAfter) + "/" +
                   std::to_string(group.folderAfter));
      EXPECT_GE(group.folderAfter, std::max(group.file, group.folder));
      if (notFit == 0) {
        EXPECT_GE(group.fileAfter, std::max(group.file, group.folder));
      }
    }
    // What did not fit did not, for the file is full.
    if (notFit > 0) {
      EXPECT_EQ(test::LoadDates().size(), static_cast<size_t>(kMaxReminders));
    }
    EXPECT_EQ(missing, notFit) << "file after:\n"
                               << Described(fileAfter) << "folder after:\n"
                               << Described(folderAfter);
    CheckUntouchedAndSettled(outOfWindow, itemsBefore);
    Settle(fileAfter, after);
  }

  // The checks after every sync: each folder holds its own texts only, and
  // the sync made items in the first folder only (each from a record
  // typed); nothing before yesterday and nothing that is no item was
  // touched; and one run settles, so that a second changes nothing.
  void CheckUntouchedAndSettled(const std::map<std::string, std::string>& outOfWindow,
                                const std::map<std::string, std::string>& itemsBefore) {
    for (size_t folder = 0; folder < Folders().size(); ++folder) {
      for (const std::string& name : SyncScratch::ItemNamesIn(Dir(folder))) {
        const ItemRef item{folder, name};
        if (folder > 0) {
          EXPECT_EQ(itemsBefore.count(KeyOf(item)), 1u)
              << KeyOf(item) << " was made by the sync in a folder after the first";
        }
        for (const Occurrence& occurrence : OccurrencesOf(item)) {
          EXPECT_EQ(PoolOf(occurrence.record), folder)
              << KeyOf(item) << " holds another folder's " << occurrence.record.dateText << " ["
              << occurrence.record.name << "] [" << occurrence.record.message << "]";
        }
      }
    }
    // Nothing before yesterday (a day of slack for other zones) and nothing
    // that is no item was touched.
    const CalendarDate yesterday = DaysAfter(today_, -1);
    const auto beforeYesterday = [&](const std::vector<Reminder>& records) {
      std::vector<Reminder> older;
      for (const Reminder& record : records) {
        if (!(ReadDateText(record.dateText) >= yesterday)) older.push_back(record);
      }
      return CountsOf(older);
    };
    EXPECT_EQ(beforeYesterday(test::LoadDates()), beforeYesterday(past_));
    EXPECT_EQ(NonItems(scratch_.cal()), untouchable_);
    const std::map<std::string, std::string> items = ItemBytes();
    for (const auto& [name, bytes] : outOfWindow) {
      const auto found = items.find(name);
      EXPECT_TRUE(found != items.end() && found->second == bytes)
          << name << ", with nothing in the window, was changed or removed";
    }
    EXPECT_EQ(ReadFile(scratch_.path() / "outside.ics"), outside_);

    // One run settles: a second changes nothing on either side and says so.
    const std::string datesBefore = ReadFile("dates.qd");
    for (const std::vector<std::string>& folders : Runs()) {
      const test::IcalRun again = test::RunIcal(ArgumentsOf(folders), clock_);
      EXPECT_EQ(again.status, 0) << again.err;
      const std::map<std::string, Summary> lines = SummariesOf(again.out, folders);
      EXPECT_EQ(lines.size(), folders.size()) << again.out;
      for (const auto& [name, line] : lines) EXPECT_TRUE(line.nothingChanged) << again.out;
    }
    EXPECT_EQ(ReadFile("dates.qd"), datesBefore);
    const std::map<std::string, std::string> itemsAgain = ItemBytes();
    EXPECT_TRUE(itemsAgain == items) << ItemChanges(items, itemsAgain);
  }

  // What the model keeps of a sync for the next round: the records both
  // sides agree on, the occurrences the sync paired, and the past records.
  void Settle(const RecordCounts& fileAfter, const std::vector<ItemView>& after) {
    agreed_ = fileAfter;
    pairs_ = PairedIn(after);
    // The record of each occurrence at a time of day: those the sync paired
    // from today on, then those of yesterday; and of those no sync reads now
    // (in a zone behind, its day is before yesterday), the record the file
    // still holds.
    RecordCounts records;
    for (const Reminder& record : test::LoadDates()) {
      if (ReadDateText(record.dateText) >= DaysAfter(today_, -1)) ++records[record];
    }
    std::map<std::string, std::map<std::string, Reminder>> shownAs;
    for (const ItemView& view : after) {
      for (size_t k = 0; k < view.occurrences.size(); ++k) {
        const Occurrence& occurrence = view.occurrences[k];
        if (view.paired[k] && Timed(occurrence.record.message) && records[occurrence.record] > 0) {
          --records[occurrence.record];
          shownAs[view.item][occurrence.key] = occurrence.record;
        }
      }
    }
    const auto readings = ReadingsByKey();
    for (const auto& [item, byKey] : readings) {
      for (const auto& [key, record] : byKey) {
        if (ReadDateText(record.dateText) >= today_ || records[record] == 0) continue;
        --records[record];
        shownAs[item][key] = record;
      }
    }
    for (const auto& [item, byKey] : shownAs_) {
      const auto read = readings.find(item);
      for (const auto& [key, record] : byKey) {
        const bool readNow = read != readings.end() && read->second.count(key) > 0;
        if (!readNow && records[record] > 0) {
          --records[record];
          shownAs[item][key] = record;
        }
      }
    }
    shownAs_ = shownAs;
    touched_.clear();
    editedFrom_.clear();
    KeepPast();
  }

  SyncScratch scratch_;
  std::mt19937 random_;
  HeadlessClock clock_;
  CalendarDate today_;
  std::string trace_;
  RecordCounts agreed_;
  // The occurrences of each item that the last sync paired, by key (a
  // single event's is empty).
  std::map<std::string, std::set<std::string>> pairs_;
  // The record the dates file holds for each occurrence of each item (by
  // key) from yesterday on, in whatever zone it was last shown.
  std::map<std::string, std::map<std::string, Reminder>> shownAs_;
  std::set<std::string> touched_;
  std::map<std::string, std::vector<Reminder>> editedFrom_;
  std::vector<Reminder> past_;
  std::map<std::string, std::string> untouchable_;
  // The items as read, by ReadKey and text.
  std::map<std::string, std::vector<Occurrence>> fromToday_;
  std::map<std::string, std::vector<Occurrence>> fromYesterday_;
  std::string outside_;
  int items_ = 0;
  // The last event at a time of day a phone wrote.
  std::optional<Reminder> lastTimed_;
  // The zone of the syncs (TZ), as the fixture starts it.
  size_t zoneIndex_ = 0;
  std::string zone_ = "UTC0";
  // How the round syncs.
  int days_ = kDays;
  bool lostState_ = false;
  bool overlap_ = false;
  bool separateRuns_ = false;
  bool second_ = false;
};

// The seeds run here, and one more from the environment.
std::vector<unsigned> Seeds() {
  std::vector<unsigned> seeds = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  if (const char* seed = std::getenv("QD_SYNC_MODEL_SEED"))
    seeds.push_back(std::strtoul(seed, nullptr, 10));
  return seeds;
}

int Rounds() {
  const char* rounds = std::getenv("QD_SYNC_MODEL_ROUNDS");
  return rounds != nullptr ? std::atoi(rounds) : 20;
}

class SyncModelTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(SyncModelTest, BothSidesAgreeAfterEachSyncAndNothingTypedIsLostOrDoubled) {
  SyncModel model(GetParam());
  for (int round = 1; round <= Rounds() && !HasFailure(); ++round) model.Round(round);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncModelTest, ::testing::ValuesIn(Seeds()));

}  // namespace
}  // namespace qd
