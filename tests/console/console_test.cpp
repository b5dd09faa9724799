/*
 * Checks what a Console does to the screen, the cursor, the keyboard and the exit status, using a
 * headless display, scripted keys, a settable clock and a command runner that records what it is
 * given. Table tests build a fresh console for a case where state left by the case before would
 * spoil it. One group instead puts two consoles on real terminal renderers and compares the bytes
 * they send. The tests of program ends go through Run, since that is where faults, the stored
 * handler, the end actions and the status meet.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/faults.h"
#include "headless/headless.h"
#include "support/screen_check.h"
#include "terminal/terminal_display.h"

namespace qd {
namespace {

using test::ColorMap;
using test::ExpectCursor;
using test::ExpectRows;
using test::ExpectScreen;
using test::ScreenText;

// The fault number that `action` raises, or 0 when it raises none.
int FaultOf(const std::function<void()>& action) {
  // Only a Fault is turned into a number. Another kind of exception passes through to the test
  // instead of being mistaken for "no fault".
  try {
    action();
  } catch (const Fault& fault) {
    return fault.number();
  }
  return 0;
}

// `count` copies of `c`.
std::string Repeat(int count, char c = 'x') {
  return std::string(count, c);
}

// The key legend row as it reads with every label empty.
std::string LegendRow() {
  std::string row;
  // Ten fields of eight characters make the full 80 columns. The label "10" is padded with six
  // blanks where "1" gets seven, so key 10 starts at offset 72.
  for (int key = 1; key <= 10; ++key) {
    std::string field = std::to_string(key);
    field.resize(8, ' ');
    row += field;
  }
  return row;
}

// Writes "row N" at the start of every row 1-25.
void LabelEveryRow(Console& console) {
  // A label is at most six characters long, so no row fills up and nothing scrolls. The cursor
  // ends after "row 25", in column 7 of row 25, and the test of ClearScreen relies on that place.
  for (int row = 1; row <= kRows; ++row) {
    console.Locate(row, 1);
    console.PrintText("row " + std::to_string(row));
  }
}

// The test framework builds a new fixture object for each test, so the rig starts unused every
// time. `console` is just a short name for the rig's own console, not a second one.
class ConsoleTest : public ::testing::Test {
 protected:
  HeadlessRig rig;
  Console& console = rig.console;
};

// ---- Printing items: the room check and the pending wrap ------------------------

TEST_F(ConsoleTest, PrintingItems) {
  // A case lists only the rows that should hold text. Its cursor column may be kPendingWrap:
  // column 80 has been written, but the cursor has not yet gone down to the next row.
  struct Case {
    const char* what;
    std::function<void(Console&)> print;
    std::vector<test::ExpectedRow> screen;
    std::pair<int, int> cursor;  // row, column
  };
  // Ten letters and the three characters of " - " give 13, which leaves 67 columns on the row. The
  // two message cases below stand on either side of that limit.
  const std::string name = "ABCDEFGHIJ - ";  // a 10-character name and its separator
  const Case cases[] = {
      {"80 characters then a line end leave no empty row",
       [](Console& c) {
         // Filling column 80 leaves the wrap pending, and the line end uses it up. If both moved
         // the cursor down, "y" would land on row 3 with an empty row above it.
         c.PrintLine(Repeat(80));
         c.PrintText("y");
       },
       {{1, Repeat(80)}, {2, "y"}},
       {2, 2}},
      {"80 characters end in the pending wrap",
       [](Console& c) { c.PrintText(Repeat(80)); },
       {{1, Repeat(80)}},
       {1, kPendingWrap}},
      {"an empty text changes nothing in the pending wrap",
       [](Console& c) {
         c.PrintText(Repeat(80));
         c.PrintText("");
       },
       {{1, Repeat(80)}},
       {1, kPendingWrap}},
      {"a character in the pending wrap goes to the next row",
       [](Console& c) {
         c.PrintText(Repeat(80));
         c.PrintText("y");
       },
       {{1, Repeat(80)}, {2, "y"}},
       {2, 2}},
      {"a 70-character message after a 13-character prefix starts a new row",
       [&](Console& c) {
         // 13 + 70 = 83 is more than 80, so the message is not split: it moves to row 2 as a
         // whole, and its line end puts the cursor on row 3.
         c.PrintText(name);
         c.PrintLine(Repeat(70, 'm'));
       },
       {{1, name}, {2, Repeat(70, 'm')}},
       {3, 1}},
      {"a 67-character message still fits after the prefix",
       [&](Console& c) {
         // 13 + 67 = 80 fills the row exactly. The line end then takes the place of the pending
         // wrap, so the cursor is at row 2, column 1.
         c.PrintText(name);
         c.PrintLine(Repeat(67, 'm'));
       },
       {{1, name + Repeat(67, 'm')}},
       {2, 1}},
      {"an item longer than a row runs on from column 1",
       [](Console& c) { c.PrintText(Repeat(100)); },
       {{1, Repeat(80)}, {2, Repeat(20)}},
       {2, 21}},
      {"an item longer than a row started mid-row first ends the row",
       [](Console& c) {
         // 100 characters fit on no row, but the item still leaves the started row first. It then
         // fills row 2 and puts the remaining 20 on row 3, with the cursor in column 21.
         c.PrintText("ab");
         c.PrintText(Repeat(100));
       },
       {{1, "ab"}, {2, Repeat(80)}, {3, Repeat(20)}},
       {3, 21}},
      {"an empty line is one line end", [](Console& c) { c.PrintLine(""); }, {}, {2, 1}},
      {"an empty line in the pending wrap moves down once",
       [](Console& c) {
         c.PrintText(Repeat(80));
         c.PrintLine("");
       },
       {{1, Repeat(80)}},
       {2, 1}},
      {"a number is one item with its blank",
       [](Console& c) {
         // The text " 1000 " is six characters long and columns 76 to 80 offer five, so the number
         // moves to row 2, blanks included.
         c.Locate(1, 76);
         c.PrintNumber(1000);
       },
       {{2, " 1000 "}},
       {2, 7}},
      {"a number that just fits stays on the row",
       [](Console& c) {
         // One column further left there is room for exactly six characters, 75 to 80, so the
         // number stays and leaves the wrap pending.
         c.Locate(1, 75);
         c.PrintNumber(1000);
       },
       {{1, Repeat(74, ' ') + " 1000 "}},
       {1, kPendingWrap}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh rig per case, because the expected screen is the whole screen and the texts start at
    // row 1, column 1.
    HeadlessRig fresh;
    c.print(fresh.console);
    ExpectScreen(fresh.console, c.screen);
    ExpectCursor(fresh.console, c.cursor.first, c.cursor.second);
  }
}

TEST_F(ConsoleTest, PrintNumberWritesTheNumberText) {
  // A blank stands where a minus sign would, and a blank follows the number. Seven digits are the
  // limit: 9999999 is written out, 10000000 changes to the exponent form, and 12345678 is rounded
  // to 1.234568E+07.
  const std::pair<float, const char*> cases[] = {
      {0, " 0 "},
      {1, " 1 "},
      {-3, "-3 "},
      {1000, " 1000 "},
      {0.5f, " .5 "},
      {9999999, " 9999999 "},
      {10000000, " 1E+07 "},
      {12345678, " 1.234568E+07 "},
  };
  for (const auto& [value, text] : cases) {
    HeadlessRig fresh;
    fresh.console.PrintNumber(value);
    ExpectScreen(fresh.console, {{1, text}});
    // The cursor shows that the closing blank was really printed: " 0 " has three characters, so
    // the cursor stands in column 4, not 3.
    ExpectCursor(fresh.console, 1, 1 + static_cast<int>(std::string_view(text).size()));
  }
}

TEST_F(ConsoleTest, PrintedCharactersTakeTheCurrentColours) {
  console.SetColor(14, 1);
  console.PrintText("ab");
  console.SetColor(12, 0);
  // From column 3 the tab writes six blanks, up to column 8, and "c" goes to column 9. With "c"
  // that makes seven cells in colour 12 after the two in colour 14.
  console.PrintText("\tc");
  // The tab's blanks are shown characters in the colours of their time.
  ExpectScreen(console, {ColorMap(1, "ab      c", "EECCCCCCC", "110000000")});
}

// ---- Writing one character: the acting codes -------------------------------------

TEST_F(ConsoleTest, ActingCodesMoveTheCursor) {
  struct Case {
    int code;
    int row, column;      // where the cursor starts
    int toRow, toColumn;  // where it ends
  };
  // Tab stops are columns 9, 17 and so on up to 73; a tab from 73 or later ends at 81, the pending
  // wrap. Codes 28 and 29 step over a row's end, as from 3,80 to 4,1 or from 3,1 to 2,80, but stay
  // put at 24,80 and at 1,1. Row 25 is closed off: 28 to 31 move the cursor along it but not out
  // of it.
  const Case cases[] = {
      {9, 1, 1, 1, 9},      {9, 1, 8, 1, 9},      {9, 1, 9, 1, 17},   {9, 3, 70, 3, 73},
      {9, 3, 73, 3, 81},    {9, 3, 80, 3, 81},    {10, 3, 5, 4, 1},   {13, 3, 5, 4, 1},
      {11, 5, 10, 1, 1},    {11, 25, 3, 1, 1},    {28, 3, 5, 3, 6},   {28, 3, 80, 4, 1},
      {28, 24, 80, 24, 80}, {28, 25, 80, 25, 80}, {28, 25, 5, 25, 6}, {29, 3, 5, 3, 4},
      {29, 3, 1, 2, 80},    {29, 1, 1, 1, 1},     {29, 25, 1, 25, 1}, {29, 25, 5, 25, 4},
      {30, 3, 5, 2, 5},     {30, 1, 5, 1, 5},     {30, 25, 5, 25, 5}, {30, 24, 5, 23, 5},
      {31, 3, 5, 4, 5},     {31, 24, 5, 24, 5},   {31, 25, 5, 25, 5}, {31, 23, 5, 24, 5},
  };
  for (const auto& c : cases) {
    HeadlessRig fresh;
    fresh.console.Locate(c.row, c.column);
    fresh.console.PrintText(std::string(1, static_cast<char>(c.code)));
    SCOPED_TRACE("code " + std::to_string(c.code) + " at " + std::to_string(c.row) + "," +
                 std::to_string(c.column));
    ExpectCursor(fresh.console, c.toRow, c.toColumn);
    // No glyph may appear for these codes. A tab does write blanks, but they look the same as the
    // empty row expected here.
    ExpectScreen(fresh.console, {});
  }
}

TEST_F(ConsoleTest, TabWritesBlanksUpToTheNextStop) {
  // "c" lands at the stop in column 9 and "d" at the next one in column 17, so the blanks between
  // them number seven, not eight.
  console.PrintText("ab\tc\td");
  ExpectScreen(console, {{1, "ab      c       d"}});
  // At a stop a tab still writes one blank and goes on to the next stop.
  console.Locate(2, 9);
  // The tab starts on the stop in column 9, fills columns 9 to 16 and leaves "x" in column 17,
  // behind sixteen blanks.
  console.PrintText("\tx");
  ExpectRows(console, {{2, Repeat(16, ' ') + "x"}});
}

TEST_F(ConsoleTest, BellSoundsWithoutMovingOrWriting) {
  console.Locate(3, 7);
  console.PrintText("\a");
  EXPECT_EQ(rig.display.bells, 1);
  ExpectCursor(console, 3, 7);
  // Beep reaches the same bell as the printed code 7, so the count goes on from 1 to 2.
  console.Beep();
  EXPECT_EQ(rig.display.bells, 2);
  ExpectScreen(console, {});
}

TEST_F(ConsoleTest, FormFeedClearsTheScreen) {
  console.PrintText("abc");
  console.SetColor(7, 1);
  console.PrintText("\f");
  EXPECT_EQ(ScreenText(console), std::vector<std::string>(kRows));
  // 0x17 is foreground 7 on background 1, the colours set after "abc" was printed. The last cell
  // of row 25 is looked at because a clear, unlike a scroll, must reach that row too.
  EXPECT_EQ(console.CellAt(25, 80).attr, 0x17);
  ExpectCursor(console, 1, 1);
}

TEST_F(ConsoleTest, OtherCodesAreShownByTheirGlyphs) {
  // Codes 7, 9 to 13 and 28 to 31 are missing here because they act instead of showing a glyph.
  // Code 8 is in the list: it does not step back.
  std::vector<int> shown = {0, 1, 2, 3, 4, 5, 6, 8, 127, 128, 180, 195, 255};
  for (int code = 14; code <= 27; ++code) shown.push_back(code);
  for (int code : shown) {
    HeadlessRig fresh;
    fresh.console.PrintText(std::string(1, static_cast<char>(code)));
    // Where char is signed, codes from 128 on are negative as a char; the cell must still give
    // back 128 to 255.
    EXPECT_EQ(fresh.console.CellAt(1, 1).code, code);
    ExpectCursor(fresh.console, 1, 2);
  }
}

TEST_F(ConsoleTest, KeyTextsPrintedBack) {
  // The text of F1 shows code 0 and ';'.
  console.PrintText(ScanKey(59));
  // The key text begins with a zero byte, so it has to travel with its length: taken as a C string
  // it would be empty. Scan code 59 read as a character is ";".
  EXPECT_EQ(console.CellAt(1, 1).code, 0);
  EXPECT_EQ(console.CellAt(1, 2).code, ';');
  // Enter echoed with PrintLine makes two line ends.
  console.PrintLine("\r");
  // The "\r" goes from row 1 to row 2, and the line end of PrintLine goes on to row 3.
  ExpectCursor(console, 3, 1);
}

// ---- Scrolling -----------------------------------------------------------------

TEST_F(ConsoleTest, LineEndsOnTheLastRowsScrollTheTextAreaOnly) {
  struct Case {
    const char* what;
    std::function<void(Console&)> act;
  };
  const Case cases[] = {
      {"a line end on row 24",
       [](Console& c) {
         c.Locate(24, 10);
         c.PrintLine("");
       }},
      {"a line end on row 25",
       [](Console& c) {
         c.Locate(25, 10);
         c.PrintLine("");
       }},
      {"a line feed on row 25",
       [](Console& c) {
         c.Locate(25, 1);
         c.PrintText("\n");
       }},
      {"a line after 80 characters on row 24",
       [](Console& c) {
         c.Locate(24, 1);
         // "row 24" and 74 more characters fill the row and leave the wrap pending. The line end
         // must then scroll once, not once for the wrap and again for itself.
         c.PrintText("row 24" + Repeat(74));
         c.PrintLine("");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessRig fresh;
    LabelEveryRow(fresh.console);
    // The colours change after the labels are written, so the blank row that the scroll brings in
    // can be told from rows that were there before.
    fresh.console.SetColor(14, 1);
    c.act(fresh.console);
    auto rows = ScreenText(fresh.console);
    EXPECT_EQ(fresh.display.scrolls, 1);
    EXPECT_EQ(rows[0], "row 2");
    // Index 22 is row 23, which now shows what row 24 held. Only the label is compared, since the
    // last case has 74 more characters behind it.
    EXPECT_EQ(rows[22].substr(0, 6), "row 24");
    EXPECT_EQ(rows[23], "");
    EXPECT_EQ(rows[24], "row 25");
    // The new row 24 is blank in the colours of the scroll.
    ExpectRows(fresh.console, {{24, Repeat(80, ' '), 14, 1}});
    ExpectCursor(fresh.console, 24, 1);
  }
}

TEST_F(ConsoleTest, CharacterInThePendingWrapOfRow24Scrolls) {
  console.Locate(24, 1);
  // The first 80 characters fill row 24 without scrolling. Only the 81st needs a new row, so the
  // full row moves up to 23 and "x" starts row 24.
  console.PrintText(Repeat(81));
  EXPECT_EQ(rig.display.scrolls, 1);
  ExpectScreen(console, {{23, Repeat(80)}, {24, "x"}});
  ExpectCursor(console, 24, 2);
}

TEST_F(ConsoleTest, OneCharacterItemsRunOnAcrossRowsAsTheCleanUpsDotsDo) {
  console.Locate(23, 1);
  // 161 dots are two full rows and one more. Rows 23 and 24 take 80 each, and the last dot causes
  // the single scroll that moves them to 22 and 23.
  for (int i = 0; i < 2 * kColumns + 1; ++i) console.PrintText(".");
  EXPECT_EQ(rig.display.scrolls, 1);
  ExpectScreen(console, {{22, Repeat(80, '.')}, {23, Repeat(80, '.')}, {24, "."}});
  ExpectCursor(console, 24, 2);
  // An acting code alone still acts.
  console.PrintText("\r");
  ExpectCursor(console, 24, 1);
  // The cursor was already on row 24, so the carriage return has nowhere to go down to and scrolls
  // a second time.
  EXPECT_EQ(rig.display.scrolls, 2);
}

// A console on a terminal renderer that keeps every byte it is sent.
struct RenderedConsole {
  // Declared before the display, whose sink appends to it, so that it exists first and is
  // destroyed after it.
  std::string sent;
  // The traits are the defaults: 25 rows, 80 columns, UTF-8 and colours. The clock stands still,
  // so the running time of a test cannot change when collected bytes are sent.
  TerminalDisplay display{TerminalTraits{},
                          [this](std::string_view bytes) {
                            sent += bytes;
                            return true;
                          },
                          [] { return std::chrono::steady_clock::time_point{}; }};
  HeadlessKeyboard keys;
  HeadlessClock clock;
  HeadlessCommandRunner commands;
  // Built last from the four parts above and destroyed before them.
  Console console{display, keys, clock, commands};
};

TEST(ConsolePrintTextRepeated, IsThatManyPrintTexts) {
  struct Case {
    const char* what;
    std::function<void(Console&)> before;
    std::string text;
    int count;
  };
  // Row and column are captured by value, since the returned function is called long after this
  // one has ended.
  const auto at = [](int row, int column) {
    return [row, column](Console& c) { c.Locate(row, column); };
  };
  // The starts and counts are chosen to cross row ends. 81 dots from column 41 put 40 on row 3 and
  // 41 on row 4. 1000 dots from 23,7 put 74 on row 23 and 80 on row 24; the other 846 take eleven
  // scrolls. Seven times "ab" from column 75 put three pairs on row 5 and four on row 6.
  const Case cases[] = {
      {"nothing", at(1, 1), ".", 0},
      {"one dot", at(1, 1), ".", 1},
      {"up to the row's end", at(3, 1), ".", 80},
      {"into the pending wrap and on", at(3, 41), ".", 81},
      {"from the pending wrap", [](Console& c) { c.PrintText(Repeat(80)); }, ".", 5},
      {"scrolling at the bottom, many rows", at(23, 7), ".", 1000},
      {"on row 25", at(25, 70), ".", 30},
      {"after a start on row 25", [](Console& c) { c.SetStartCursor(25, 5); }, ".", 3},
      {"in other colours", [](Console& c) { c.SetColor(14, 1); }, ".", 200},
      {"over text already there",
       [](Console& c) {
         // The labels begin with "r", so in column 1 of rows 2 and 3 the repeated text meets cells
         // that already show it. The renderer leaves out such cells, and both ways of printing
         // must do so alike.
         LabelEveryRow(c);
         c.Locate(2, 1);
       },
       "r", 90},
      {"an acting code", at(5, 5), "\t", 12},
      {"a longer text", at(5, 75), "ab", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderedConsole one, all;
    // Start comes before any printing so that both renderers begin with the same unknown contents
    // and the same opening bytes.
    one.display.Start();
    all.display.Start();
    c.before(one.console);
    c.before(all.console);
    for (int i = 0; i < c.count; ++i) one.console.PrintText(c.text);
    all.console.PrintTextRepeated(c.text, c.count);
    // The renderer holds bytes back until a Flush, so `sent` may be incomplete before this.
    one.console.Flush();
    all.console.Flush();
    EXPECT_EQ(ScreenText(all.console), ScreenText(one.console));
    // The text comparison above does not cover the colours; this one takes the cells with their
    // attributes.
    EXPECT_EQ(all.console.Screen(), one.console.Screen()) << "the colours";
    EXPECT_EQ(all.console.CursorRow(), one.console.CursorRow());
    EXPECT_EQ(all.console.CursorColumn(), one.console.CursorColumn());
    // Stricter than comparing screens: the repeated form may take a shorter way inside, but the
    // terminal must receive the same bytes in the same order.
    EXPECT_EQ(test::Printable(all.sent), test::Printable(one.sent)) << "the bytes sent";
  }
  // Redirected output: the same transcript.
  HeadlessRig one, all;
  one.display.redirected = all.display.redirected = true;
  for (int i = 0; i < 170; ++i) one.console.PrintText(".");
  all.console.PrintTextRepeated(".", 170);
  EXPECT_EQ(all.display.transcript, one.display.transcript);
}

TEST_F(ConsoleTest, StartOnRow25ScrollsAtTheFirstScreenOperation) {
  // The cursor is reported on row 24 at once, yet the scroll that this stands for is put off until
  // something is printed. "x" brings it about, and "y" shows that it happens just once.
  console.SetStartCursor(25, 5);
  ExpectCursor(console, 24, 5);
  EXPECT_EQ(rig.display.scrolls, 0);
  console.PrintText("x");
  console.PrintText("y");
  EXPECT_EQ(rig.display.scrolls, 1);
  ExpectScreen(console, {{24, "    xy"}});
}

// ---- Locate, the key legend and clearing ------------------------------------------

TEST_F(ConsoleTest, LocateLimits) {
  struct Case {
    bool legend;
    int row, column;
    bool accepted;
  };
  // Rows 1 to 25 and columns 1 to 80 are accepted, both ends included. While the legend is shown
  // it owns row 25, and the limit drops to row 24.
  const Case cases[] = {
      {false, 1, 1, true},   {false, 24, 80, true}, {false, 25, 1, true},  {false, 25, 80, true},
      {false, 0, 1, false},  {false, 1, 0, false},  {false, 1, 81, false}, {false, 26, 1, false},
      {false, -1, 5, false}, {true, 24, 80, true},  {true, 25, 1, false},  {true, 1, 81, false},
  };
  for (const auto& c : cases) {
    HeadlessRig fresh;
    if (c.legend) fresh.console.ToggleKeyLegend();
    // A known starting place, so that a refused Locate can be seen to have left the cursor alone.
    fresh.console.Locate(3, 4);
    int fault = FaultOf([&] { fresh.console.Locate(c.row, c.column); });
    SCOPED_TRACE("Locate " + std::to_string(c.row) + "," + std::to_string(c.column) +
                 (c.legend ? " with the legend" : ""));
    if (c.accepted) {
      EXPECT_EQ(fault, 0);
      ExpectCursor(fresh.console, c.row, c.column);
    } else {
      EXPECT_EQ(fault, kIllegalFunctionCall);
      ExpectCursor(fresh.console, 3, 4);
    }
  }
}

TEST_F(ConsoleTest, LocateEndsThePendingWrap) {
  console.PrintText(Repeat(80));
  console.Locate(1, 80);
  // With the wrap still pending, "y" would go to row 2. Instead it replaces the 80th character of
  // row 1.
  console.PrintText("y");
  ExpectScreen(console, {{1, Repeat(79) + "y"}});
}

TEST_F(ConsoleTest, KeyLegendOnRow25) {
  console.SetColor(14, 1);
  console.Locate(3, 7);
  // The legend is drawn in the colours set now, 14 on 1, and the cursor must return to 3,7
  // afterwards.
  console.ToggleKeyLegend();
  ExpectScreen(console, {{25, LegendRow(), 14, 1}});
  ExpectCursor(console, 3, 7);
  // This checks the helper itself: a row of another length would make the comparisons with the
  // screen misleading.
  ASSERT_EQ(LegendRow().size(), 80u);
  EXPECT_EQ(LegendRow().substr(72), "10      ");

  // Clearing keeps the legend on row 25.
  console.SetColor(7, 0);
  console.PrintText("abc");
  // The colours were changed before the clear, so finding the legend in colour 7 shows that it was
  // drawn again and not merely spared.
  console.ClearScreen();
  ExpectScreen(console, {{25, LegendRow(), 7}});
  ExpectCursor(console, 1, 1);

  // Switching it off blanks row 25 in the current colours.
  console.SetColor(10, 4);
  console.KeyLegendOff();
  ExpectScreen(console, {{25, Repeat(80, ' '), 10, 4}});
  EXPECT_FALSE(console.KeyLegendShown());
}

TEST_F(ConsoleTest, LegendSwitchedByToggleTwiceIsBlank) {
  console.ToggleKeyLegend();
  console.SetColor(2, 0);
  // The second toggle must do what KeyLegendOff does: blank the row in the colours of that moment,
  // here 2, not in those the legend had.
  console.ToggleKeyLegend();
  ExpectScreen(console, {{25, Repeat(80, ' '), 2}});
}

TEST_F(ConsoleTest, KeyLegendOffWhenOffChangesNothing) {
  console.Locate(25, 1);
  console.PrintText("keep");
  console.SetColor(7, 1);
  // With no legend shown, row 25 is ordinary text. Blanking it here would wipe out "keep" and give
  // the row background 1.
  console.KeyLegendOff();
  ExpectScreen(console, {{25, "keep", 7, 0}});
}

TEST_F(ConsoleTest, ClearScreenBlanksEveryRowInTheCurrentColours) {
  LabelEveryRow(console);
  console.PrintText(Repeat(80 - 6));  // row 25 into the pending wrap
  console.SetColor(12, 0);
  console.ClearScreen();
  EXPECT_EQ(ScreenText(console), std::vector<std::string>(kRows));
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      // ASSERT rather than EXPECT stops at the first wrong cell; a wrong colour could otherwise be
      // reported for 2000 cells.
      ASSERT_EQ(console.CellAt(row, column).attr, 0x0C) << row << "," << column;
    }
  }
  ExpectCursor(console, 1, 1);
  // The wrap was pending on row 25 before the clear. Text starting at 1,1 shows that the clear
  // ended it.
  console.PrintText("red");
  ExpectScreen(console, {{1, "red", 12}});
}

// ---- Colours -------------------------------------------------------------------

TEST_F(ConsoleTest, SetColorAttributes) {
  struct Case {
    int foreground, background;
    int attr;
  };
  // The low four bits of the foreground are kept, a foreground of 16 or more sets the blink bit
  // 0x80, and the background counts modulo 8 in bits 4 to 6. So 14 on 9 gives 0x1E, as 9 becomes
  // 1; 30 on 0 is 16 + 14 and gives 0x8E; 12 on 8 gives 0x0C.
  const Case cases[] = {
      {7, 0, 0x07},  {15, 0, 0x0F},  {14, 9, 0x1E}, {14, 12, 0x4E}, {30, 0, 0x8E},
      {16, 0, 0x80}, {31, 15, 0xFF}, {0, 7, 0x70},  {12, 8, 0x0C},  {0, 0, 0x00},
  };
  for (const auto& c : cases) {
    HeadlessRig fresh;
    fresh.console.SetColor(c.foreground, c.background);
    fresh.console.PrintText("A");
    EXPECT_EQ(fresh.console.Attribute(), c.attr) << c.foreground << "," << c.background;
    EXPECT_EQ(fresh.console.CellAt(1, 1).attr, c.attr) << c.foreground << "," << c.background;
  }
}

TEST_F(ConsoleTest, SetColorOutOfRangeIsFaultFiveAndChangesNothing) {
  // The values just outside the ranges 0 to 31 and 0 to 15, one at a time, then both wrong
  // together.
  const std::pair<int, int> cases[] = {{-1, 0}, {32, 0}, {0, -1}, {0, 16}, {99, 99}};
  for (const auto& [foreground, background] : cases) {
    HeadlessRig fresh;
    fresh.console.SetColor(14, 1);
    EXPECT_EQ(FaultOf([&] { fresh.console.SetColor(foreground, background); }),
              kIllegalFunctionCall);
    EXPECT_EQ(fresh.console.Attribute(), 0x1E);
    EXPECT_EQ(fresh.console.Foreground(), 14);
    EXPECT_EQ(fresh.console.Background(), 1);
  }
}

TEST_F(ConsoleTest, CellsKeepTheirColoursAfterSetColor) {
  console.SetColor(14, 0);
  console.PrintText("old");
  console.SetColor(9, 0);
  ExpectScreen(console, {{1, "old", 14}});
}

// ---- System date and time --------------------------------------------------------

TEST_F(ConsoleTest, SystemDateAndTimeTexts) {
  struct Case {
    DateTime now;
    const char* date;
    const char* time;
  };
  // The time is rounded to the nearest second: 10:15:59 and 50 hundredths shows 10:16:00, while 49
  // hundredths still shows 10:15:59. The rounding carries into the hour, as 09:59:59 and 99
  // hundredths shows 10:00:00.
  const Case cases[] = {
      {{2000, 1, 3, 10, 15, 59, 50}, "01-03-2000", "10:16:00"},
      {{2000, 1, 3, 10, 15, 59, 49}, "01-03-2000", "10:15:59"},
      {{1999, 12, 25, 9, 5, 7, 0}, "12-25-1999", "09:05:07"},
      {{1999, 12, 31, 9, 59, 59, 99}, "12-31-1999", "10:00:00"},
      {{2099, 10, 31, 0, 0, 0, 0}, "10-31-2099", "00:00:00"},
      // A change of the day, the month or the year alone gives a new text.
      {{2099, 10, 30, 0, 0, 0, 0}, "10-30-2099", "00:00:00"},
      {{2099, 9, 30, 0, 0, 0, 0}, "09-30-2099", "00:00:00"},
      {{2098, 9, 30, 23, 59, 59, 0}, "09-30-2098", "23:59:59"},
  };
  for (const auto& c : cases) {
    // The cases share one rig, so a date text kept over from the case before would be caught here.
    rig.clock.now = c.now;
    EXPECT_EQ(console.SystemDateText(), c.date);
    EXPECT_EQ(console.SystemTimeText(), c.time);
  }
}

// ---- Outside commands ------------------------------------------------------------

TEST_F(ConsoleTest, RunCommandHandsTheCommandToTheRunner) {
  CursorShape shapeDuringCommand = CursorShape::Hidden;
  // Runs in place of the command, which is the only moment when the cursor shape during a command
  // can be seen.
  rig.commands.action = [&](Console& c, const std::string&) { shapeDuringCommand = c.Shape(); };
  console.RunCommand("QDDATES");
  // 124 characters is the longest command accepted; the next test takes one more.
  console.RunCommand(Repeat(124, 'c'));
  EXPECT_EQ(rig.commands.commands, (std::vector<std::string>{"QDDATES", Repeat(124, 'c')}));
  // The cursor shows while the command runs and is hidden again afterwards.
  EXPECT_NE(shapeDuringCommand, CursorShape::Hidden);
  EXPECT_EQ(console.Shape(), CursorShape::Hidden);
}

TEST_F(ConsoleTest, RunCommandOver124CharactersRunsNothing) {
  EXPECT_EQ(FaultOf([&] { console.RunCommand(Repeat(125, 'c')); }), kIllegalFunctionCall);
  EXPECT_TRUE(rig.commands.commands.empty());
}

TEST_F(ConsoleTest, OutputAfterACommandContinuesWhereTheCommandLeftTheCursor) {
  struct MovedCursorDisplay : HeadlessDisplay {
    // Plays a command that left the terminal's cursor at row 7, column 12. The console must take
    // over that place instead of going on from its own.
    std::optional<std::pair<int, int>> CursorAfterCommand() override { return std::pair{7, 12}; }
  };
  MovedCursorDisplay display;
  HeadlessKeyboard keys;
  HeadlessClock clock;
  HeadlessCommandRunner commands;
  Console moved(display, keys, clock, commands);
  moved.SetColor(14, 0);
  moved.RunCommand("DATE");
  moved.PrintText("x");
  ExpectScreen(moved, {{7, Repeat(11, ' ') + "x"}});
  // The command changes the place but not the colours: 0x0E is still foreground 14 on 0.
  EXPECT_EQ(moved.Attribute(), 0x0E);
}

// ---- Program end and the fault route ---------------------------------------------

TEST_F(ConsoleTest, EndProgramEndsTheRunWithStatusZero) {
  bool closed = false;
  bool ranOn = false;
  console.AtEnd([&] { closed = true; });
  int status = console.Run([&] {
    console.PrintText("last");
    // EndProgram does not return to the program, so `ranOn` stays false, while the action given to
    // AtEnd still runs.
    console.EndProgram();
    ranOn = true;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(ranOn);
  // Nothing is printed at the end; the screen stays as the program left it,
  // with the cursor shown where the program left it.
  ExpectScreen(console, {{1, "last"}});
  EXPECT_NE(rig.display.shape, CursorShape::Hidden);
  EXPECT_EQ(rig.display.cursorRow, 1);
  EXPECT_EQ(rig.display.cursorColumn, 5);
}

TEST_F(ConsoleTest, EndOfTheScriptedInputEndsTheRun) {
  rig.keys.Type("ab");
  std::string read;
  int status = console.Run([&] {
    // The loop has no exit of its own. When the script is used up, PollKey leaves it by ending the
    // run, and that counts as a normal end with status 0.
    for (;;) read += console.PollKey();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read, "ab");
}

TEST_F(ConsoleTest, PollKeyGivesWaitingKeysAndEmptyTextWhenNoneWaits) {
  rig.keys.Idle(1);
  rig.keys.Type("\r");
  rig.keys.Key(ScanKey(59));
  // Without this last idle poll the fourth PollKey would meet the end of the script and end the
  // run instead of giving "".
  rig.keys.Idle(1);
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_EQ(console.PollKey(), "\r");
  EXPECT_EQ(console.PollKey(), ScanKey(59));
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_EQ(rig.display.bells, 0);
}

TEST_F(ConsoleTest, PollKeyRefusesACharacterWithoutACodeWithTheBell) {
  // "€5" typed at a single-key question: the bell, then the 5.
  rig.keys.Key(kUnmappableKey);
  rig.keys.Type("5");
  rig.keys.Key(kUnmappableKey);
  rig.keys.Idle(1);
  // The refused key is not handed out as an empty text: the same call rings the bell and goes on
  // to the "5" behind it.
  EXPECT_EQ(console.PollKey(), "5");
  EXPECT_EQ(rig.display.bells, 1);
  // Here nothing follows the refused key, so the call gives "" after the second bell.
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_EQ(rig.display.bells, 2);
  EXPECT_EQ(console.RowText(1), std::string(80, ' ')) << "nothing is shown for it";
}

TEST_F(ConsoleTest, FaultGoesToTheHandlerAfterTheStackIsUnwound) {
  struct Unwound {
    bool& flag;
    ~Unwound() { flag = true; }
  };
  bool unwound = false;
  bool unwoundWhenHandled = false;
  bool ranOn = false;
  int faultSeen = 0;
  int status = console.Run([&] {
    // The handler runs after the program's function has been left, so it may refer to variables of
    // the test but not to locals of the program such as `guard`.
    console.ErrorTrap([&] {
      // True only if the destructor of `guard` has already run, which proves that the handler is
      // not called from the place of the fault.
      unwoundWhenHandled = unwound;
      faultSeen = console.LastFault();
      EXPECT_TRUE(console.InHandler());
      console.PrintLine("handled");
      console.EndProgram();
    });
    Unwound guard{unwound};
    console.Locate(0, 1);
    ranOn = true;
  });
  // The handler ends with EndProgram, yet the status is not 0: a run that had a fault remains a
  // failure.
  EXPECT_EQ(status, kFailureStatus);
  ASSERT_TRUE(console.Failure());
  EXPECT_EQ(console.Failure()->number(), kIllegalFunctionCall);
  EXPECT_EQ(console.Failure()->where(), "Locate");
  EXPECT_TRUE(unwoundWhenHandled);
  EXPECT_FALSE(ranOn);
  EXPECT_EQ(faultSeen, kIllegalFunctionCall);
  ExpectScreen(console, {{1, "handled"}});
}

TEST_F(ConsoleTest, HandlerThatReturnsEndsTheProgram) {
  bool closed = false;
  console.AtEnd([&] { closed = true; });
  int status = console.Run([&] {
    // The handler neither ends the program nor repairs anything. Returning from it does not resume
    // the program; the end actions run and the status is that of a failure.
    console.ErrorTrap([] {});
    RaiseFault(kDiskFull, "test");
  });
  EXPECT_EQ(status, kFailureStatus);
  EXPECT_TRUE(closed);
}

// A display whose sending fails from the `failAt`th Flush on, as a full disk
// or a closed pipe makes a redirected output fail.
class FailingDisplay : public HeadlessDisplay {
 public:
  explicit FailingDisplay(int failAt) : failAt_(failAt) {}
  void Flush() override {
    // The base class counts the flush before the comparison, so `failAt` 1 makes the very first
    // one fail, and the later ones fail as well.
    HeadlessDisplay::Flush();
    if (flushes >= failAt_) RaiseFault(kDiskFull, "standard output");
  }

 private:
  int failAt_;
};

TEST_F(ConsoleTest, EveryWayOfEndingGivesItsStatusAndTheFaultThatEndedIt) {
  struct Case {
    const char* what;
    int failingFlush;  // 0: the display never fails
    std::function<void(Console&)> program;
    int status;
    int fault;  // 0: no failure kept
  };
  const Case cases[] = {
      {"EndProgram", 0, [](Console& c) { c.EndProgram(); }, 0, 0},
      {"a program that returns", 0, [](Console&) {}, 0, 0},
      {"the end of the input", 0,
       [](Console& c) {
         for (;;) c.PollKey();
       },
       0, 0},
      {"a fault the handler takes", 0,
       [](Console& c) {
         // The handler ends the run in the regular way, but the fault that called it is still kept
         // and decides the status.
         c.ErrorTrap([&c] { c.EndProgram(); });
         RaiseFault(kFileNotFound, "OpenForReading");
       },
       kFailureStatus, kFileNotFound},
      {"a fault the handler takes, then the input ends in it", 0,
       [](Console& c) {
         // The end of the input alone would give status 0. Inside a handler it must not hide the
         // fault that came first.
         c.ErrorTrap([&c] {
           for (;;) c.PollKey();
         });
         RaiseFault(kInputPastEndOfFile, "ReadItem");
       },
       kFailureStatus, kInputPastEndOfFile},
      {"the last output fails after EndProgram", 1, [](Console& c) { c.EndProgram(); },
       kFailureStatus, kDiskFull},
      {"the output fails while the program waits, the handler's output too", 1,
       [](Console& c) {
         c.ErrorTrap([&c] {
           c.PrintLine("error");
           // This second wait sends output again and fails again, so the EndProgram below it is
           // not reached; the run must still come to an end.
           c.Pause(std::chrono::milliseconds(1));
           c.EndProgram();
         });
         c.Pause(std::chrono::milliseconds(1));
       },
       kFailureStatus, kDiskFull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 1000 stands for a display that does not fail: these short programs come nowhere near that
    // many flushes.
    FailingDisplay display(c.failingFlush > 0 ? c.failingFlush : 1000);
    HeadlessKeyboard keys;
    keys.redirected = true;  // the fatal path does not wait for a key
    HeadlessClock clock;
    HeadlessCommandRunner commands;
    Console fresh(display, keys, clock, commands);
    EXPECT_EQ(fresh.Run([&] { c.program(fresh); }), c.status);
    if (c.fault == 0) {
      EXPECT_FALSE(fresh.Failure());
    } else {
      ASSERT_TRUE(fresh.Failure());
      EXPECT_EQ(fresh.Failure()->number(), c.fault);
    }
  }
}

// The fatal path's screen after "abc" was printed: the fault's text on a new line,
// an empty row, then the wait for a key.
void ExpectFatalScreen(const Console& console, std::string_view faultText) {
  auto rows = ScreenText(console);
  EXPECT_EQ(rows[0], "abc");
  // Only the beginning of the row is compared, since more may follow the fault's text there.
  EXPECT_EQ(rows[1].substr(0, faultText.size()), faultText) << rows[1];
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], "Hit any key to return to system");
  for (int row = 5; row <= kRows; ++row) EXPECT_EQ(rows[row - 1], "") << "row " << row;
  ExpectCursor(console, 5, 1);
}

TEST_F(ConsoleTest, FaultsTheHandlerCannotTakeGoTheFatalPath) {
  struct Case {
    const char* what;
    std::function<void(Console&, bool& handled)> program;
    // `text` is the fault shown on the screen, the latest one; `firstText` is the one kept as the
    // reason for the failure. They differ when the handler or its clean-up fails in turn.
    const char* text;
    bool handlerRuns;
    const char* firstText;
  };
  const Case cases[] = {
      {"a fault before a handler is stored",
       [](Console& c, bool&) {
         c.PrintText("abc");
         c.SetColor(32, 0);
       },
       "Illegal function call", false, "Illegal function call"},
      {"a fault inside the handler",
       [](Console& c, bool& handled) {
         c.ErrorTrap([&c, &handled] {
           handled = true;
           RaiseFault(kDiskFull, "close");
         });
         c.PrintText("abc");
         c.Locate(1, 81);
       },
       "Disk full", true, "Illegal function call"},
      {"a fault while the handler's end closes the files",
       [](Console& c, bool& handled) {
         // This action fails while EndProgram is closing down inside the handler. The screen then
         // shows "Disk full", but the type mismatch stays the reported fault.
         c.AtEnd([] { RaiseFault(kDiskFull, "close"); });
         c.ErrorTrap([&c, &handled] {
           handled = true;
           c.EndProgram();
         });
         c.PrintText("abc");
         RaiseFault(kTypeMismatch, "test");
       },
       "Disk full", true, "Type mismatch"},
      {"an internal fault with a handler stored",
       [](Console& c, bool& handled) {
         c.ErrorTrap([&handled] { handled = true; });
         c.PrintText("abc");
         // An internal fault goes past the stored handler straight to the fatal path, so `handled`
         // must remain false.
         throw Fault::Internal("String space corrupt", "test");
       },
       "String space corrupt", false, "String space corrupt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessRig fresh;
    fresh.keys.Type("ahead");  // typed before the fault: discarded
    // The pause separates the keys typed before the fault from those typed after it. The discard
    // stops here, "k" ends the wait and "l" is the key left over.
    fresh.keys.Idle(1);
    fresh.keys.Type("kl");
    bool handled = false;
    int status = fresh.console.Run([&] { c.program(fresh.console, handled); });
    EXPECT_EQ(status, kFailureStatus);
    // The first fault is the one reported: what came after it followed from it.
    ASSERT_TRUE(fresh.console.Failure());
    EXPECT_EQ(fresh.console.Failure()->text(), c.firstText);
    EXPECT_EQ(handled, c.handlerRuns);
    ExpectFatalScreen(fresh.console, c.text);
    // One key ends the wait; the one after it is left.
    EXPECT_EQ(fresh.keys.KeysLeft(), 1);
    EXPECT_GE(fresh.keys.discards, 1);
  }
}

TEST_F(ConsoleTest, FatalPathWithRedirectionDoesNotWait) {
  for (bool outputRedirected : {true, false}) {
    SCOPED_TRACE(outputRedirected ? "output redirected" : "input redirected");
    HeadlessRig fresh;
    fresh.display.redirected = outputRedirected;
    // Exactly one side is redirected in each round, which shows that either one is enough to skip
    // the wait.
    fresh.keys.redirected = !outputRedirected;
    fresh.keys.Type("k");
    int status = fresh.console.Run([&] {
      fresh.console.PrintText("abc");
      fresh.console.SetColor(0, 16);
    });
    EXPECT_EQ(status, kFailureStatus);
    // The "k" was there to be taken, so a wait for a key would have left none.
    EXPECT_EQ(fresh.keys.KeysLeft(), 1);
    if (!outputRedirected) {
      auto rows = ScreenText(fresh.console);
      EXPECT_EQ(rows[1].rfind("Illegal function call", 0), 0u) << rows[1];
      EXPECT_EQ(rows[3], "");
    } else {
      const std::string& out = fresh.display.transcript;
      // Searching backwards from position 0 can match only at the start, so this tests how the
      // transcript begins.
      EXPECT_EQ(out.rfind("abc\r\nIllegal function call", 0), 0u) << out;
      EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
      EXPECT_EQ(out.find("Hit any key"), std::string::npos);
    }
  }
}

TEST_F(ConsoleTest, RedirectedOutputGoesToTheTranscriptWithCrLf) {
  rig.display.redirected = true;
  console.PrintLine("one");
  // The tab reaches the transcript as blanks: "two" takes columns 1 to 3, five blanks follow, and
  // "x" stands in column 9.
  console.PrintText("two\tx");
  console.PrintNumber(-3);
  EXPECT_EQ(rig.display.transcript, "one\r\ntwo     x-3 ");
}

TEST(SystemTimeText, NeverShowsHour24) {
  struct Case {
    DateTime now;
    std::string expected;
  };
  // Rounding 23:59:59 and 50 hundredths up would give 24:00:00, so the text stays at 23:59:59. An
  // hour earlier the same rounding is allowed and gives 23:00:00.
  const std::vector<Case> cases = {
      {{1999, 12, 31, 23, 59, 59, 50, 5}, "23:59:59"},
      {{1999, 12, 31, 23, 59, 59, 99, 5}, "23:59:59"},
      {{1999, 12, 31, 23, 59, 58, 50, 5}, "23:59:59"},
      {{1999, 12, 31, 22, 59, 59, 50, 5}, "23:00:00"},
      {{1999, 12, 31, 10, 15, 59, 49, 5}, "10:15:59"},
  };
  for (const Case& c : cases) {
    HeadlessRig rig;
    rig.clock.now = c.now;
    EXPECT_EQ(rig.console.SystemTimeText(), c.expected)
        << c.now.hour << ":" << c.now.minute << ":" << c.now.second << "." << c.now.hundredths;
  }
}

// The wait until the time text may change ends on the next half second, or
// at midnight in the day's last half second: a hundredth earlier the text is
// still the one shown, and at its end the text turns (but at 23:59:59.50,
// where it stays 23:59:59 until midnight).
TEST(SystemTimeText, UntilTimeTextMayChangeEndsWhereTheTextMayTurn) {
  // The text turns at the half second: from 0 hundredths that is 500 ms away, from 49 it is 10 ms,
  // and from 99 it is 510 ms, at the next second's half. From 23:59:58 and 60 hundredths the text
  // already reads 23:59:59 and keeps it, so `turns` is false.
  const struct {
    DateTime start;
    int waitMs;
    bool turns;
  } cases[] = {
      {{1999, 12, 25, 10, 0, 0, 0, 6}, 500, true},
      {{1999, 12, 25, 10, 0, 0, 49, 6}, 10, true},
      {{1999, 12, 25, 10, 0, 0, 50, 6}, 1000, true},
      {{1999, 12, 25, 10, 0, 0, 99, 6}, 510, true},
      {{1999, 12, 31, 23, 59, 58, 60, 5}, 900, false},
      {{1999, 12, 31, 23, 59, 59, 0, 5}, 500, false},
      {{1999, 12, 31, 23, 59, 59, 50, 5}, 500, true},
      {{1999, 12, 31, 23, 59, 59, 99, 5}, 10, true},
  };
  using std::chrono::milliseconds;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start.hour) + ":" + std::to_string(c.start.minute) + ":" +
                 std::to_string(c.start.second) + "." + std::to_string(c.start.hundredths));
    HeadlessRig rig;
    rig.clock.now = c.start;
    const std::string shown = rig.console.SystemTimeText();
    const milliseconds wait = rig.console.UntilTimeTextMayChange();
    EXPECT_EQ(wait, milliseconds{c.waitMs});
    // Stops one hundredth before the end of the wait. For the waits of 10 ms that means not moving
    // the clock at all.
    rig.clock.Advance(wait - milliseconds{10});
    EXPECT_EQ(rig.console.SystemTimeText(), shown);
    rig.clock.Advance(milliseconds{10});
    EXPECT_EQ(rig.console.SystemTimeText() != shown, c.turns);
  }
}

}  // namespace
}  // namespace qd
