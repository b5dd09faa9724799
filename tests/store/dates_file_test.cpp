// The dates file: the item rules, the canonical load and save, the quoted
// form of texts outside the line format, the name lookup and the safe save.
#include "store/dates_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "headless/headless.h"
#include "store/dates_save.h"
#include "support/child_process.h"
#include "support/read_file.h"
#include "support/scoped_env.h"
#include "support/scratch_directory.h"

namespace qd {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::AsNobody;
using test::ReadFile;

// A fresh directory, made the current one for the test (the file is opened by bare name).
class DatesFileTest : public ::testing::Test {
 protected:
  // Order matters here: the scratch directory is entered first, so bare names such as "dates.qd"
  // resolve inside it from then on, and the state folder has to exist before the environment
  // variable can name it. A failing ASSERT ends the set-up and keeps the test body from running,
  // while TearDown still runs and copes with optionals that were never filled.
  void SetUp() override {
    scratch_.emplace("/tmp/qd-dates", test::ScratchDirectory::Enter::kYes);
    ASSERT_TRUE(scratch_->made());
    dir_ = scratch_->path();
    // Open to everyone so that a child with dropped privileges may work here.
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    // The journals of saves in place go to a state folder of the test's own.
    state_.emplace("/tmp/qd-dates-state");
    ASSERT_TRUE(state_->made());
    // Set after the folder is made and before any test body runs, so children started by fork
    // inherit the variable too.
    xdg_.emplace("XDG_STATE_HOME", state_->path().string());
  }
  // Undone in the reverse order of SetUp: the variable is dropped before the folder it names, and
  // the scratch directory, which is the current one, goes last.
  void TearDown() override {
    xdg_.reset();
    state_.reset();
    scratch_.reset();
  }

  // Writes `bytes` as the file `name` in the test directory.
  static void WriteBytes(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are there for the next open. Opening it truncates an existing file, and writing a
    // std::string keeps NUL bytes, which many cases contain.
    std::ofstream(name, std::ios::binary) << bytes;
  }

  // The names in the test directory.
  std::set<std::string> Entries() const {
    // A set gives a fixed order and lets a test compare the whole directory in one step, so a
    // left-over temporary file shows as an extra name. The state folder is a separate directory
    // and is not listed here.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The fault number `action` raises, or 0 when it raises none.
  static int FaultOf(const std::function<void()>& action) {
    // Catches nothing but Fault; any other exception passes through and fails the test. As 0 means
    // that nothing was raised, a result of 0 also proves that the action ran to its end.
    try {
      action();
    } catch (const Fault& fault) {
      return fault.number();
    }
    return 0;
  }

  HeadlessRig rig_;
  // Optionals rather than plain members, so that SetUp can build them with checks in between and
  // TearDown can destroy them in an order of its own choosing.
  std::optional<test::ScratchDirectory> scratch_, state_;
  std::optional<test::ScopedEnv> xdg_;
  std::string dir_;
};

// A table of the given records.
ReminderTable TableOf(const std::vector<Reminder>& records) {
  ReminderTable table;
  // The count is raised before it is used as the index, so the first record lands in slot 1 and
  // slot 0 stays empty. Two records fill slots 1 and 2 and leave count at 2.
  for (const Reminder& record : records) table.slots[++table.count] = record;
  return table;
}

// The records of a table, slots 1..count.
std::vector<Reminder> RecordsOf(const ReminderTable& table) {
  // Builds the vector from an iterator range that skips slot 0. With count 0 both iterators are
  // equal and the result is empty.
  return {table.slots.begin() + 1, table.slots.begin() + 1 + table.count};
}

// A text with its bytes spelled out, for failure messages.
std::string Shown(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    // The backslash is escaped along with the unprintable bytes, so a real NUL and the four typed
    // characters \x00 do not look alike in a message. Reading the bytes as unsigned char makes
    // 0xe9 come out as \xe9 and not as a negative number.
    if (c >= 32 && c < 127 && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      // Four characters and the terminating NUL are needed, for example \x1a.
      char code[8];
      snprintf(code, sizeof code, "\\x%02x", c);
      shown += code;
    }
  }
  return shown;
}

// A test name made of the words of a case's `what`.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest wants suite parameter names made of letters and digits, and unique. Other
  // characters are dropped and the next letter is raised, so "CR LF ends an item" becomes
  // CRLFEndsAnItem. Two descriptions that differ only in punctuation or spacing would therefore
  // collide.
  std::string name;
  bool upper = true;
  for (const char ch : std::string(info.param.what)) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
    upper = false;
  }
  return name;
}

// --- Item rules --------------------------------------------------------------

struct ItemCase {
  const char* what;
  std::string file;
  std::vector<std::string> items;  // what ReadItem gives, after which the file has ended
};

// Shows a case by its description in test listings.
void PrintTo(const ItemCase& c, std::ostream* out) {
  *out << c.what;
}

// Both tests of this suite run over the same table, so the copying read and the in-place read are
// held to identical rules. A new case is checked against both.
class ItemRulesTest : public DatesFileTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemRulesTest, ReadsItemsThenFaultsAtTheEnd) {
  const ItemCase& c = GetParam();
  WriteBytes("dates.qd", c.file);
  DatesFile file;
  file.OpenForReading("dates.qd");
  // Reads exactly as many items as are expected; the fault demanded afterwards proves that there
  // is no further one. For "a," this means one item "a" and then the end, not an empty second
  // item.
  for (const std::string& expected : c.items) {
    EXPECT_EQ(Shown(file.ReadItem()), Shown(expected)) << c.what;
  }
  EXPECT_EQ(FaultOf([&] { file.ReadItem(); }), kInputPastEndOfFile) << c.what;
  // The end is sticky: a second attempt faults the same way.
  EXPECT_EQ(FaultOf([&] { file.ReadItem(); }), kInputPastEndOfFile) << c.what;
}

// The views are collected first and compared last, after two reads that fault at the end. An
// implementation that reused one buffer for all items would pass when each view was checked at
// once, but fails here. The file object must stay open until the comparison is done.
TEST_P(ItemRulesTest, ReadsTheSameItemsInPlaceAndKeepsThemUntilTheFileCloses) {
  const ItemCase& c = GetParam();
  WriteBytes("dates.qd", c.file);
  DatesFile file;
  file.OpenForReading("dates.qd");
  std::vector<std::string_view> items;
  for (size_t i = 0; i < c.items.size(); ++i) items.push_back(file.ReadItemInPlace());
  EXPECT_EQ(FaultOf([&] { file.ReadItemInPlace(); }), kInputPastEndOfFile) << c.what;
  EXPECT_EQ(FaultOf([&] { file.ReadItemInPlace(); }), kInputPastEndOfFile) << c.what;
  // Each item is looked at only once the last has been read.
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(Shown(std::string(items[i])), Shown(c.items[i])) << c.what << ", item " << i;
  }
}

// Two closing-quote rules are easy to confuse. With a quote at the start or after spaces, a byte
// following the closing quote begins the next item: "a"b,c gives a, b, c. With a quote directly
// after tabs or a dropped LF, the rest up to the comma or CR is thrown away: xyz in the tabs case
// vanishes. Inside quotes, a doubled quote stands for one quote, quote-@ for NUL and quote-Z for
// byte 1a. Literals are split after \x1a because a following hex digit such as c or d would join
// the escape.
INSTANTIATE_TEST_SUITE_P(
    Rules, ItemRulesTest,
    ::testing::Values(
        ItemCase{"empty file", "", {}}, ItemCase{"only spaces", "   ", {}},
        ItemCase{"only NUL bytes", "\0\0\0"s, {}},
        ItemCase{"leading spaces skipped", "   abc\r\n", {"abc"}},
        ItemCase{"comma ends an unquoted item", "a,b\r\n", {"a", "b"}},
        ItemCase{"comma at the end of the file", "a,", {"a"}},
        ItemCase{"CR LF ends an item", "a\r\nb\r\n", {"a", "b"}},
        ItemCase{"CR alone ends an item", "a\rb\r", {"a", "b"}},
        ItemCase{"CR CR is an empty item between", "a\r\rb", {"a", "", "b"}},
        ItemCase{"empty lines are empty items", "\r\n\r\n", {"", ""}},
        ItemCase{"last item without CR LF", "a\r\nlast", {"a", "last"}},
        ItemCase{"lone LF dropped", "ab\ncd\r\nx", {"abcd", "x"}},
        ItemCase{"LF CR dropped together", "ab\n\rcd\r\n", {"abcd"}},
        ItemCase{"LF CR LF all dropped", "ab\n\r\ncd\r\n", {"abcd"}},
        ItemCase{"leading LF then spaces trimmed", "\n  ab\r\n", {"ab"}},
        ItemCase{"trim: leading blanks, trailing spaces only", "\t  a b \t  \r\n", {"a b \t"}},
        ItemCase{"quoted: commas CR LF inside", "\"a,b\r\nc\"\r\nd\r\n", {"a,b\r\nc", "d"}},
        ItemCase{"quoted: not trimmed", "\"  a \t \"\r\n", {"  a \t "}},
        ItemCase{"quoted after spaces", "   \"a\"\r\n", {"a"}},
        ItemCase{"quoted: blanks then comma", "\"a\"   ,b\r\n", {"a", "b"}},
        ItemCase{"quoted: blanks then CR LF", "\"a\"  \r\nb", {"a", "b"}},
        ItemCase{"quoted: CR without LF", "\"a\"\rb", {"a", "b"}},
        ItemCase{"quoted: other byte starts the next item", "\"a\"b,c", {"a", "b", "c"}},
        ItemCase{"quoted: next item may be quoted", "\"a\" \"b\"", {"a", "b"}},
        ItemCase{"quoted: runs to the end without a closing quote", "\"ab\r\ncd", {"ab\r\ncd"}},
        ItemCase{"quoted: closing quote at the end", "\"abc\"", {"abc"}},
        ItemCase{"quoted: empty", "\"\"\r\nx", {"", "x"}},
        ItemCase{"quoted: escapes",
                 "\"a\"\"b\"@c\"Zd\"\r\n",
                 {"a\"b\0c\x1a"s
                  "d"}},
        ItemCase{"quote form after tabs", "\t\t\"ab c\"xyz,next", {"ab c", "next"}},
        ItemCase{"quote form without closing quote", "\t\"ab  \r\nx", {"ab  ", "x"}},
        ItemCase{"quote after LF is the quote form", "\n\"ab\"cd\r\n", {"ab"}},
        ItemCase{"tab space quote is an ordinary item", "\t \"ab\" \r\n", {"\"ab\""}},
        ItemCase{"quote inside an unquoted item", "a\"b\"\r\n", {"a\"b\""}},
        ItemCase{"NUL bytes vanish", "a\0b\r\n\0\"c\0d\"\r\n"s, {"ab", "cd"}},
        ItemCase{"NUL between CR and LF", "a\r\0\nb"s, {"a", "b"}},
        ItemCase{"NUL between quote and escape byte", "\"a\"\0\"b\""s, {"a\"b"}},
        ItemCase{"Ctrl-Z ends the file",
                 "a\r\nb\x1a"
                 "c\r\n",
                 {"a", "b"}},
        ItemCase{"Ctrl-Z inside a quoted item",
                 "\"ab\x1a"
                 "cd\"",
                 {"ab"}},
        ItemCase{"Ctrl-Z at the start",
                 "\x1a"
                 "abc",
                 {}},
        ItemCase{"bytes above 127 kept", "\xe9\xff\x80\r\n", {"\xe9\xff\x80"}}),
    CaseName<ItemCase>);

struct LengthCase {
  const char* what;
  std::string file;
  int fault;  // 0: the item reads whole
};

// Shows a case by its description in test listings.
void PrintTo(const LengthCase& c, std::ostream* out) {
  *out << c.what;
}

class ItemLengthTest : public DatesFileTest, public ::testing::WithParamInterface<LengthCase> {};

// Every case with fault 0 must yield the same text, 32767 times 'a', since that is what is
// compared; a new passing case has to be built to fit. When the read faults, the item is not
// looked at.
TEST_P(ItemLengthTest, LimitIs32767Bytes) {
  const LengthCase& c = GetParam();
  WriteBytes("dates.qd", c.file);
  DatesFile file;
  file.OpenForReading("dates.qd");
  std::string item;
  EXPECT_EQ(FaultOf([&] { item = file.ReadItem(); }), c.fault) << c.what;
  if (c.fault == 0) {
    EXPECT_EQ(item, std::string(32767, 'a')) << c.what;
  }
}

// The limit applies to the item as delivered, not to its bytes in the file. 32767 letters with
// five trailing spaces pass because the spaces are trimmed, and 100 NUL bytes pass because they
// are dropped, but 32766 letters, a space and one more letter make 32768 bytes that all stay, so
// that case faults.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ItemLengthTest,
    ::testing::Values(
        LengthCase{"32767 bytes", std::string(32767, 'a') + "\r\n", 0},
        LengthCase{"32768 bytes", std::string(32768, 'a') + "\r\n", kOutOfStringSpace},
        LengthCase{"quoted 32767", "\"" + std::string(32767, 'a') + "\"", 0},
        LengthCase{"quoted 32768", "\"" + std::string(32768, 'a') + "\"", kOutOfStringSpace},
        LengthCase{"trailing spaces do not count", std::string(32767, 'a') + "     ,", 0},
        LengthCase{"dropped bytes do not count",
                   std::string(32767, 'a') + std::string(100, '\0') + "\n\n", 0},
        LengthCase{"inner spaces count", std::string(32766, 'a') + " a", kOutOfStringSpace}),
    CaseName<LengthCase>);

// --- The canonical load ------------------------------------------------------

struct LoadCase {
  const char* what;
  std::string file;
  int fault;  // 0: the load ends at "END"
  // Compared only when fault is 0; the faulting cases leave it empty because the test returns
  // before looking at the table.
  std::vector<Reminder> records;
};

// Shows a case by its description in test listings.
void PrintTo(const LoadCase& c, std::ostream* out) {
  *out << c.what;
}

class LoadTest : public DatesFileTest, public ::testing::WithParamInterface<LoadCase> {};

// The file is written as dates.qd and opened as DATES.QD, so each case also passes through the
// name lookup.
TEST_P(LoadTest, LoadsRecordsUpToEnd) {
  const LoadCase& c = GetParam();
  WriteBytes("dates.qd", c.file);
  DatesFile file;
  ReminderTable table;
  bool sawEnd = false;
  // The open and the load share one action, so a fault from either is reported, and sawEnd keeps
  // its false when the load does not return.
  const int fault = FaultOf([&] {
    file.OpenForReading("DATES.QD");
    sawEnd = LoadTable(file, table);
  });
  EXPECT_EQ(fault, c.fault) << c.what;
  if (c.fault != 0) return;
  EXPECT_TRUE(sawEnd) << c.what;
  EXPECT_EQ(RecordsOf(table), c.records) << c.what;
  // The load must leave slot 0 as it was, because records are numbered from 1.
  EXPECT_EQ(table.slots[0], Reminder{}) << c.what;
}

// END closes the table only where a date is due. In "d, n, END" the third item becomes the
// message, and the search for the next date then runs past the end of the file. LF-only lines fail
// in another way: the LFs are dropped, the date reads as "dnmEND", and the read of the name
// faults. Quotes give no protection, as "END" in quotes still ends the table.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    ::testing::Values(
        LoadCase{"END only", "END\r\n", 0, {}}, LoadCase{"END without CR LF", "END", 0, {}},
        LoadCase{"END with blanks around", "   END   \r\n", 0, {}},
        LoadCase{"END between quotes", "\"END\"\r\n", 0, {}},
        LoadCase{"last END without CR LF", "d\r\nn\r\nm\r\nEND", 0, {{"d", "n", "m"}}},
        LoadCase{"lower-case end is a date", "end\r\nn\r\nm\r\nEND\r\n", 0, {{"end", "n", "m"}}},
        LoadCase{"END as name and message", "d\r\nEND\r\nEND\r\nEND\r\n", 0, {{"d", "END", "END"}}},
        LoadCase{"empty name and message", "d\r\n\r\n\r\nEND\r\n", 0, {{"d", "", ""}}},
        LoadCase{"what follows END is never read", "END\r\n\"unclosed", 0, {}},
        LoadCase{"CR-only lines",
                 "d1\rn1\rm1\rd2\rn2\rm2\rEND\r",
                 0,
                 {{"d1", "n1", "m1"}, {"d2", "n2", "m2"}}},
        LoadCase{"NUL bytes vanish", "\0d\0\r\nn\0\r\n\0m\r\nE\0ND\r\n"s, 0, {{"d", "n", "m"}}},
        LoadCase{"empty file", "", kInputPastEndOfFile, {}},
        LoadCase{"no END", "d\r\nn\r\nm\r\n", kInputPastEndOfFile, {}},
        LoadCase{"END lost inside a record", "d\r\nn\r\nEND\r\n", kInputPastEndOfFile, {}},
        LoadCase{"LF-only lines", "d\nn\nm\nEND\n", kInputPastEndOfFile, {}},
        LoadCase{"Ctrl-Z before END",
                 "d\r\nn\r\nm\r\n\x1a"
                 "END\r\n",
                 kInputPastEndOfFile,
                 {}}),
    CaseName<LoadCase>);

TEST_F(DatesFileTest, LfOnlyLinesReadAsOneLongItem) {
  WriteBytes("dates.qd", "12-25-1999\nBob\nHi\nEND\n");
  DatesFile file;
  file.OpenForReading("dates.qd");
  EXPECT_EQ(file.ReadItem(), "12-25-1999BobHiEND");
}

// The file text of `count` records "mm-dd-yyyy / name k / message k".
std::string RecordLines(int count) {
  // No END line is added, so callers decide how the file finishes. Each record is three items, and
  // the number in the name and message lets a test tell which record it has reached.
  std::string text;
  for (int k = 1; k <= count; ++k) {
    text += "01-02-2000\r\nname " + std::to_string(k) + "\r\nmessage " + std::to_string(k) + "\r\n";
  }
  return text;
}

TEST_F(DatesFileTest, LoadStopsAfter1000RecordsAndTheItemAfterThem) {
  struct Case {
    const char* what;
    std::string file;
    bool sawEnd;
    int count;
    // An empty string doubles as the sign that a fault is expected, so this table cannot express a
    // further item that is itself empty.
    std::string nextItem;  // what a further ReadItem gives ("" when it faults)
  };
  // In the last case the load takes 3000 items and then one more, the date of record 1001, to see
  // whether it is END. It is not, so the load returns false with 1000 records, and that date has
  // been used up: the next ReadItem gives "name 1001". In the case with lower-case end, that word
  // is the item used up, and the next read faults.
  const Case cases[] = {
      {"999 records and END", RecordLines(999) + "END\r\n", true, 999, ""},
      // The item after the 1000th record is read: END there makes the file whole.
      {"1000 records and END", RecordLines(1000) + "END\r\n", true, 1000, ""},
      {"1000 records and END without CR LF", RecordLines(1000) + "END", true, 1000, ""},
      {"1000 records without END", RecordLines(1000), false, 1000, ""},
      {"1000 records and end", RecordLines(1000) + "end\r\n", false, 1000, ""},
      {"1001 records", RecordLines(1001) + "END\r\n", false, 1000, "name 1001"},
  };
  for (const Case& c : cases) {
    WriteBytes("dates.qd", c.file);
    DatesFile file;
    file.OpenForReading("dates.qd");
    ReminderTable table;
    EXPECT_EQ(LoadTable(file, table), c.sawEnd) << c.what;
    EXPECT_EQ(table.count, c.count) << c.what;
    // Checks the last filled slot, where a load that was off by one would show a wrong number or
    // an empty record.
    EXPECT_EQ(table.slots[c.count], (Reminder{"01-02-2000", "name " + std::to_string(c.count),
                                              "message " + std::to_string(c.count)}))
        << c.what;
    // Once END was seen the rest of the file is of no interest, so the further read is tried only
    // for the cut-off loads.
    if (c.sawEnd) continue;
    std::string next;
    const int fault = FaultOf([&] { next = file.ReadItem(); });
    EXPECT_EQ(fault, c.nextItem.empty() ? kInputPastEndOfFile : 0) << c.what;
    EXPECT_EQ(next, c.nextItem) << c.what;
  }
}

// --- Writing and the quoted form ---------------------------------------------

TEST(EncodeLineTest, TextsWithinTheFormatStandAsTheyAre) {
  // These look special but read back unchanged: a quote matters only at the start of an item, and
  // trimming at the end takes spaces, not tabs, so "Bob\t" needs no quoting. END is also left
  // bare, which means a record whose date is END would end the table on loading.
  for (const std::string& text :
       {""s, "12-25-1999"s, "a\"b"s, "Bob\t"s, "end"s, "x  y"s, "\xe9\xff"s, "END"s, "a\tb"s}) {
    EXPECT_EQ(EncodeLine(text), text) << Shown(text);
  }
}

// For "a the result is an opening quote, the doubled quote, the letter and the closing quote. A
// NUL becomes quote-@ and byte 1a becomes quote-Z, so neither byte reaches the file, where a NUL
// would vanish and a 1a would end the reading. CR and LF stand as they are between the quotes.
TEST(EncodeLineTest, TextsOutsideTheFormatAreQuoted) {
  const std::pair<std::string, std::string> cases[] = {
      {",", "\",\""},
      {" a", "\" a\""},
      {"\ta", "\"\ta\""},
      {"a ", "\"a \""},
      {"\"a", "\"\"\"a\""},
      {"a\0b"s, "\"a\"@b\""},
      {"a\x1a"
       "b",
       "\"a\"Zb\""},
      {"a\r\nb", "\"a\r\nb\""},
      {"a\"b,", "\"a\"\"b,\""},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(Shown(EncodeLine(text)), Shown(line));
}

struct SaveCase {
  const char* what;
  std::vector<Reminder> records;
  // The exact bytes expected, including the closing END line and its CR LF.
  std::string file;
};

// Shows a case by its description in test listings.
void PrintTo(const SaveCase& c, std::ostream* out) {
  *out << c.what;
}

class SaveBytesTest : public DatesFileTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveBytesTest, WritesTheLineFormatExactly) {
  const SaveCase& c = GetParam();
  // An older, longer file must leave nothing of itself behind.
  WriteBytes("dates.qd", std::string(5000, 'x'));
  DatesFile file;
  SaveTable(file, TableOf(c.records), "dates.qd");
  // SaveTable opens and closes the file itself, so callers can reuse the object at once for
  // another open.
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Shown(ReadFile("dates.qd")), Shown(c.file)) << c.what;
  EXPECT_EQ(Entries(), std::set<std::string>{"dates.qd"}) << c.what;
}

// Even a table without records is written as an END line, since LoadTable faults on an empty file.
INSTANTIATE_TEST_SUITE_P(Tables, SaveBytesTest,
                         ::testing::Values(SaveCase{"no records", {}, "END\r\n"},
                                           SaveCase{
                                               "one record",
                                               {{"12-25-1999", "Bob", "Merry Christmas"}},
                                               "12-25-1999\r\nBob\r\nMerry Christmas\r\nEND\r\n"},
                                           SaveCase{"empty fields",
                                                    {{"01-01-2000", "", ""}},
                                                    "01-01-2000\r\n\r\n\r\nEND\r\n"},
                                           SaveCase{"two records in order",
                                                    {{"a", "b", "c"}, {"d", "e", "f"}},
                                                    "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\nEND\r\n"},
                                           SaveCase{"a text outside the format",
                                                    {{"d", "Smith, J", "m"}},
                                                    "d\r\n\"Smith, J\"\r\nm\r\nEND\r\n"}),
                         CaseName<SaveCase>);

// Saves `records` and loads them back with a second file object, as the other program would.
std::vector<Reminder> SaveAndLoad(const std::vector<Reminder>& records) {
  // Saves under one spelling and loads under the other. Faults are not caught here and so fail the
  // calling test. The check on LoadTable is an EXPECT because GoogleTest's ASSERT macros cannot be
  // used in a function that returns a value.
  DatesFile writer;
  SaveTable(writer, TableOf(records), "dates.qd");
  DatesFile reader;
  reader.OpenForReading("DATES.QD");
  ReminderTable loaded;
  EXPECT_TRUE(LoadTable(reader, loaded));
  return RecordsOf(loaded);
}

// The last two texts have the greatest length an item may have. 32767 quotes take 65536 bytes on
// file, each doubled and the whole enclosed in two more, yet they must load, because the limit
// counts the decoded text. No text here is plain END, which would end the table when used as the
// date.
TEST_F(DatesFileTest, TextsOutsideTheFormatSurviveSaveAndLoad) {
  const std::string texts[] = {",",
                               "a,b",
                               " lead",
                               "\tlead",
                               "trail ",
                               "   ",
                               " ",
                               "\"quoted\"",
                               "\"",
                               "\"\"",
                               "x\"",
                               "\0"s,
                               "a\0b"s,
                               "\x1a",
                               "a\x1a"
                               "b",
                               "\r",
                               "\n",
                               "a\r\nb",
                               "\n\r",
                               "\t\"x\"",
                               "\"@",
                               "\"Z",
                               "\"END\"",
                               " END",
                               "END ",
                               "a\"\r\n,b",
                               std::string(32767, ','),
                               std::string(32767, '"')};
  for (const std::string& text : texts) {
    // In each field, and followed by other fields, so that a shift would show.
    const std::vector<Reminder> records = {
        {text, "n1", "m1"}, {"d2", text, "m2"}, {"d3", "n3", text}, {"d4", "n4", "m4"}};
    // Only the first 40 bytes are printed on failure, as two of the texts are 32767 bytes long.
    EXPECT_EQ(SaveAndLoad(records), records) << Shown(text.substr(0, 40));
  }
}

TEST_F(DatesFileTest, RandomTextsSurviveSaveAndLoad) {
  // Bytes chosen mostly from those the format treats specially.
  const std::string alphabet = "\0\t\n\r\x1a \",@Zab\xff"s;
  // A fixed seed, and the standard defines what this generator yields, so a failure comes back on
  // the next run with the same texts.
  std::mt19937 random(20261224);
  std::vector<Reminder> records;
  for (int k = 0; k < 300; ++k) {
    Reminder record;
    for (std::string* text : {&record.dateText, &record.name, &record.message}) {
      // Lengths run from 0 to 11, so empty fields occur as well, and short texts often consist of
      // special bytes alone.
      const size_t length = random() % 12;
      for (size_t i = 0; i < length; ++i) *text += alphabet[random() % alphabet.size()];
    }
    if (record.dateText == "END") record.dateText = "end";
    records.push_back(record);
  }
  const std::vector<Reminder> loaded = SaveAndLoad(records);
  // Must stop the test on a mismatch, since the loop below indexes loaded by the size of records.
  ASSERT_EQ(loaded.size(), records.size());
  // Compared field by field through Shown, so a failure names the record and spells out its
  // control bytes.
  for (size_t k = 0; k < records.size(); ++k) {
    EXPECT_EQ(Shown(loaded[k].dateText), Shown(records[k].dateText)) << k;
    EXPECT_EQ(Shown(loaded[k].name), Shown(records[k].name)) << k;
    EXPECT_EQ(Shown(loaded[k].message), Shown(records[k].message)) << k;
  }
}

// --- File names --------------------------------------------------------------

TEST_F(DatesFileTest, NameIsLookedUpWithoutRegardToCase) {
  struct Case {
    std::vector<std::string> present;
    std::string asked;
    std::string reached;
  };
  // Every spelling reaches the same file: the lower-case one, else the first in byte order.
  const Case cases[] = {
      {{"DATES.QD"}, "dates.qd", "DATES.QD"},
      {{"dates.qd"}, "DATES.QD", "dates.qd"},
      {{"dates.qd", "DATES.QD"}, "DATES.QD", "dates.qd"},
      {{"dates.qd", "DATES.QD"}, "dates.qd", "dates.qd"},
      {{"DATES.QD", "Dates.qd"}, "dates.qd", "DATES.QD"},
      {{"dATES.QD", "Dates.qd", "dates.QD"}, "DATES.QD", "Dates.qd"},
      {{"dATES.QD", "Dates.qd", "dates.QD"}, "dates.qd", "Dates.qd"},
      {{"DATES.QD", "dates.qd", "Dates.Qd"}, "Dates.Qd", "dates.qd"},
      {{}, "DATES.QD", "dates.qd"},
      {{"dates.qdx", "xdates.qd", "dates.q"}, "DATES.QD", "dates.qd"},
  };
  for (const Case& c : cases) {
    for (const std::string& name : c.present) WriteBytes(name, "END\r\n");
    // The two common spellings are asked for besides the case's own, to show that the answer
    // depends on the files present and not on the spelling used.
    for (const std::string& asked : {c.asked, std::string("dates.qd"), std::string("DATES.QD")}) {
      EXPECT_EQ(ResolveDatesName(asked), c.reached) << asked;
    }
    // Entries returns a copy, so removing files does not disturb the loop. The bare names work
    // because the test directory is the current one.
    for (const auto& entry : Entries()) fs::remove(entry);
  }
}

// The file keeps the spelling it had on disk; a save that created dates.qd beside it would leave
// two files and make the old one unreachable by the lookup.
TEST_F(DatesFileTest, SaveReplacesTheFileFoundUnderItsOwnName) {
  WriteBytes("Dates.Qd", "END\r\n");
  DatesFile file;
  SaveTable(file, TableOf({{"d", "n", "m"}}), "dates.qd");
  EXPECT_EQ(Entries(), std::set<std::string>{"Dates.Qd"});
  EXPECT_EQ(ReadFile("Dates.Qd"), "d\r\nn\r\nm\r\nEND\r\n");
}

TEST_F(DatesFileTest, BothSpellingsReachTheSavedFile) {
  DatesFile file;
  SaveTable(file, TableOf({}), "DATES.QD");
  EXPECT_EQ(Entries(), std::set<std::string>{"dates.qd"});
  for (const char* name : {"dates.qd", "DATES.QD"}) {
    file.OpenForReading(name);
    EXPECT_EQ(file.ReadItem(), "END") << name;
    // The same object is opened again in the next round, which would fault with kFileAlreadyOpen
    // without this close.
    file.CloseFile();
  }
}

// --- Opening, modes and faults -----------------------------------------------

TEST_F(DatesFileTest, OpenFaults) {
  DatesFile file;
  EXPECT_EQ(FaultOf([&] { file.OpenForReading("dates.qd"); }), kFileNotFound);
  EXPECT_FALSE(file.IsOpen());
  // The directory's name differs in case from the name asked for, so the lookup has to find it
  // before the open can fail on it.
  fs::create_directory("DATES.QD");
  EXPECT_EQ(FaultOf([&] { file.OpenForReading("dates.qd"); }), kPathFileAccessError);
  EXPECT_EQ(FaultOf([&] { file.OpenForWriting("dates.qd"); }), kPathFileAccessError);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Entries(), std::set<std::string>{"DATES.QD"});
}

// Three faults are kept apart: nothing open gives kBadFileNameOrNumber, the wrong direction gives
// kBadFileMode, and a second open gives kFileAlreadyOpen. A refused call leaves the open file as
// it was, which is why CloseFile and Abandon still work after them.
TEST_F(DatesFileTest, OperationsInTheWrongStateFault) {
  WriteBytes("dates.qd", "END\r\n");
  DatesFile file;
  file.CloseFile();  // nothing open: nothing happens
  EXPECT_EQ(FaultOf([&] { file.ReadItem(); }), kBadFileNameOrNumber);
  EXPECT_EQ(FaultOf([&] { file.WriteLine("x"); }), kBadFileNameOrNumber);
  file.OpenForReading("dates.qd");
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(FaultOf([&] { file.WriteLine("x"); }), kBadFileMode);
  EXPECT_EQ(FaultOf([&] { file.OpenForWriting("dates.qd"); }), kFileAlreadyOpen);
  file.CloseFile();
  file.OpenForWriting("dates.qd");
  EXPECT_EQ(FaultOf([&] { file.ReadItem(); }), kBadFileMode);
  EXPECT_EQ(FaultOf([&] { file.OpenForReading("dates.qd"); }), kFileAlreadyOpen);
  // Abandon and not CloseFile, which would complete the save and replace the old content with a
  // file without lines.
  file.Abandon();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadFile("dates.qd"), "END\r\n");
}

// --- The safe save -----------------------------------------------------------

TEST_F(DatesFileTest, SaveKeepsPermissionBitsAndNewFilesFollowTheUmask) {
  // With this mask a new file of mode 0666 becomes 0640. The later 0604 is chosen because the same
  // mask would cut it to 0600, so a save that made its replacement like a new file would be
  // noticed.
  const mode_t previous = umask(027);
  DatesFile file;
  SaveTable(file, TableOf({}), "dates.qd");
  EXPECT_EQ(fs::status("dates.qd").permissions(), fs::perms(0640));
  ASSERT_EQ(chmod("dates.qd", 0604), 0);
  SaveTable(file, TableOf({{"d", "n", "m"}}), "dates.qd");
  EXPECT_EQ(fs::status("dates.qd").permissions(), fs::perms(0604));
  // The mask belongs to the whole process, so later tests would otherwise create their files with
  // it.
  umask(previous);
}

TEST_F(DatesFileTest, UnprivilegedUserCannotWriteOrReadProtectedFiles) {
  struct Case {
    const char* what;
    // 0 means that no file is made beforehand, and the check is then that none appears.
    mode_t fileMode;
    mode_t dirMode;
    bool save;        // else a load
    bool otherOwner;  // the file must belong to another user: only root can run the case
  };
  // In the first two cases the directory is open to everyone, so a rename over the file would
  // succeed whatever the file's own mode. The save must therefore refuse because of the file
  // itself. Mode 0660 denies only strangers, hence the need for another owner there.
  const Case cases[] = {
      {"read-only file", 0444, 0777, true, false},
      {"file only its owner and group may write", 0660, 0777, true, true},
      {"new file in a read-only directory", 0, 0555, true, false},
      {"unreadable file", 0200, 0777, false, false},
  };
  const std::string old = "a\r\nb\r\nc\r\nEND\r\n";
  for (const Case& c : cases) {
    // Run by an ordinary user, the files are that user's own.
    if (c.otherOwner && geteuid() != 0) continue;
    if (c.fileMode != 0) {
      WriteBytes("dates.qd", old);
      ASSERT_EQ(chmod("dates.qd", c.fileMode), 0);
    }
    ASSERT_EQ(chmod(dir_.c_str(), c.dirMode), 0);
    // Root may write anything, so the check runs as an ordinary user.
    const int fault = AsNobody([&] {
      DatesFile file;
      ReminderTable table = TableOf({{"x", "y", "z"}});
      if (c.save) {
        SaveTable(file, table, "DATES.QD");
      } else {
        file.OpenForReading("DATES.QD");
        LoadTable(file, table);
      }
    });
    // Restored before the checks, because an ordinary user could not remove the file from a
    // directory without write permission.
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    EXPECT_EQ(fault, kPermissionDenied) << c.what;
    if (c.fileMode != 0) {
      // Readable again for the check, by its owner too.
      ASSERT_EQ(chmod("dates.qd", 0644), 0);
      EXPECT_EQ(ReadFile("dates.qd"), old) << c.what;
      EXPECT_EQ(Entries(), std::set<std::string>{"dates.qd"}) << c.what;
      fs::remove("dates.qd");
    } else {
      EXPECT_TRUE(Entries().empty()) << c.what;
    }
  }
}

TEST_F(DatesFileTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* what;
    // Both sizes exceed the 4096-byte limit set below. With 60 bytes a record takes 12 + 6 + 62 =
    // 80 bytes on file, so 100 records make about 8000; with 3000 bytes they make about 302000.
    size_t messageBytes;  // per record, 100 records
  };
  // Small lines fail when CloseFile writes them; large ones while WriteLine flushes.
  const Case cases[] = {{"fails at close", 60}, {"fails while writing", 3000}};
  const std::string old = "d\r\nn\r\nm\r\nEND\r\n";
  for (const Case& c : cases) {
    WriteBytes("dates.qd", old);
    // The limit covers the whole process and the hard limit is lowered too, so it is set in a
    // child that ends afterwards. Ignoring SIGXFSZ turns the write beyond the limit into an error
    // the save can report, where the signal would by default kill the child.
    const int fault = test::InChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(test::kChildSetupFailed);
      std::vector<Reminder> records(100, {"12-25-1999", "name", std::string(c.messageBytes, 'm')});
      DatesFile file;
      SaveTable(file, TableOf(records), "dates.qd");
    });
    EXPECT_EQ(fault, kDiskFull) << c.what;
    EXPECT_EQ(ReadFile("dates.qd"), old) << c.what;
    EXPECT_EQ(Entries(), std::set<std::string>{"dates.qd"}) << c.what;
  }
}

TEST_F(DatesFileTest, SymlinkedFileIsReplacedAtItsTarget) {
  struct Case {
    const char* what;
    // "ABS" stands for the absolute path of the target, which is known only when the test runs.
    std::vector<std::pair<std::string, std::string>> links;  // link name, what it points to
    std::string target;
  };
  const Case cases[] = {
      {"link to a file elsewhere", {{"dates.qd", "store/real.qd"}}, "store/real.qd"},
      {"chain of relative links",
       {{"DATES.QD", "store/link.qd"}, {"store/link.qd", "real.qd"}},
       "store/real.qd"},
      {"absolute link", {{"dates.qd", "ABS"}}, "store/abs.qd"},
      {"dangling link creates its target", {{"dates.qd", "store/new.qd"}}, "store/new.qd"},
  };
  for (const Case& c : cases) {
    fs::create_directory("store");
    // The dangling case is told by its target name and gets no file, so the save has to create it
    // through the link.
    if (c.target != "store/new.qd") WriteBytes(c.target, "END\r\n");
    for (const auto& [link, to] : c.links) {
      fs::create_symlink(to == "ABS" ? fs::absolute(c.target).string() : to, link);
    }
    DatesFile file;
    SaveTable(file, TableOf({{"d", "n", "m"}}), "dates.qd");
    EXPECT_EQ(ReadFile(c.target), "d\r\nn\r\nm\r\nEND\r\n") << c.what;
    // The links must still be links: a rename over the link itself would put a plain file there
    // and leave the target old.
    for (const auto& [link, to] : c.links) EXPECT_TRUE(fs::is_symlink(link)) << c.what;
    size_t inStore = std::distance(fs::directory_iterator("store"), fs::directory_iterator());
    // The chain case has store/link.qd beside the target, so two names are right there and one in
    // the others.
    EXPECT_EQ(inStore, c.links.size() == 2 ? 2u : 1u) << c.what << ": a temporary file remains";
    fs::remove_all("store");
    // This removes the link, not what it points to. The link inside store has already gone with
    // the folder, and fs::remove merely returns false for a missing name.
    for (const auto& [link, to] : c.links) fs::remove(link);
  }
}

TEST_F(DatesFileTest, UnfinishedSaveLeavesTheOldFile) {
  const std::string old = "END\r\n";
  struct Case {
    const char* what;
    // Takes the owning pointer by reference, so that a case can destroy the object as well as call
    // it.
    std::function<void(std::unique_ptr<DatesFile>&)> stop;
  };
  const Case cases[] = {
      {"Abandon", [](auto& file) { file->Abandon(); }},
      {"file object destroyed", [](auto& file) { file.reset(); }},
      {"pending file removed",
       [](auto& file) {
         RemovePendingSaveFile();
         file->Abandon();
       }},
  };
  for (const Case& c : cases) {
    WriteBytes("dates.qd", old);
    auto file = std::make_unique<DatesFile>();
    file->OpenForWriting("dates.qd");
    file->WriteLine("new");
    EXPECT_EQ(Entries(), std::set<std::string>{"dates.qd"})
        << c.what << ": nothing is written before CloseFile";
    c.stop(file);
    EXPECT_EQ(ReadFile("dates.qd"), old) << c.what;
    EXPECT_EQ(Entries(), std::set<std::string>{"dates.qd"}) << c.what;
  }
}

TEST_F(DatesFileTest, RemovePendingSaveFileLeavesCompletedSavesAlone) {
  DatesFile file;
  SaveTable(file, TableOf({{"a", "b", "c"}}), "dates.qd");
  // The temporary file of that save is the dates file now: it must stay.
  RemovePendingSaveFile();
  EXPECT_EQ(ReadFile("dates.qd"), "a\r\nb\r\nc\r\nEND\r\n");
  file.OpenForWriting("dates.qd");
  file.WriteLine("END");
  // The call must not upset the open save either: CloseFile still has to write the line and put
  // the file in place.
  RemovePendingSaveFile();  // no temporary file yet: nothing happens
  file.CloseFile();
  EXPECT_EQ(ReadFile("dates.qd"), "END\r\n");
  EXPECT_EQ(Entries(), std::set<std::string>{"dates.qd"});
}

// CloseFile is not called here. The closer is registered before the file is opened, so it has to
// act on the object's state when the program ends, not on its state at registration.
TEST_F(DatesFileTest, ProgramEndCompletesTheSave) {
  auto file = std::make_unique<DatesFile>();
  rig_.console.AtEnd(file->Closer());
  rig_.console.Run([&] {
    file->OpenForWriting("dates.qd");
    file->WriteLine("END");
    rig_.console.EndProgram();
  });
  EXPECT_FALSE(file->IsOpen());
  EXPECT_EQ(ReadFile("dates.qd"), "END\r\n");

  // A file object that has gone leaves a closer that does nothing.
  HeadlessRig rig;
  auto gone = std::make_unique<DatesFile>();
  rig.console.AtEnd(gone->Closer());
  gone->OpenForWriting("other.qd");
  gone.reset();
  EXPECT_EQ(rig.console.Run([&] { rig.console.EndProgram(); }), 0);
  EXPECT_EQ(Entries(), std::set<std::string>{"dates.qd"});
}

TEST_F(DatesFileTest, ItemsInPlaceAreTheOldFileWhileASaveReplacesIt) {
  // By a rename, and in place (a second link to the file keeps it where it is).
  for (const bool secondLink : {false, true}) {
    SCOPED_TRACE(secondLink ? "in place" : "by a rename");
    WriteBytes("dates.qd", RecordLines(2) + "END\r\n");
    if (secondLink) {
      ASSERT_EQ(link("dates.qd", "other.qd"), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat("dates.qd", &before), 0);
    DatesFile viewer;
    viewer.OpenForReading("DATES.QD");
    // Taken before the save and compared after it, to show that a view already handed out survives
    // the replacement. The two later reads show the same for items not yet read.
    const std::string_view date = viewer.ReadItemInPlace();
    DatesFile editor;
    SaveTable(editor, TableOf({{"x", "y", "z"}}), "dates.qd");
    struct stat after {};
    ASSERT_EQ(stat("dates.qd", &after), 0);
    // The inode proves which way the save went: it stays the same when the file is written in
    // place and changes when a new file is renamed over it.
    EXPECT_EQ(after.st_ino == before.st_ino, secondLink);
    EXPECT_EQ(viewer.ReadItemInPlace(), "name 1");
    EXPECT_EQ(viewer.ReadItemInPlace(), "message 1");
    EXPECT_EQ(date, "01-02-2000");
    EXPECT_EQ(ReadFile("dates.qd"), "x\r\ny\r\nz\r\nEND\r\n");
    // Closed only after the last look at date, since items read in place last no longer than the
    // open file. Removing other.qd below does nothing in the first round, where it was never made.
    viewer.CloseFile();
    fs::remove("dates.qd");
    fs::remove("other.qd");
  }
}

TEST_F(DatesFileTest, ReadAgainReadsTheBytesReadAtTheOpenFromTheirFirstItem) {
  // A quoted item and a lone LF do not stand whole in the bytes: they are copies.
  WriteBytes("dates.qd", "01-02-2000\r\n\"a \"\"b\"\"\"\r\nmes\nsage\r\nEND\r\n");
  DatesFile viewer;
  viewer.OpenForReading("dates.qd");
  const std::string_view date = viewer.ReadItemInPlace();
  const std::string_view name = viewer.ReadItemInPlace();
  const std::string_view message = viewer.ReadItemInPlace();
  DatesFile editor;
  // Once this save is done the file under that name holds other records, so the old items can come
  // only from what the viewer took in when it opened.
  SaveTable(editor, TableOf({{"x", "y", "z"}}), "dates.qd");
  // The second round starts after a read past the end, so ReadAgain must also undo the sticky end.
  // ReadItem and ReadItemInPlace are mixed because both advance the same position.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    viewer.ReadAgain();
    EXPECT_EQ(viewer.ReadItemInPlace(), "01-02-2000");
    EXPECT_EQ(viewer.ReadItem(), "a \"b\"");
    EXPECT_EQ(viewer.ReadItemInPlace(), "message");
    EXPECT_EQ(viewer.ReadItemInPlace(), "END");
    EXPECT_EQ(FaultOf([&] { viewer.ReadItemInPlace(); }), kInputPastEndOfFile);
  }
  // What was read in place before is as it was.
  EXPECT_EQ(date, "01-02-2000");
  EXPECT_EQ(name, "a \"b\"");
  EXPECT_EQ(message, "message");
}

TEST_F(DatesFileTest, ReadAgainOnlyForAFileOpenForReading) {
  WriteBytes("dates.qd", "END\r\n");
  DatesFile file;
  EXPECT_EQ(FaultOf([&] { file.ReadAgain(); }), kBadFileNameOrNumber);
  file.OpenForWriting("dates.qd");
  EXPECT_EQ(FaultOf([&] { file.ReadAgain(); }), kBadFileMode);
  file.Abandon();
}

TEST_F(DatesFileTest, ItemsInPlaceOnlyFromAFileOpenForReading) {
  WriteBytes("dates.qd", "END\r\n");
  DatesFile file;
  EXPECT_EQ(FaultOf([&] { file.ReadItemInPlace(); }), kBadFileNameOrNumber);
  file.OpenForWriting("dates.qd");
  EXPECT_EQ(FaultOf([&] { file.ReadItemInPlace(); }), kBadFileMode);
  file.Abandon();
  // The abandoned save left the file untouched, and the same object can be opened anew for
  // reading.
  file.OpenForReading("dates.qd");
  EXPECT_EQ(file.ReadItemInPlace(), "END");
}

// The copying read gets the same promise as the in-place one: a viewer that has begun a record
// must not finish it with items from the new file.
TEST_F(DatesFileTest, ReaderKeepsTheOldFileWhileASaveReplacesIt) {
  WriteBytes("dates.qd", RecordLines(2) + "END\r\n");
  DatesFile viewer;
  viewer.OpenForReading("DATES.QD");
  EXPECT_EQ(viewer.ReadItem(), "01-02-2000");
  DatesFile editor;
  SaveTable(editor, TableOf({{"x", "y", "z"}}), "dates.qd");
  EXPECT_EQ(viewer.ReadItem(), "name 1");
  EXPECT_EQ(viewer.ReadItem(), "message 1");
  EXPECT_EQ(ReadFile("dates.qd"), "x\r\ny\r\nz\r\nEND\r\n");
}

// --- An emptied table ---------------------------------------------------------------

// The first save of a table the user emptied keeps what the file held then,
// says where once the program ends, and is the only one that does: the next
// save merges as after a load. A file that cannot be saved is not copied; a
// save that fails after the copy was made leaves it there, and the save
// that follows makes no second one.
TEST_F(DatesFileTest, EmptiedFileIsKeptByItsFirstSaveAndToldAtTheEnd) {
  const std::string old = "01-01-1999\r\nAnn\r\nOld one\r\nEND\r\n";
  WriteBytes("dates.qd", old);
  const Reminder typed{"02-02-2000", "Bob", "Typed"};
  const Reminder later{"03-03-2000", "Cy", "Typed later"};
  const std::string errPath = state_->path().string() + "/stderr";
  // A child is used because the message appears when a program ends, and because the size limit
  // and the redirected error output must not touch the test itself. Its exit status tells the
  // parent which check failed: 1 for the refused save, 2 for a folder made too early, 3 for the
  // save that should run out of room.
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(test::kChildSetupFailed);
    DatesFile file;
    file.StartEmptied();
    ReminderTable table = TableOf({typed});
    // A file no one may write: nothing is saved, nothing kept.
    chmod("dates.qd", 0444);
    if (FaultOf([&] { SaveTable(file, table, "dates.qd"); }) != kPermissionDenied) _exit(1);
    if (fs::exists(state_->path() / "quill-daystone")) _exit(2);
    chmod("dates.qd", 0644);
    // Room for the copy of the old file, not for the new one.
    ReminderTable big = table;
    // 100 records of 24 bytes and the END line come to 2405 bytes, above the limit of 1024 set
    // below, while the old file has only 31 bytes and can still be copied.
    for (int k = 2; k <= 100; ++k) big.slots[++big.count] = typed;
    signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays unlimited, so the child can lift the
    // limit again before the saves that must succeed.
    rlimit limit{1024, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(test::kChildSetupFailed);
    if (FaultOf([&] { SaveTable(file, big, "dates.qd"); }) != kDiskFull) _exit(3);
    limit.rlim_cur = RLIM_INFINITY;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(test::kChildSetupFailed);
    // The first save to succeed. The copy was already made during the failed one, so this must not
    // add another; the count of names in the folder checks that below.
    SaveTable(file, table, "dates.qd");
    table.slots[++table.count] = later;
    SaveTable(file, table, "dates.qd");
    // std::exit runs the handlers registered for program end, which _exit would skip. It does not
    // destroy local objects, so the message cannot depend on the destructor of file.
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Ann's record is absent: emptying the table means that the old reminders are not merged back,
  // while the record added between the last two saves is there.
  EXPECT_EQ(ReadFile("dates.qd"),
            "02-02-2000\r\nBob\r\nTyped\r\n03-03-2000\r\nCy\r\nTyped later\r\nEND\r\n");
  const fs::path folder = state_->path() / "quill-daystone";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Has to stop the test on failure, as names[0] is used from here on.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("dates-emptied-")) << names[0];
  EXPECT_EQ(ReadFile(folder / names[0]), old);
  // Compares the whole error output, so the message must appear once, although several saves were
  // made, and nothing else may be printed.
  EXPECT_EQ(ReadFile(errPath), "test_dates_file: a copy of " + dir_ +
                                   "/dates.qd as it stood before emptying it is kept as " +
                                   folder.string() + "/" + names[0] +
                                   "; copy that over it to have those reminders back\n");
}

}  // namespace
}  // namespace qd
