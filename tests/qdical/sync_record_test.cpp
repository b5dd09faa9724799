// The record of the last sync: written and read back exactly whatever the
// texts hold, refused whole at any damage, one per dates file and folder;
// and its checksum, SHA-256, against Debian's sha256sum.
#include "sync/sync_record.h"

#include <gtest/gtest.h>

#include "ical_fixture.h"
#include "sync/sync_checksum.h"

namespace qd {
namespace {

// Checks the text form of a SyncRecord, the name of the file that holds it and the checksum of an
// item. Records go through SyncRecordText and back through ReadSyncRecord, which must return an
// equal record or none at all. Both paths go into the text and the name, so each test passes the
// same pair and then varies one of them.
const std::string kDates = "/home/ann/reminders/dates.qd";
const std::string kFolder = "/home/ann/.calendars/reminders";

SyncRecord OddRecord() {
  SyncRecord record;
  record.items = {{"a b\tc.ics", "uid\\with\nodd\rbytes", std::string(64, 'a'), ItemChecksum("y")},
                  {"plain.ics", "", ItemChecksum("x"), ""}};
  record.pairs = {{"a b\tc.ics", "D:20261224", {"12-24-2026", "Ann\t", "Tea, \\n not a line end"}},
                  {"plain.ics", "", {"01-01-2027", "", ""}},
                  {"plain.ics", "U:20270101T120000Z", {"\x81\xe1", "\x01\x02", "\r\n"}}};
  return record;
}

TEST(SyncRecord, ReadsBackWhatItWroteExactly) {
  // The empty record must come back as a record with nothing in it, not as no record, which would
  // mean a first sync.
  for (const SyncRecord& record : {SyncRecord{}, OddRecord()}) {
    const std::string text = SyncRecordText(record, kDates, kFolder);
    const std::optional<SyncRecord> read = ReadSyncRecord(text, kDates, kFolder);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(*read, record);
  }
}

TEST(SyncRecord, AnyDamageOrOtherPathsMakeNoRecord) {
  const std::string text = SyncRecordText(OddRecord(), kDates, kFolder);
  // The search for the last line starts at size - 2 to step over the final line end: for "a\nb\n"
  // it finds position 1 and keeps "a\n".
  std::vector<std::pair<std::string, std::string>> damaged = {
      {"empty", ""},
      {"cut after the first line", text.substr(0, text.find('\n') + 1)},
      {"without its last line end", text.substr(0, text.size() - 1)},
      {"without its last line", text.substr(0, text.rfind('\n', text.size() - 2) + 1)},
      {"garbage",
       "\x7f"
       "ELF\x02\x01\x01"},
  };
  // One byte changed anywhere.
  for (size_t at : {size_t{3}, text.find("pair"), text.find("Tea"), text.size() - 5}) {
    std::string changed = text;
    // Flips a single bit, turning the T of Tea into t. The text still looks well formed, so its
    // structure alone cannot reveal the damage.
    changed[at] ^= 0x20;
    damaged.push_back({"byte " + std::to_string(at) + " changed", changed});
  }
  for (const auto& [what, bytes] : damaged) {
    EXPECT_FALSE(ReadSyncRecord(bytes, kDates, kFolder).has_value()) << what;
  }
  // The text is intact here, so only the paths stored in it can cause the refusal.
  EXPECT_FALSE(ReadSyncRecord(text, kDates + "x", kFolder).has_value()) << "another dates file";
  EXPECT_FALSE(ReadSyncRecord(text, kDates, kFolder + "x").has_value()) << "another folder";
}

// A record as syncs wrote it before they kept each item's meaning: still
// read, its items without a meaning (their bytes then decide alone).
TEST(SyncRecord, ARecordOfTheEarlierFormIsReadWithoutMeanings) {
  const std::string body = "quill-daystone sync record 1\ndates\t" + kDates + "\nfolder\t" +
                           kFolder + "\nitem\tplain.ics\tp\t" + ItemChecksum("x") +
                           "\npair\tplain.ics\t\t01-01-2027\tAnn\tTea\n";
  const std::string text = body + "end\t1\t1\t" + ItemChecksum(body) + "\n";
  const std::optional<SyncRecord> read = ReadSyncRecord(text, kDates, kFolder);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->items.size(), 1u);
  EXPECT_EQ(read->items[0], (RecordedItem{"plain.ics", "p", ItemChecksum("x"), ""}));
  EXPECT_EQ(read->pairs.size(), 1u);
  // Written again, it takes the form of now, and reads back the same.
  const std::string again = SyncRecordText(*read, kDates, kFolder);
  EXPECT_TRUE(again.starts_with("quill-daystone sync record 2\n")) << again;
  EXPECT_EQ(ReadSyncRecord(again, kDates, kFolder), read);
  // An item line of the earlier form in a record of the new one is damage.
  std::string mixed = body;
  mixed.replace(0, std::string("quill-daystone sync record 1").size(),
                "quill-daystone sync record 2");
  EXPECT_FALSE(ReadSyncRecord(mixed + "end\t1\t1\t" + ItemChecksum(mixed) + "\n", kDates, kFolder));
}

TEST(SyncRecord, ItsHeaderNamesTheDatesFileAndTheFolder) {
  const std::string text = SyncRecordText(OddRecord(), kDates, kFolder);
  const std::optional<RecordHeader> header = ReadRecordHeader(text);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->datesPath, kDates);
  EXPECT_EQ(header->folderPath, kFolder);
  // A damaged record has no header to trust, wherever the damage is.
  std::string otherPath = text;
  otherPath[otherPath.find("/home/ann") + 1] = 'H';
  EXPECT_FALSE(ReadRecordHeader(otherPath).has_value()) << "a path changed";
  EXPECT_FALSE(ReadRecordHeader(text.substr(0, text.size() - 10)).has_value()) << "cut short";
  EXPECT_FALSE(ReadRecordHeader(text.substr(0, text.find("\nfolder"))).has_value());
  EXPECT_FALSE(ReadRecordHeader("quill-daystone sync record 3\ndates\ta\nfolder\tb\n"));
  EXPECT_TRUE(IsRecordName(SyncRecordName(kDates, kFolder)));
  EXPECT_FALSE(IsRecordName("sync-0123456789abcdef.lock"));
}

TEST(SyncRecord, OneForEachDatesFileAndFolderNamedSoItSaysWhich) {
  const std::string name = SyncRecordName(kDates, kFolder);
  EXPECT_TRUE(name.starts_with("sync-reminders-")) << name;
  EXPECT_TRUE(name.ends_with(".record")) << name;
  EXPECT_EQ(name.size(),
            std::string("sync-reminders-").size() + 16 + std::string(".record").size());
  // The next run finds its record by this name, so equal paths must give an equal name.
  EXPECT_EQ(SyncRecordName(kDates, kFolder), name);
  // The folder is the same, so the readable part is too; the 16 characters after it must make the
  // difference.
  EXPECT_NE(SyncRecordName("/home/bob/dates.qd", kFolder), name);
  EXPECT_NE(SyncRecordName(kDates, kFolder + "-work"), name);
  // A folder's name in safe characters only: no "/", blank or dot to lead astray.
  const std::string odd = SyncRecordName(kDates, "/x/../my cal.d/");
  EXPECT_TRUE(odd.starts_with("sync-my_cal_d-")) << odd;
  EXPECT_EQ(odd.find('/'), std::string::npos);
}

TEST(ItemChecksum, AgreesWithDebiansSha256sum) {
  if (test::Shell("command -v sha256sum > /dev/null") != 0) GTEST_SKIP() << "no sha256sum";
  test::IcalFolder folder;
  // Lengths around the 64-byte blocks and their padding.
  for (const size_t length : {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 1000, 70000}) {
    std::string bytes;
    for (size_t k = 0; k < length; ++k) bytes += static_cast<char>((k * 131 + length) % 256);
    test::WriteText("bytes", bytes);
    std::string line;
    ASSERT_EQ(test::Shell("sha256sum bytes", &line), 0);
    EXPECT_EQ(ItemChecksum(bytes), line.substr(0, 64)) << "length " << length;
    EXPECT_EQ(ItemChecksum(bytes, true), line.substr(0, 64)) << "length " << length;
  }
}

}  // namespace
}  // namespace qd
