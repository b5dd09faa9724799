// The sync against a small model: random changes on both sides (records
// added and removed, items added, removed and changed, series and their
// exceptions, equal twins on one side and across both, a file close to its
// 1000 records, days passing) with a sync after each round, run on real
// files. After each sync: both sides agree from today on (less what did not
// fit), nothing added on either side is lost, no record is doubled, what
// one side removed is gone from both, nothing older than today and nothing
// that is no item is touched, and a second sync changes nothing.
//
// The seeds are fixed; QD_SYNC_MODEL_SEED adds one (and QD_SYNC_MODEL_ROUNDS
// sets the rounds of each) for longer runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <set>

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
// The farthest ahead records are typed.
constexpr int kTypedAhead = 400;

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

  // One round: a few random changes on both sides, then a sync and its checks.
  void Round(int round) {
    trace_ = "round " + std::to_string(round) + ":";
    const int changes = Pick(1, 6);
    for (int k = 0; k < changes; ++k) Change();
    if (Pick(0, 4) == 0) PassDays(Pick(1, 30));
    SyncAndCheck();
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  template <typename T>
  const T& OneOf(const std::vector<T>& values) {
    return values[static_cast<size_t>(Pick(0, static_cast<int>(values.size()) - 1))];
  }

  // A record from a small pool of texts, so that equal twins come by themselves.
  Reminder NewRecord(int maxDays = kDays + 10) {
    static const std::vector<std::string> kNames = {"Ann", "Bob", ""};
    static const std::vector<std::string> kMessages = {"Tea", "Gym", "Call home",
                                                       "Party, at 8; bring \"cake\""};
    return {DateText(DaysAfter(today_, Pick(0, maxDays))), OneOf(kNames), OneOf(kMessages)};
  }

  std::vector<Reminder> FileNow() const { return SyncScratch::FileRecordsFrom(today_); }

  // What item `name` gives from today on, read once for each of its contents and each day.
  const std::vector<Reminder>& RecordsOf(const std::string& name) {
    const std::string key = DateText(today_) + ReadFile(scratch_.cal() / name);
    const auto found = readItems_.find(key);
    if (found != readItems_.end()) return found->second;
    return readItems_[key] = scratch_.ItemRecords(name, today_, kDays);
  }

  // The occurrences of series in item `name` beyond the window, as far as
  // records are typed.
  std::vector<Reminder> BeyondWindowOf(const std::string& name) {
    const CalendarDate end = DaysAfter(today_, kDays);
    std::vector<Reminder> beyond;
    try {
      const CalendarRecords read = ReadCalendarRecords(ReadFile(scratch_.cal() / name),
                                                       ImportWindow(today_, kDays + kTypedAhead));
      for (size_t k = 0; k < read.records.size(); ++k) {
        if (!read.occurrenceKeys[k].empty() && ReadDateText(read.records[k].dateText) >= end) {
          beyond.push_back(read.records[k]);
        }
      }
    } catch (const CalendarError&) {
    }
    return beyond;
  }

  // What the folder's items give from today on: a series' occurrences in the
  // window, and those beyond it that a record of `file` pairs (a record typed
  // far ahead is an occurrence's, not a new item).
  RecordCounts FolderNow(const RecordCounts& file = {}) {
    RecordCounts counts;
    RecordCounts beyond;
    for (const std::string& name : scratch_.ItemNames()) {
      for (const Reminder& record : RecordsOf(name)) ++counts[record];
      if (!file.empty()) {
        for (const Reminder& record : BeyondWindowOf(name)) ++beyond[record];
      }
    }
    for (const auto& [record, count] : beyond) {
      const auto typed = file.find(record);
      const int inFile = typed == file.end() ? 0 : typed->second;
      counts[record] += std::min(count, std::max(0, inFile - counts[record]));
    }
    return counts;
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

  // Marks item `name` as changed or added since the last sync.
  void Touch(const std::string& name) { touched_.insert(name); }
  // Marks item `name`, which the last sync saw, as about to be edited: what
  // it gave then still counts as unchanged where the edit leaves it so.
  void Edit(const std::string& name) {
    if (touched_.count(name) == 0 && editedFrom_.count(name) == 0) {
      editedFrom_[name] = RecordsOf(name);
    }
    Touch(name);
  }

  // The items by what they hold but their UID, and then by name: the names
  // and UIDs of the items a sync makes are random, and the choices of a seed
  // must not depend on them.
  std::vector<std::string> ItemsInStableOrder() const {
    std::vector<std::pair<std::string, std::string>> items;
    for (const std::string& name : scratch_.ItemNames()) {
      std::string text = ReadFile(scratch_.cal() / name);
      const size_t uid = text.find("UID:");
      if (uid != std::string::npos) text.erase(uid, text.find('\n', uid) - uid);
      const bool ours = name.find("@quill-daystone") != std::string::npos;
      items.push_back({ours ? text : "", name});
    }
    std::sort(items.begin(), items.end());
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.second);
    return names;
  }

  std::string NewItemName() { return "phone-" + std::to_string(++items_) + ".ics"; }

  void Change() {
    std::vector<Reminder> file = FileNow();
    const int change = Pick(0, 13);
    const std::vector<std::string> items =
        change >= 7 && change <= 9 ? ItemsInStableOrder() : std::vector<std::string>{};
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
        if (file.empty()) return;
        const Reminder twin = OneOf(file);
        if (Pick(0, 1) == 0) {
          file.push_back(twin);
          SaveFile(file);
          trace_ += " file-twin";
        } else {
          const std::string name = NewItemName();
          WriteText(scratch_.cal() / name, test::EventItem(name, *ReadDateText(twin.dateText),
                                                           SummaryFor(twin.name, twin.message)));
          Touch(name);
          trace_ += " item-twin";
        }
        break;
      }
      case 4:
      case 5: {  // an event added on the phone, now and then at a time of day
        const Reminder record = NewRecord();
        const std::string name = NewItemName();
        const CalendarDate date = *ReadDateText(record.dateText);
        if (Pick(0, 3) == 0) {
          char start[40];
          std::snprintf(start, sizeof start, "DTSTART:%sT%02d3000Z", IcalDate(date).c_str(),
                        Pick(0, 23));
          WriteText(scratch_.cal() / name,
                    test::Calendar("BEGIN:VEVENT\nUID:" + name + "\nDTSTAMP:20240101T000000Z\n" +
                                   start + "\nSUMMARY:" + SummaryFor(record.name, record.message) +
                                   "\nEND:VEVENT\n"));
        } else {
          WriteText(scratch_.cal() / name,
                    test::EventItem(name, date, SummaryFor(record.name, record.message)));
        }
        Touch(name);
        trace_ += " item+";
        break;
      }
      case 6: {  // a series added on the phone, sometimes with an exception already
        const Reminder record = NewRecord(kDays);
        const std::string name = NewItemName();
        const bool daily = Pick(0, 5) == 0;
        const std::string rule = std::string(daily ? "FREQ=DAILY" : "FREQ=WEEKLY") +
                                 ";COUNT=" + std::to_string(Pick(2, daily ? 90 : 12));
        const CalendarDate start = DaysAfter(today_, -Pick(0, 10) + 10);
        std::string extra;
        if (Pick(0, 2) == 0)
          extra = "EXDATE;VALUE=DATE:" + IcalDate(DaysAfter(start, daily ? 1 : 7)) + "\n";
        WriteText(
            scratch_.cal() / name,
            test::EventItem(name, start, SummaryFor(record.name, record.message), rule, extra));
        Touch(name);
        trace_ += daily ? " daily+" : " weekly+";
        break;
      }
      case 7: {  // an item removed on the phone
        if (items.empty()) return;
        const std::string& name = OneOf(items);
        std::filesystem::remove(scratch_.cal() / name);
        touched_.erase(name);
        trace_ += " item-";
        break;
      }
      case 8: {  // an item edited on the phone: new texts, or the same texts and a note
        if (items.empty()) return;
        const std::string& name = OneOf(items);
        std::string text = ReadFile(scratch_.cal() / name);
        const size_t end = text.rfind("END:VEVENT");
        if (end == std::string::npos) return;
        if (Pick(0, 1) == 0) {
          const size_t summary = text.find("\r\nSUMMARY:");
          const size_t lineEnd =
              summary == std::string::npos ? summary : text.find("\r\n", summary + 2);
          if (summary == std::string::npos) return;
          const Reminder record = NewRecord();
          text.replace(summary + 2, lineEnd - summary - 2,
                       "SUMMARY:" + SummaryFor(record.name, record.message));
          // The exact texts of our own items give way to the new summary.
          trace_ += " item~text";
        } else {
          text.insert(end, "DESCRIPTION:edited " + std::to_string(Pick(0, 1 << 20)) + "\r\n");
          trace_ += " item~note";
        }
        // The pool of texts is small: an edit may give the same bytes, and is then none.
        if (text == ReadFile(scratch_.cal() / name)) return;
        Edit(name);
        WriteText(scratch_.cal() / name, text);
        break;
      }
      case 9: {  // one occurrence of a series left out on the phone
        for (const std::string& name : items) {
          std::string text = ReadFile(scratch_.cal() / name);
          if (text.find("RRULE") == std::string::npos) continue;
          const std::vector<Reminder>& records = RecordsOf(name);
          if (records.empty()) continue;
          const CalendarDate date = *ReadDateText(OneOf(records).dateText);
          Edit(name);
          text.insert(text.rfind("END:VEVENT"), "EXDATE;VALUE=DATE:" + IcalDate(date) + "\r\n");
          WriteText(scratch_.cal() / name, text);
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
        for (int k = 0; k < count; ++k) file.push_back(NewRecord(kTypedAhead));
        SaveFile(file);
        trace_ += " file+" + std::to_string(count);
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
    past_.clear();
    for (const Reminder& record : test::LoadDates()) {
      if (!(ReadDateText(record.dateText) >= today_)) past_.push_back(record);
    }
  }

  void SyncAndCheck() {
    SCOPED_TRACE(trace_);
    const RecordCounts file = CountsOf(FileNow());
    // The folder's records, and by whether their item changed since the last sync.
    RecordCounts folder;
    RecordCounts fresh;
    RecordCounts kept;
    RecordCounts keptBeyond;
    RecordCounts freshBeyond;
    // Items with nothing from today on in the window (past events, series
    // that ended) are no business of this sync.
    std::map<std::string, std::string> outOfWindow;
    for (const std::string& name : scratch_.ItemNames()) {
      const std::vector<Reminder>& records = RecordsOf(name);
      // An edited item's records that read as before the edit are unchanged:
      // a removal of one of them in the file stands.
      RecordCounts unchanged;
      const auto edited = editedFrom_.find(name);
      if (edited != editedFrom_.end()) unchanged = CountsOf(edited->second);
      for (const Reminder& record : records) {
        const bool same = touched_.count(name) == 0 || unchanged[record]-- > 0;
        ++(same ? kept : fresh)[record];
        ++folder[record];
      }
      if (records.empty()) outOfWindow[name] = ReadFile(scratch_.cal() / name);
      for (const Reminder& record : BeyondWindowOf(name)) {
        ++(touched_.count(name) == 0 ? keptBeyond : freshBeyond)[record];
      }
    }
    // A series' occurrences beyond the window count where the file holds them.
    for (RecordCounts* beyond : {&keptBeyond, &freshBeyond}) {
      for (const auto& [record, count] : *beyond) {
        const int room = std::max(0, file.count(record) ? file.at(record) - folder[record] : 0);
        const int taken = std::min(count, room);
        folder[record] += taken;
        (beyond == &keptBeyond ? kept : fresh)[record] += taken;
      }
    }

    test::IcalRun run = SyncScratch::Sync(clock_, {"--days", std::to_string(kDays)});
    if (run.status == 1 && run.err.find("--force-delete") != std::string::npos) {
      // Refused as removing most of a side: nothing changed, and forced it goes through.
      EXPECT_EQ(CountsOf(FileNow()), file);
      EXPECT_EQ(FolderNow(file), folder);
      trace_ += " (forced)";
      run = SyncScratch::Sync(clock_, {"--days", std::to_string(kDays), "--force-delete"});
    }
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match, std::regex("would not fit ([0-9]+)"))) << run.out;
    const int notFit = std::stoi(match[1]);
    if (std::getenv("QD_SYNC_MODEL_SHOW"))
      std::fprintf(stderr, "%s\n  %s", trace_.c_str(), run.out.c_str());

    const RecordCounts fileAfter = CountsOf(FileNow());
    const RecordCounts folderAfter = FolderNow(fileAfter);
    std::set<Reminder> values;
    for (const RecordCounts* counts : std::initializer_list<const RecordCounts*>{
             &file, &folder, &fileAfter, &folderAfter, &agreed_}) {
      for (const auto& [record, count] : *counts) values.insert(record);
    }
    const auto at = [](const RecordCounts& counts, const Reminder& record) {
      const auto found = counts.find(record);
      return found == counts.end() ? 0 : found->second;
    };
    int missing = 0;
    for (const Reminder& v : values) {
      SCOPED_TRACE(v.dateText + " [" + v.name + "] [" + v.message + "] agreed " +
                   std::to_string(at(agreed_, v)) + " file " + std::to_string(at(file, v)) +
                   " folder " + std::to_string(at(folder, v)) + " kept " +
                   std::to_string(at(kept, v)) + " fresh " + std::to_string(at(fresh, v)) +
                   " after " + std::to_string(at(fileAfter, v)) + "/" +
                   std::to_string(at(folderAfter, v)));
      const int m = at(agreed_, v), f = at(file, v), d = at(folder, v);
      const int fileAdded = std::max(0, f - m), fresher = at(fresh, v);
      const int fa = at(fileAfter, v), da = at(folderAfter, v);
      // Both sides agree, but for what did not fit in the file.
      EXPECT_LE(fa, da);
      missing += da - fa;
      // Nothing added on either side is lost; an item changed counts as added.
      EXPECT_GE(da, std::max(fileAdded, fresher));
      if (notFit == 0) {
        EXPECT_GE(fa, std::max(fileAdded, fresher));
      }
      // Nothing is doubled.
      EXPECT_LE(da, std::max(f, d));
      // What one side removed, with nothing added or changed of it, is gone
      // from both (of twins removed one on each side, one or both).
      const int keptThere = at(kept, v);
      if (fileAdded == 0 && fresher == 0 && keptThere <= m) {
        const int removedHere = m - f;
        const int removedFar = m - keptThere;
        EXPECT_LE(da, m - std::max(removedHere, removedFar));
        EXPECT_GE(da, std::max(0, m - removedHere - removedFar));
      }
    }
    // What did not fit did not, for the file is full.
    if (notFit > 0) {
      EXPECT_EQ(test::LoadDates().size(), static_cast<size_t>(kMaxReminders));
    }
    EXPECT_EQ(missing, notFit) << "file after:\n"
                               << Described(fileAfter) << "folder after:\n"
                               << Described(folderAfter);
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
    for (const auto& [name, bytes] : outOfWindow) {
      EXPECT_TRUE(std::filesystem::exists(scratch_.cal() / name) &&
                  ReadFile(scratch_.cal() / name) == bytes)
          << name << ", with nothing in the window, was changed or removed";
    }
    EXPECT_EQ(ReadFile(scratch_.path() / "outside.ics"), outside_);

    // One run settles: a second changes nothing on either side and says so.
    const std::string datesBefore = ReadFile("dates.qd");
    std::map<std::string, std::string> itemsBefore;
    for (const std::string& name : scratch_.ItemNames())
      itemsBefore[name] = ReadFile(scratch_.cal() / name);
    const test::IcalRun again = SyncScratch::Sync(clock_, {"--days", std::to_string(kDays)});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(again.out.starts_with("nothing changed;")) << again.out;
    EXPECT_EQ(ReadFile("dates.qd"), datesBefore);
    std::map<std::string, std::string> itemsAfter;
    for (const std::string& name : scratch_.ItemNames())
      itemsAfter[name] = ReadFile(scratch_.cal() / name);
    EXPECT_EQ(itemsAfter, itemsBefore);

    agreed_ = fileAfter;
    touched_.clear();
    editedFrom_.clear();
  }

  SyncScratch scratch_;
  std::mt19937 random_;
  HeadlessClock clock_;
  CalendarDate today_;
  std::string trace_;
  RecordCounts agreed_;
  std::set<std::string> touched_;
  std::map<std::string, std::vector<Reminder>> editedFrom_;
  std::vector<Reminder> past_;
  std::map<std::string, std::string> untouchable_;
  std::map<std::string, std::vector<Reminder>> readItems_;
  std::string outside_;
  int items_ = 0;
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
