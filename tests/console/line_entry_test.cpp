/*
 * Queues key presses on a headless keyboard, runs the line editor or a prompt function against
 * them, and compares the result with the returned value, screen, cursor and bell count. The keys
 * go in first because the editor takes them inside the call under test. Checks queued between keys
 * therefore run in the middle of that call, not where they are written. The item rules are tested
 * apart from the keyboard by passing finished lines straight to the two parsing functions. Table
 * tests that use the console build a new one per case, so no text, mode or leftover key reaches
 * the next case.
 */
#include "console/line_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/faults.h"
#include "headless/headless.h"
#include "support/screen_check.h"

namespace qd {
namespace {

using test::ExpectCursor;
using test::ExpectScreen;

// These keys arrive as a two-byte text with a leading zero. Several have a control character that
// does the same job, such as \x1d for left and \x0b for Home, and the key table covers both forms.
const std::string kLeft = ScanKey(75);
const std::string kRight = ScanKey(77);
const std::string kHome = ScanKey(71);
const std::string kEnd = ScanKey(79);
const std::string kDel = ScanKey(83);
const std::string kIns = ScanKey(82);
const std::string kCtrlLeft = ScanKey(115);
const std::string kCtrlRight = ScanKey(116);
const std::string kCtrlEnd = ScanKey(117);

// Runs `check` once the keys queued so far have been handled and the console
// has waited for the next key (two idle polls: one may end a typed batch).
void Checkpoint(HeadlessKeyboard& keys, std::function<void()> check) {
  keys.Idle(2);
  keys.Then(std::move(check));
}

// Queues key texts: ScanKey texts as one key, other texts one key per byte.
void Press(HeadlessKeyboard& keys, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    // The size alone is not enough, since "XY" also has two bytes. The leading zero marks a scan
    // key, which has to stay together as one key instead of being typed as two.
    if (text.size() == 2 && text[0] == '\0') {
      keys.Key(text);
    } else {
      keys.Type(text);
    }
  }
}

// GoogleTest builds a new fixture object for each test, so the bell, scroll and discard counts
// compared below start afresh with the rig.
class LineEntryTest : public ::testing::Test {
 protected:
  // Runs `entry` as a whole program and returns its exit status.
  int RunProgram(const std::function<void()>& entry) { return rig.console.Run(entry); }

  HeadlessRig rig;
};

// ---------------------------------------------------------------------------
// The item rules

TEST(ReadTextItem, AppliesTheTextItemRules) {
  struct Case {
    std::string line;
    bool accepted;
    std::string item;
  } cases[] = {
      {"", true, ""},
      {"   ", true, ""},
      {"  abc  ", true, "abc"},
      {"\tabc", true, "abc"},
      {"abc\t", true, "abc\t"},  // only spaces are trimmed at the end
      {"\"  abc  \"", true, "  abc  "},
      {"\"a,b\"", true, "a,b"},
      {"\"abc", true, "abc"},
      {"\"ab\"  ", true, "ab"},
      {"  \"\"", true, ""},
      {"a\"b", true, "a\"b"},
      {"a,b", false, ""},
      {"abc ,", false, ""},
      {",", false, ""},
      {"\"ab\"c", false, ""},
      {"\"ab\",", false, ""},
  };
  for (const Case& c : cases) {
    // The starting text differs from each expected item, so an accepted empty line passes only if
    // the function really stores an empty text. For refused lines the item's content is left
    // unchecked.
    std::string item = "unchanged";
    EXPECT_EQ(ReadTextItem(c.line, item), c.accepted) << c.line;
    if (c.accepted) {
      EXPECT_EQ(item, c.item) << c.line;
    }
  }
}

// Blanks inside a number are dropped, so "1 2" gives 12, while a lone sign or an empty line counts
// as 0. Hexadecimal input is read as a signed 16-bit value, which turns &HFFFF into -1.
TEST(ReadNumberItem, AppliesTheNumberItemRules) {
  struct Case {
    std::string line;
    bool accepted;
    float value;
  } cases[] = {
      {"1 2", true, 12},     {"3.5", true, 3.5f}, {"-1", true, -1},     {"+2", true, 2},
      {"1e2", true, 100},    {"&H10", true, 16},  {"&HFFFF", true, -1}, {"", true, 0},
      {"   ", true, 0},      {"-", true, 0},      {" + ", true, 0},     {" 7  ", true, 7},
      {"1e38", true, 1e38f}, {"12abc", false, 0}, {"1.2.3", false, 0},  {"3,", false, 0},
      {"abc", false, 0},     {"-x", false, 0},    {"5 6,7", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects -99, so a line that is accepted without storing a value fails the
    // comparison.
    float item = -99;
    EXPECT_EQ(ReadNumberItem(c.line, item), c.accepted) << c.line;
    if (c.accepted) {
      EXPECT_FLOAT_EQ(item, c.value) << c.line;
    }
  }
}

// These lines raise a fault instead of returning false. 1E39 is above the largest float, about
// 3.4E38, although 1e38 is accepted in the table above. 40000% is beyond the signed 16-bit limit
// of 32767, yet the expected fault is the type mismatch and not the overflow.
TEST(ReadNumberItem, RaisesTheConversionFaults) {
  struct Case {
    std::string line;
    int fault;
  } cases[] = {
      {"1E39", kOverflow},                            // beyond single precision
      {"-1E39", kOverflow},    {"1D400", kOverflow},  // beyond double precision
      {"3.5%", kTypeMismatch}, {"40000%", kTypeMismatch},
  };
  for (const Case& c : cases) {
    float item = 0;
    try {
      ReadNumberItem(c.line, item);
      // Reached only when nothing was thrown. ADD_FAILURE records the failure without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << c.line << " raised nothing";
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.number(), c.fault) << c.line;
    }
  }
}

// ---------------------------------------------------------------------------
// Typed entry on the screen

TEST(EnterNumber, NumbersTypedAtThePromptAreReturned) {
  struct Case {
    std::string typed;
    float value;
  } cases[] = {{"1 2", 12},  {"3.5", 3.5f}, {"-1", -1}, {"+2", 2},
               {"1e2", 100}, {"&H10", 16},  {"", 0}};
  for (const Case& c : cases) {
    HeadlessRig local;
    // The carriage return is the Enter key. It must be queued along with the text, because
    // EnterNumber returns only after a line has been ended and accepted.
    local.keys.Type(c.typed + "\r");
    float value = -99;
    EXPECT_EQ(local.console.Run([&] { value = EnterNumber(local.console, "Enter Choice: "); }), 0);
    EXPECT_FLOAT_EQ(value, c.value) << c.typed;
    // The prompt is passed without a question mark, and EnterNumber adds "? " itself. Enter then
    // takes the cursor to the start of row 2.
    ExpectScreen(local.console, {{1, "Enter Choice: ? " + c.typed}});
    ExpectCursor(local.console, 2, 1);
    EXPECT_EQ(local.display.bells, 0);
  }
}

TEST(EnterNumber, RefusedNumbersShowRedoFromStartAndAskAgain) {
  struct Case {
    std::string typed;
    std::string error;  // the conversion error's row, if any
  } cases[] = {
      {"12abc", ""}, {"1.2.3", ""}, {"3,", ""}, {"1E39", "Overflow"}, {"2.5%", "Type mismatch"}};
  for (const Case& c : cases) {
    HeadlessRig local;
    // The first line is refused, and the queued 5 answers the second prompt. Without it the call
    // would still be waiting for an acceptable line.
    local.keys.Type(c.typed + "\r5\r");
    float value = 0;
    local.console.Run([&] {
      value = EnterNumber(local.console, "Enter Choice: ");
      local.console.PrintText("after");
    });
    EXPECT_FLOAT_EQ(value, 5) << c.typed;
    SCOPED_TRACE(c.typed);
    if (c.error.empty()) {
      // Enter on row 1 leaves the cursor on row 2, which stays blank before the message on row 3.
      // A conversion error takes row 3 for itself and moves everything after it down one row, with
      // no second blank row. The word "after" shows where the program's next output lands.
      ExpectScreen(local.console, {{1, "Enter Choice: ? " + c.typed},
                                   {3, "Redo from start"},
                                   {4, "Enter Choice: ? 5"},
                                   {5, "after"}});
    } else {
      ExpectScreen(local.console, {{1, "Enter Choice: ? " + c.typed},
                                   {3, c.error},
                                   {4, "Redo from start"},
                                   {5, "Enter Choice: ? 5"},
                                   {6, "after"}});
    }
  }
}

TEST(EnterText, TextItemsAreTrimmedOrQuoted) {
  struct Case {
    std::string typed;
    std::string item;
  } cases[] = {{"  abc  ", "abc"}, {"\"  abc  \"", "  abc  "},
               {"\"a,b\"", "a,b"}, {"\"rest of it", "rest of it"},
               {"", ""},           {"x\x1az", "x\x1az"}};
  for (const Case& c : cases) {
    HeadlessRig local;
    local.keys.Type(c.typed + "\r");
    std::string item = "unchanged";
    local.console.Run([&] { item = EnterText(local.console, "Name: "); });
    EXPECT_EQ(item, c.item) << c.typed;
    // The screen keeps the line as typed, with its quotes and outer blanks. Only the returned item
    // is trimmed or unquoted.
    ExpectScreen(local.console, {{1, "Name: ? " + c.typed}});
  }
}

TEST(EnterText, RefusedTextsShowRedoFromStartAndAskAgain) {
  for (std::string typed : {"a,b", "\"ab\" c", "one, two"}) {
    HeadlessRig local;
    local.keys.Type(typed + "\rok\r");
    std::string item;
    local.console.Run([&] { item = EnterText(local.console, "Name: "); });
    EXPECT_EQ(item, "ok") << typed;
    ExpectScreen(local.console,
                 {{1, "Name: ? " + typed}, {3, "Redo from start"}, {4, "Name: ? ok"}});
    ExpectCursor(local.console, 5, 1);
  }
}

TEST_F(LineEntryTest, EmptyPromptPrintsOnlyTheQuestionMark) {
  rig.keys.Type("hi\r");
  std::string item;
  RunProgram([&] { item = EnterText(rig.console, ""); });
  EXPECT_EQ(item, "hi");
  ExpectScreen(rig.console, {{1, "? hi"}});
}

TEST_F(LineEntryTest, PromptRunsOnPastTheRowEndWithoutRoomCheck) {
  rig.keys.Type("7\r");
  float value = 0;
  RunProgram([&] {
    // Ten columns remain from column 71 to 80, so the prompt breaks after "Enter Choi" and the
    // rest goes on at row 4. A prompt that first looked for enough room would have moved down as a
    // whole.
    rig.console.Locate(3, 71);
    value = EnterNumber(rig.console, "Enter Choice: ");
  });
  EXPECT_FLOAT_EQ(value, 7);
  ExpectScreen(rig.console, {{3, std::string(70, ' ') + "Enter Choi"}, {4, "ce: ? 7"}});
}

TEST_F(LineEntryTest, PrintsInTheCurrentColoursAndKeepsThem) {
  // The comma makes the first line fail, so the test also covers the colours of the redo message
  // and of the repeated prompt.
  rig.keys.Type("x,y\rz\r");
  RunProgram([&] {
    rig.console.SetColor(14, 1);
    EnterText(rig.console, "Q: ");
    EXPECT_EQ(rig.console.Foreground(), 14);
    EXPECT_EQ(rig.console.Background(), 1);
  });
  ExpectScreen(rig.console,
               {{1, "Q: ? x,y", 14, 1}, {3, "Redo from start", 14, 1}, {4, "Q: ? z", 14, 1}});
  // "Q: ? x,y" is eight characters long, which makes column 9 the first cell after the text.
  EXPECT_EQ(rig.console.CellAt(1, 9).attr, 7);  // untouched beyond the text
}

// ---------------------------------------------------------------------------
// The key table

struct KeyCase {
  std::string name;
  std::vector<std::string> keys;
  std::string line;
  std::size_t cursor;  // line position when Enter was pressed
};

// Typing overwrites until Ins or \x12 switches insert mode on. In "insert mid" two left keys move
// from position 4 to 2, and XY then pushes "cd" right, leaving the cursor at 4. Backspace at the
// line start removes the character under the cursor, as Del does. Moving right at the end appends
// a blank and so changes the returned line.
TEST(EditLine, EditingKeysActAsTheKeyTableSays) {
  // Tab fills with blanks up to the next multiple of eight: from position 3 it adds five, and from
  // position 8 a full eight. Word moves treat punctuation as a gap, so in "ab-cd" the first move
  // left stops at 3 and the second at 0.
  const KeyCase cases[] = {
      {"typing", {"abc"}, "abc", 3},
      {"overwrite", {"abc", kHome, "X"}, "Xbc", 1},
      {"insert", {"abc", kHome, kIns, "X"}, "Xabc", 1},
      {"insert mid", {"abcd", kLeft, kLeft, "\x12", "XY"}, "abXYcd", 4},
      {"Ins twice", {"abc", kHome, kIns, "X", kIns, "Y"}, "XYbc", 2},
      {"backspace", {"abc", "\b"}, "ab", 2},
      {"backspace mid", {"abc", kLeft, "\b"}, "ac", 1},
      {"backspace at start", {"abc", kHome, "\b"}, "bc", 0},
      {"backspace empty", {"\b"}, "", 0},
      {"del", {"abc", kHome, kDel}, "bc", 0},
      {"del at end", {"abc", kDel}, "abc", 3},
      {"left at start", {"ab", kLeft, kLeft, kLeft, "X"}, "Xb", 1},
      {"ctrl-] left", {"abc", "\x1d", "X"}, "abX", 3},
      {"right mid", {"abc", kHome, kRight, "X"}, "aXc", 2},
      {"right at end", {"ab", kRight}, "ab ", 3},
      {"ctrl-\\ right", {"ab", "\x1c", "\x1c"}, "ab  ", 4},
      {"home", {"abc", kHome}, "abc", 0},
      {"ctrl-k home", {"abc", "\x0b", "X"}, "Xbc", 1},
      {"end", {"abc", kHome, kEnd, "X"}, "abcX", 4},
      {"ctrl-n end", {"abc", kHome, "\x0e", "X"}, "abcX", 4},
      {"word left from end", {"one two", kCtrlLeft}, "one two", 4},
      {"word left inside word", {"one two", kLeft, "\x02"}, "one two", 4},
      {"word left past blanks", {"one two  ", kCtrlLeft, kCtrlLeft}, "one two  ", 0},
      {"word left punctuation", {"ab-cd", "\x02", "\x02"}, "ab-cd", 0},
      {"word right", {"one two", kHome, kCtrlRight}, "one two", 4},
      {"word right punctuation", {"ab, cd", kHome, "\x06"}, "ab, cd", 4},
      {"word right to end", {"one two", kHome, kCtrlRight, "\x06"}, "one two", 7},
      {"ctrl-end", {"abcdef", kHome, kRight, kRight, kCtrlEnd}, "ab", 2},
      {"ctrl-e", {"abcdef", kLeft, "\x05"}, "abcde", 5},
      {"esc then enter", {"abc", "\x1b"}, "", 0},
      {"ctrl-u", {"abc", kLeft, "\x15", "Z"}, "Z", 1},
      {"tab at start", {"\t"}, "        ", 8},
      {"tab to next stop", {"abc", "\t", "X"}, "abc     X", 9},
      {"tab on a stop", {"abcdefgh", "\t"}, "abcdefgh        ", 16},
      {"tab overwrites", {"abcdefghij", kHome, "\t"}, "        ij", 8},
      {"tab inserts", {"abc", kHome, kIns, "\t"}, "        abc", 8},
      {"ctrl-j nothing", {"abc", "\n"}, "abc", 3},
      {"literal controls",
       {"\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a"},
       "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a",
       11},
      {"high codes", {"\x7f\x80\xff"}, "\x7f\x80\xff", 3},
      {"enter mid-line", {"abc", kHome, kRight}, "abc", 1},
  };
  for (const KeyCase& c : cases) {
    HeadlessRig local;
    Press(local.keys, c.keys);
    local.keys.Type("\r");
    SCOPED_TRACE(c.name);
    // EditLine is called directly here, and it leaves the cursor where it was when Enter was
    // pressed. The step to the next row seen in the prompt tests comes from EnterText and
    // EnterNumber.
    EXPECT_EQ(EditLine(local.console), c.line);
    ExpectScreen(local.console, {{1, c.line}});
    // Line positions count from 0 and columns from 1. Each line in the table fits on row 1, so
    // adding one is enough.
    ExpectCursor(local.console, 1, static_cast<int>(c.cursor) + 1);
    EXPECT_EQ(local.display.bells, 0);
    EXPECT_EQ(local.console.Shape(), CursorShape::Hidden);
  }
}

TEST(EditLine, BeepingKeysOnlyBeepAndSilentKeysDoNothing) {
  const std::string beeping[] = {
      ScanKey(72), ScanKey(80),  ScanKey(119), ScanKey(118), "\x07",        "\x0c",
      "\x1e",      "\x1f",       ScanKey(3),   ScanKey(16),  ScanKey(30),   ScanKey(50),
      ScanKey(84), ScanKey(103), ScanKey(113), ScanKey(135), kUnmappableKey};
  const std::string silent[] = {ScanKey(59),  ScanKey(68),         ScanKey(133), ScanKey(134),
                                ScanKey(73),  ScanKey(81),         ScanKey(132), ScanKey(120),
                                ScanKey(141), std::string(1, '\0')};
  auto check = [](const std::string& key, int bells) {
    HeadlessRig local;
    local.keys.Type("abc");
    // The cursor now stands on "c", which the later X overwrites to give "abX". A key that moved
    // the cursor, changed the text or switched insert mode on would give another line, for example
    // "abXc".
    local.keys.Key(kLeft);
    local.keys.Key(key);
    local.keys.Type("X\r");
    // For a scan key the last byte is the scan code. Codes above 127 show as negative numbers in
    // the trace where char is signed.
    SCOPED_TRACE(static_cast<int>(key.back()));
    EXPECT_EQ(EditLine(local.console), "abX");
    ExpectScreen(local.console, {{1, "abX"}});
    EXPECT_EQ(local.display.bells, bells);
  };
  for (const std::string& key : beeping) check(key, 1);
  for (const std::string& key : silent) check(key, 0);
}

TEST(EditLine, OnlyTheNamedKeysSwitchInsertModeOff) {
  struct Case {
    std::string key;
    bool endsInsert;
  } cases[] = {{kLeft, true},     {kRight, true},     {kHome, true},       {kEnd, true},
               {kCtrlLeft, true}, {kCtrlRight, true}, {kCtrlEnd, true},    {"\x1b", true},
               {"\x15", true},    {"\n", true},       {"\x1d", true},      {"\x1c", true},
               {"\x0b", true},    {"\x0e", true},     {"\x02", true},      {"\x06", true},
               {"\x05", true},    {"\b", false},      {kDel, false},       {"\t", false},
               {"\x14", false},   {"q", false},       {ScanKey(72), false}};
  for (const Case& c : cases) {
    HeadlessRig local;
    // Twenty characters with the cursor two places before the end leave room on both sides, so
    // each key under test can act without being stopped by a line edge.
    local.keys.Type("abcdefghijklmnopqrst");
    local.keys.Key(kLeft);
    local.keys.Key(kLeft);
    // Ins has to follow the left keys, because left itself switches insert mode off.
    local.keys.Key(kIns);
    local.keys.Key(c.key);
    // The shape must be read while the editor waits for a key. Once EditLine returns, the cursor
    // is hidden and the mode can no longer be seen.
    Checkpoint(local.keys, [&] {
      EXPECT_EQ(local.console.Shape(), c.endsInsert ? CursorShape::Underline : CursorShape::Block)
          << static_cast<int>(c.key.back());
    });
    local.keys.Type("\r");
    EditLine(local.console);
  }
}

TEST_F(LineEntryTest, CursorShowsTheModeWhileEditingAndHidesAfter) {
  // The checks are queued in key order but run inside the EditLine call below. They read the
  // display itself, so they also prove that the cursor was brought up to date before the wait.
  Checkpoint(rig.keys, [&] { EXPECT_EQ(rig.display.shape, CursorShape::Underline); });
  rig.keys.Key(kIns);
  Checkpoint(rig.keys, [&] {
    EXPECT_EQ(rig.display.shape, CursorShape::Block);
    EXPECT_EQ(rig.display.cursorColumn, 1);
  });
  rig.keys.Type("ab");
  Checkpoint(rig.keys, [&] {
    EXPECT_EQ(rig.display.shape, CursorShape::Block);
    EXPECT_EQ(rig.display.cursorColumn, 3);
  });
  rig.keys.Type("\r");
  EXPECT_EQ(EditLine(rig.console), "ab");
  EXPECT_EQ(rig.console.Shape(), CursorShape::Hidden);
}

TEST_F(LineEntryTest, WaitsForKeysInsteadOfPolling) {
  // Five empty polls must lead to five waits. A lower count would mean that the editor asked again
  // without waiting.
  rig.keys.Idle(5);
  rig.keys.Type("\r");
  EXPECT_EQ(EditLine(rig.console), "");
  EXPECT_EQ(rig.keys.waits, 5);
}

TEST_F(LineEntryTest, FreedPositionsAreBlanked) {
  // Two Del at the start turn "abcdef" into "cdef", and the backspace at the end leaves "cde". The
  // screen check fails if old characters remain in columns 4 to 6.
  Press(rig.keys, {"abcdef", kHome, kDel, kDel, kEnd, "\b", "\r"});
  EXPECT_EQ(EditLine(rig.console), "cde");
  ExpectScreen(rig.console, {{1, "cde"}});
}

TEST_F(LineEntryTest, CtrlTSwitchesTheKeyLegend) {
  std::string legend;
  // Ten fields of eight characters fill the 80 columns of row 25. Only the numbers show, each
  // padded with blanks.
  for (int key = 1; key <= 10; ++key) {
    std::string field = std::to_string(key);
    field.resize(8, ' ');
    legend += field;
  }
  rig.keys.Type("ab");
  rig.keys.Key(kIns);
  rig.keys.Type("\x14");
  rig.keys.Then([&] {
    EXPECT_TRUE(rig.console.KeyLegendShown());
    EXPECT_EQ(rig.console.RowText(25), legend);
    EXPECT_EQ(rig.console.Shape(), CursorShape::Block);
  });
  rig.keys.Type("\x14");
  rig.keys.Then([&] {
    EXPECT_FALSE(rig.console.KeyLegendShown());
    ExpectScreen(rig.console, {{1, "ab"}});
  });
  // Home ends the insert mode that survived both legend switches, so X overwrites "a" instead of
  // pushing it right.
  rig.keys.Key(kHome);
  rig.keys.Type("X\r");
  EXPECT_EQ(EditLine(rig.console), "Xb");
  ExpectCursor(rig.console, 1, 2);
}

// ---------------------------------------------------------------------------
// The line limit and the pending keys

TEST_F(LineEntryTest, The256thCharacterBeepsAndLeavesTheLine) {
  const std::string full(kMaxLineLength, 'a');
  rig.keys.Type(full);
  // The idle polls keep each refused key apart from its neighbours, so "b", the right key and the
  // tab each ring the bell once, three times in all. The tab is refused because it would have to
  // append blanks to a line that is already full.
  rig.keys.Idle(1);
  rig.keys.Type("b");
  rig.keys.Idle(1);
  rig.keys.Key(kRight);  // appending a blank would pass the limit too
  rig.keys.Idle(1);
  rig.keys.Type("\t");
  rig.keys.Key(kHome);
  rig.keys.Type("X\r");  // overwriting keeps the length: allowed
  std::string expected = full;
  expected[0] = 'X';
  EXPECT_EQ(EditLine(rig.console), expected);
  EXPECT_EQ(rig.display.bells, 3);
  ExpectScreen(rig.console, {{1, expected.substr(0, 80)},
                             {2, std::string(80, 'a')},
                             {3, std::string(80, 'a')},
                             {4, std::string(kMaxLineLength - 240, 'a')}});
}

TEST_F(LineEntryTest, InsertingIntoAFullLineBeeps) {
  rig.keys.Type(std::string(kMaxLineLength, 'a'));
  rig.keys.Key(kHome);
  rig.keys.Key(kIns);
  rig.keys.Type("b\r");
  EXPECT_EQ(EditLine(rig.console), std::string(kMaxLineLength, 'a'));
  EXPECT_EQ(rig.display.bells, 1);
}

TEST_F(LineEntryTest, APendingBatchThatDoesNotFitIsRefusedWhole) {
  rig.keys.Type(std::string(250, 'a'));
  // Waiting characters are taken in batches of up to 16. Since 250 is 15 times 16 plus 10, the
  // last ten "a" could otherwise share a batch with "bcdefg" and be refused along with them.
  rig.keys.Idle(1);
  rig.keys.Type("bcdefgh");  // seven waiting characters; only five would fit
  // Keeps the digits out of the refused batch. Together the twelve waiting characters would be one
  // batch, and "12345" would be lost as well. On its own it brings the line to exactly 255.
  rig.keys.Idle(1);
  rig.keys.Type("12345\r");
  const std::string line = EditLine(rig.console);
  EXPECT_EQ(line, std::string(250, 'a') + "12345");
  EXPECT_EQ(rig.display.bells, 1);
}

TEST_F(LineEntryTest, PendingBatchesHoldAtMostSixteenCharacters) {
  // 20 waiting characters at length 240: the first 16 overflow, the last 4 fit.
  rig.keys.Type(std::string(240, 'a'));
  // Starts the next batch at "0". Its 16 characters would make 256, one too many, so they are
  // dropped with a single beep, and "WXYZ" then brings the line to 244.
  rig.keys.Idle(1);
  rig.keys.Type("0123456789abcdefWXYZ\r");
  EXPECT_EQ(EditLine(rig.console), std::string(240, 'a') + "WXYZ");
  EXPECT_EQ(rig.display.bells, 1);
}

// ---------------------------------------------------------------------------
// Lines over several rows

TEST_F(LineEntryTest, WrappedLinesEditAcrossTheRowEnd) {
  // The editor starts at the current cursor, here column 17 after 16 characters of text. Row 1
  // thus has 64 cells for the line: 70 characters put 6 on row 2, and the two inserted ones make
  // that 8.
  rig.console.PrintText("Enter Choice: ? ");
  rig.keys.Type(std::string(70, 'x'));
  rig.keys.Key(kHome);
  rig.keys.Key(kIns);
  rig.keys.Type("AB");  // pushes two characters over the wrap
  Checkpoint(rig.keys, [&] {
    ExpectScreen(rig.console,
                 {{1, "Enter Choice: ? AB" + std::string(62, 'x')}, {2, std::string(8, 'x')}});
    ExpectCursor(rig.console, 1, 19);
  });
  rig.keys.Key(kEnd);
  Checkpoint(rig.keys, [&] { ExpectCursor(rig.console, 2, 9); });
  for (int i = 0; i < 8; ++i) rig.keys.Key(kLeft);
  Checkpoint(rig.keys, [&] { ExpectCursor(rig.console, 2, 1); });
  rig.keys.Key(kLeft);
  Checkpoint(rig.keys, [&] { ExpectCursor(rig.console, 1, 80); });
  // The cursor is on column 80, position 63 of the line, so 63 characters remain: "AB" and 61 "x".
  rig.keys.Key(kCtrlEnd);  // removes the last character of row 1 and all of row 2
  rig.keys.Type("\r");
  EXPECT_EQ(EditLine(rig.console), "AB" + std::string(61, 'x'));
  ExpectScreen(rig.console, {{1, "Enter Choice: ? AB" + std::string(61, 'x')}});
}

TEST_F(LineEntryTest, BackspaceAtARowStartJoinsTheRows) {
  // The last "b" stands alone on row 2. After the left key the cursor is at column 1 of that row,
  // so backspace has to remove the character in column 80 of row 1 and pull the last one up into
  // its place.
  rig.keys.Type(std::string(81, 'b'));
  rig.keys.Key(kLeft);
  rig.keys.Type("\b");
  Checkpoint(rig.keys, [&] {
    ExpectScreen(rig.console, {{1, std::string(80, 'b')}});
    ExpectCursor(rig.console, 1, 80);
  });
  rig.keys.Type("\r");
  EXPECT_EQ(EditLine(rig.console), std::string(80, 'b'));
}

TEST_F(LineEntryTest, AStartAfterThePendingWrapBeginsOnTheNextRow) {
  // With the added "? " the prompt is exactly 80 characters and fills row 1. The wrap is still
  // pending when editing starts, so the line's start must be taken as row 2, column 1.
  const std::string prompt = std::string(78, '-');
  rig.keys.Type("ab\r");
  std::string item;
  RunProgram([&] { item = EnterText(rig.console, prompt); });
  EXPECT_EQ(item, "ab");
  ExpectScreen(rig.console, {{1, prompt + "? "}, {2, "ab"}});
  ExpectCursor(rig.console, 3, 1);
}

TEST_F(LineEntryTest, GrowingPastRow24ScrollsAndKeepsTrackOfTheLine) {
  const std::string blanks(60, ' ');
  rig.keys.Type(std::string(30, 'y'));  // 18 on row 24, 12 on a new row
  Checkpoint(rig.keys, [&] {
    EXPECT_EQ(rig.display.scrolls, 1);
    ExpectScreen(rig.console, {{1, "second"},
                               {23, blanks + "? " + std::string(18, 'y')},
                               {24, std::string(12, 'y')},
                               {25, "bottom"}});
    ExpectCursor(rig.console, 24, 13);
  });
  // The scroll moved the start of the line from row 24 to row 23, and Home has to follow it. The
  // text begins at column 63, after 60 blanks and "? ".
  rig.keys.Key(kHome);
  rig.keys.Type("Z");
  Checkpoint(rig.keys, [&] {
    EXPECT_EQ(rig.console.CellAt(23, 63).code, 'Z');
    ExpectCursor(rig.console, 23, 64);
  });
  rig.keys.Type("\x1b");  // the whole line goes, on both rows
  rig.keys.Type("end\r");
  std::string item;
  // This part runs before the keys queued above are handled. It puts text on rows 1, 2 and 25, to
  // show which rows scroll, and starts the prompt at column 61 of row 24.
  RunProgram([&] {
    rig.console.PrintLine("first");
    rig.console.PrintLine("second");
    rig.console.Locate(25, 1);
    rig.console.PrintText("bottom");
    rig.console.Locate(24, 61);
    item = EnterText(rig.console, "");
    ExpectCursor(rig.console, 24, 1);
  });
  EXPECT_EQ(item, "end");
  // After Esc the short answer ends on row 23, so Enter moves down to row 24 without a second
  // scroll.
  EXPECT_EQ(rig.display.scrolls, 1);
  ExpectScreen(rig.console, {{1, "second"}, {23, blanks + "? end"}, {25, "bottom"}});
}

TEST_F(LineEntryTest, ScrollMovesTheOtherRowsUpOnce) {
  // From column 1 of row 24, 80 characters fill the row and 20 wrap, which takes one scroll. The Q
  // typed after Home must therefore land on row 23.
  rig.keys.Type(std::string(100, 'w'));
  rig.keys.Key(kHome);
  rig.keys.Type("Q\r");
  RunProgram([&] {
    rig.console.PrintLine("first");
    rig.console.PrintLine("second");
    rig.console.Locate(24, 1);
    EXPECT_EQ(EditLine(rig.console), "Q" + std::string(99, 'w'));
  });
  ExpectScreen(rig.console,
               {{1, "second"}, {23, "Q" + std::string(79, 'w')}, {24, std::string(20, 'w')}});
  EXPECT_EQ(rig.display.scrolls, 1);
}

TEST_F(LineEntryTest, ALineStartedOnRow25GrowsOntoRow24) {
  // The continuation ends up above its beginning: 80 characters stay on row 25 and the last 10 go
  // to row 24. Home must still return to row 25, as the S in column 1 shows.
  rig.keys.Type(std::string(90, 'r'));
  rig.keys.Key(kHome);
  rig.keys.Type("S\r");
  RunProgram([&] {
    rig.console.PrintLine("top");
    rig.console.Locate(25, 1);
    EXPECT_EQ(EditLine(rig.console), "S" + std::string(89, 'r'));
  });
  // Row 25 never scrolls: the wrap scrolls rows 1-24 and goes on at row 24.
  ExpectScreen(rig.console, {{24, std::string(10, 'r')}, {25, "S" + std::string(79, 'r')}});
  ExpectCursor(rig.console, 25, 2);
  EXPECT_EQ(rig.display.scrolls, 1);
}

TEST_F(LineEntryTest, ARowFilledExactlyEndsWithoutAnEmptyRow) {
  // With "? " in front, 78 characters fill row 24 to column 80. Enter must use up the pending wrap
  // and not add a row to it, so one scroll is expected, not two.
  rig.keys.Type(std::string(78, 'e') + "\r");
  RunProgram([&] {
    rig.console.Locate(24, 1);
    EnterText(rig.console, "");
    ExpectCursor(rig.console, 24, 1);
  });
  EXPECT_EQ(rig.display.scrolls, 1);
  ExpectScreen(rig.console, {{23, "? " + std::string(78, 'e')}});
}

TEST_F(LineEntryTest, LineEndIsTakenFromTheRowOfTheCursorAtEnter) {
  rig.keys.Type(std::string(100, 'm'));
  // With "? " in front, the line covers row 1 and 22 columns of row 2. Enter after Home goes to
  // the start of row 2, on top of the line's own tail, yet the whole line is returned.
  rig.keys.Key(kHome);
  rig.keys.Type("\r");
  std::string item;
  RunProgram([&] {
    item = EnterText(rig.console, "");
    ExpectCursor(rig.console, 2, 1);
  });
  EXPECT_EQ(item, std::string(100, 'm'));
}

// ---------------------------------------------------------------------------
// The break key

TEST_F(LineEntryTest, CtrlCEndsTheProgramThroughTheBreakEnd) {
  bool handled = false;
  bool closed = false;
  rig.keys.Type("Bobby");
  // Home puts the cursor before the text, so the screen check proves that *Break* is written after
  // "Bobby" and not over it.
  rig.keys.Key(kHome);
  rig.keys.Type("\x03typed ahead");
  // Separates the keys typed ahead, which the break throws away, from the "k" that answers the
  // final key wait. No key may be left over at the end.
  rig.keys.Idle(1);
  rig.keys.Type("k");
  const int status = RunProgram([&] {
    rig.console.ErrorTrap([&] { handled = true; });
    rig.console.AtEnd([&] { closed = true; });
    EnterText(rig.console, "Name: ");
    // The break leaves EnterText by an exception, so this line is reached only if the break was
    // lost.
    ADD_FAILURE() << "EnterText returned";
  });
  // The break end is the user's own way out, not a failure.
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(rig.console.Failure());
  EXPECT_FALSE(handled);
  EXPECT_TRUE(closed);
  EXPECT_EQ(rig.keys.KeysLeft(), 0);
  ExpectScreen(rig.console, {{1, "Name: ? Bobby*Break*"}, {2, "Hit any key to return to system"}});
}

TEST_F(LineEntryTest, EditLineThrowsLineBreakWithTheCursorAtTheTextEnd) {
  Press(rig.keys, {std::string(85, 'c'), kHome, "\x03"});
  // EditLine runs outside the console's Run here, so the exception reaches the test itself. The 85
  // characters end at column 5 of row 2, and the cursor is moved behind them even though Home had
  // taken it to row 1.
  EXPECT_THROW(EditLine(rig.console), LineBreak);
  ExpectCursor(rig.console, 2, 6);
  EXPECT_EQ(rig.console.Shape(), CursorShape::Hidden);
}

// ---------------------------------------------------------------------------
// Redirected output

TEST_F(LineEntryTest, RedirectedOutputGetsPromptLineAndMessagesButNoEditing) {
  rig.display.redirected = true;
  // X overwrites "b" and gives "aX". The Ins, Home and legend keys leave no trace in the
  // transcript. The next three lines answer the number prompt: an overflow, a refused comma and
  // finally 4.
  Press(rig.keys, {"ab", kLeft, "X", kIns, kHome, "\x14\x14", "\r", "1E39\r", "a,b\r", "4\r"});
  std::string text;
  float number = 0;
  RunProgram([&] {
    text = EnterText(rig.console, "Name: ");
    number = EnterNumber(rig.console, "N");
  });
  EXPECT_EQ(text, "aX");
  EXPECT_FLOAT_EQ(number, 4);
  // The line is written once, in its final form, so neither "ab" nor the cursor moves appear. The
  // empty line before the messages matches the blank row on the screen.
  EXPECT_EQ(rig.display.transcript,
            "Name: ? aX\r\n"
            "N? 1E39\r\n\r\nOverflow\r\nRedo from start\r\n"
            "N? a,b\r\n\r\nRedo from start\r\n"
            "N? 4\r\n");
}

TEST_F(LineEntryTest, RedirectedBreakEndsWithoutTheKeyWait) {
  rig.display.redirected = true;
  // The literal is split because a hex escape takes in all hex digits that follow it. Written in
  // one piece, the "a" of "ahead" would become part of the escape.
  rig.keys.Type(
      "Tom\x03"
      "ahead");
  const int status = RunProgram([&] { EnterText(rig.console, "Who: "); });
  EXPECT_EQ(status, 0);
  // The transcript stops right after *Break*. No key is queued for a final wait, and the message
  // asking for one must not appear.
  EXPECT_EQ(rig.display.transcript, "Who: ? Tom*Break*");
  EXPECT_EQ(rig.keys.KeysLeft(), 0);  // the keys typed ahead were discarded
  EXPECT_EQ(rig.keys.discards, 1);
  ExpectScreen(rig.console, {{1, "Who: ? Tom*Break*"}});
}

}  // namespace
}  // namespace qd
