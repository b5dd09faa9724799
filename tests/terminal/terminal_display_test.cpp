/*
 * Tests a display that draws an 80-column screen by sending a terminal only what changed. The
 * display keeps a shadow of what the terminal shows, and collects output until a flush, 30 ms or a
 * full chunk sends it. Rig gives it a sink in memory and a clock moved by hand; a test puts cells,
 * flushes, and takes the bytes that came out. Short results are compared byte for byte, while long
 * ones go through MiniTerminal, whose cells are then compared with a model or with the shadow.
 * Tests usually flush and take the bytes of their preparation first, so that the last Take holds
 * just the step they are about.
 */
#include "terminal/terminal_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/cp437.h"
#include "support/scoped_env.h"

namespace qd {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A display that renders into memory, with a clock the test moves by hand.
struct Rig {
  // Both lambdas keep `this`, so a Rig has to stay where it was built for as long as its display
  // is used.
  explicit Rig(TerminalTraits traits = {})
      : display(
            traits,
            [this](std::string_view bytes) {
              sent += bytes;
              ++writes;
              return true;
            },
            [this] {
              // Counted because one test limits how often the display may look at the clock.
              ++clockReads;
              return now;
            }) {
    display.Start();
    // The bytes of Start are set aside, so `sent` is empty when a test begins. Tests with an
    // emulator feed `started` to it first, since it holds the scroll region and the hidden cursor.
    started = Take();
  }

  // What was sent since the last call.
  std::string Take() {
    // Takes what reached the sink and nothing more. Cells that the display still holds back don't
    // appear until it writes them.
    std::string bytes = sent;
    sent.clear();
    return bytes;
  }

  // Writes `text` into row `row` from `column` on, in `attr`.
  void Put(int row, int column, std::string_view text, uint8_t attr = 7) {
    // One byte fills one cell, so `text` is in the screen's own character codes and not UTF-8.
    // There is no wrap: the caller keeps the text within column 80.
    for (char c : text) display.PutCell(row, column++, Cell{static_cast<uint8_t>(c), attr});
  }

  std::string started;  // what Start sent
  std::string sent;
  // Includes the writes made by Start, so tests note the count first and compare with that.
  int writes = 0;
  int clockReads = 0;
  // Stands still until a test moves it, so the 30 ms limit never fires by chance.
  Clock::time_point now{1s};
  // Declared last: the members above, which its lambdas use, are built before it and destroyed
  // after it.
  TerminalDisplay display;
};

// ---------------------------------------------------------------------------
// A small VT emulator: enough of the protocol to read back what was sent.

struct ShownGlyph {
  std::string glyph = "?";  // never written: unknown
  // The colour parameters in force when the cell was written, as text, such as "0;93;44".
  std::string sgr;
  bool operator==(const ShownGlyph&) const = default;
};

// Holds a grid of 80-column rows, the cursor, the scroll region and the current colours, and
// changes them as the bytes say. Rows and columns count from 1, as in the escape sequences, hence
// the - 1 at each access to the grid. A CSI sequence with a final byte it doesn't know fails the
// test, so a new kind of output has to be added here first.
class MiniTerminal {
 public:
  explicit MiniTerminal(int rows) : rows_(rows), cells_(rows, std::vector<ShownGlyph>(80)) {}

  // Interprets `bytes` as the terminal would.
  void Feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const unsigned char c = bytes[i];
      if (c == 0x1b) {
        // Continues after the sequence. Nothing of a cut-off sequence is kept, so each one must
        // lie whole within one Feed.
        i = Escape(bytes, i + 1);
      } else if (c == '\n') {
        // A line feed keeps the column, so text that should start a new line needs the CR as well.
        LineFeed();
        ++i;
      } else if (c == '\r') {
        column_ = 1;
        ++i;
      } else if (c == '\a') {
        ++bells;
        ++i;
      } else {
        // The lead byte tells the length of a UTF-8 character: 0xE2 begins three bytes, 0xC3 two.
        // However long it is, it fills one cell.
        const size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (column_ <= 80)
          cells_[row_ - 1][column_ - 1] = {std::string(bytes.substr(i, length)), sgr_};
        // The cursor stays on column 80 instead of wrapping. A glyph sent after the last column
        // without a move would overwrite that cell and show up as a difference.
        if (column_ < 80) ++column_;
        i += length;
      }
    }
  }

  // What the cell at (row, column) shows.
  const ShownGlyph& At(int row, int column) const { return cells_[row - 1][column - 1]; }
  int bells = 0;
  bool cursorShown = true;
  // The blank before the q is part of it: "\x1b[4 q" leaves "4 " here.
  std::string cursorStyle;  // the parameters of the last DECSCUSR
  // Where the cursor stands, and the scroll region's top and bottom rows.
  std::pair<int, int> Cursor() const { return {row_, column_}; }
  std::pair<int, int> Region() const { return {top_, bottom_}; }

 private:
  // Acts on the escape sequence that starts at `i` (after ESC); returns where it ends.
  size_t Escape(std::string_view bytes, size_t i) {
    // ESC 7 and ESC 8 save and restore the cursor. The display puts them around the scroll region
    // command, which moves the cursor to the top left.
    if (bytes[i] == '7') {
      savedRow_ = row_;
      savedColumn_ = column_;
      return i + 1;
    }
    if (bytes[i] == '8') {
      row_ = savedRow_;
      column_ = savedColumn_;
      return i + 1;
    }
    EXPECT_EQ(bytes[i], '[');
    // A CSI sequence runs up to its first byte from 0x40 to 0x7e. "\x1b[3;5H" gives the parameters
    // "3;5" and the final byte H.
    size_t end = i + 1;
    while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
    const std::string params(bytes.substr(i + 1, end - i - 1));
    const char final = bytes[end];
    std::vector<int> numbers;
    for (size_t p = 0; p < params.size();) {
      size_t q = params.find(';', p);
      if (q == std::string::npos) q = params.size();
      // A private parameter such as "?25" becomes 0 here, so the h and l cases compare the text
      // instead.
      numbers.push_back(std::atoi(params.substr(p, q - p).c_str()));
      p = q + 1;
    }
    // A parameter that is missing or 0 takes its default, so "\x1b[H" goes to row 1, column 1.
    const auto number = [&](size_t k, int fallback) {
      return k < numbers.size() && numbers[k] != 0 ? numbers[k] : fallback;
    };
    switch (final) {
      case 'H':
        row_ = number(0, 1);
        column_ = number(1, 1);
        break;
      case 'J':
        EXPECT_EQ(params, "2");
        // Erased cells take the current colours, as on terminals that erase with the background
        // colour. A clear sent before its colour would be caught this way.
        for (auto& row : cells_) row.assign(80, {" ", sgr_});
        break;
      case 'm':
        // Replaces the old colours and doesn't add to them. That fits sequences whose parameters
        // begin with 0, which resets first.
        sgr_ = params;
        break;
      case 'r':
        top_ = number(0, 1);
        // Without parameters the region is the whole screen again.
        bottom_ = number(1, rows_);
        // Setting the region also homes the cursor, which is why the display has to save it around
        // this command.
        row_ = column_ = 1;
        break;
      case 'h':
      case 'l':
        if (params == "?25") cursorShown = final == 'h';
        break;
      case 'q':
        cursorStyle = params;
        break;
      default:
        ADD_FAILURE() << "unexpected sequence " << params << final;
    }
    return end + 1;
  }

  // Moves down a row, scrolling the region at its bottom row.
  void LineFeed() {
    // Only a line feed on the region's bottom row scrolls. Elsewhere the cursor just moves down,
    // and on the terminal's last row it stays.
    if (row_ != bottom_) {
      if (row_ < rows_) ++row_;
      return;
    }
    // Index `row` is the row below, since the grid counts from 0. With the region set to rows 1 to
    // 24, row 25 stays out of this.
    for (int row = top_; row < bottom_; ++row) cells_[row - 1] = cells_[row];
    cells_[bottom_ - 1].assign(80, {" ", sgr_});
  }

  int rows_;
  std::vector<std::vector<ShownGlyph>> cells_;
  int row_ = 1, column_ = 1, savedRow_ = 1, savedColumn_ = 1;
  int top_ = 1, bottom_ = 25;
  // The terminal's default colours. ExpectShowsShadow looks for this "0" in the cells that the
  // display doesn't know.
  std::string sgr_ = "0";
};

// What the terminal must show for a model cell.
ShownGlyph Expected(Cell cell) {
  return {std::string(Cp437Utf8(cell.code)), SgrForAttribute(cell.attr, false)};
}

// ---------------------------------------------------------------------------
// Sending only what changed

TEST(TerminalDisplay, ANewCellCostsOneMoveOneColourAndItsGlyph) {
  Rig rig;
  rig.display.PutCell(3, 5, Cell{'A', 0x1E});
  rig.display.Flush();
  // Attribute 0x1E is colour 14 on background 1, which become 93 and 44. The move comes first,
  // then the colours, then the glyph.
  EXPECT_EQ(rig.Take(), "\x1b[3;5H\x1b[0;93;44mA");
}

TEST(TerminalDisplay, RedrawingTheSameCellsSendsNothing) {
  Rig rig;
  rig.Put(10, 1, "There Are No Messages Today.", 0x0A);
  rig.display.Flush();
  rig.Take();
  // The count of writes is checked as well as the bytes: a flush with nothing to send must not
  // call the sink with an empty string either.
  const int writes = rig.writes;
  for (int i = 0; i < 100; ++i) {
    rig.Put(10, 1, "There Are No Messages Today.", 0x0A);
    rig.display.Flush();
  }
  EXPECT_EQ(rig.Take(), "");
  EXPECT_EQ(rig.writes, writes);
}

TEST(TerminalDisplay, TheRunningClockSendsOnlyTheDigitsThatChanged) {
  Rig rig;
  rig.Put(1, 73, "10:15:59", 0x0E);
  rig.display.Flush();
  rig.Take();
  // Many polls within the same second: nothing at all.
  for (int poll = 0; poll < 500; ++poll) {
    rig.Put(1, 73, "10:15:59", 0x0E);
    rig.display.Flush();
  }
  EXPECT_EQ(rig.Take(), "");
  // The colour is still in force from the first drawing, so no colour sequence is expected, and
  // column 80 follows 79 without a move.
  rig.Put(1, 73, "10:16:00", 0x0E);
  rig.display.Flush();
  // Columns 77, 79 and 80 changed; the unchanged colon in between is skipped.
  EXPECT_EQ(rig.Take(), "\x1b[1;77H6\x1b[1;79H00");
}

TEST(TerminalDisplay, OutputIsHeldBackAtMostThirtyMilliseconds) {
  Rig rig;
  const int writes = rig.writes;
  rig.Put(1, 1, "A");
  rig.now += 10ms;
  rig.Put(1, 2, "B");
  EXPECT_EQ(rig.writes, writes) << "written before 30 ms had passed";
  // Now 35 ms have passed since the A. No one flushes: putting the C is what notices the time and
  // sends all three cells.
  rig.now += 25ms;
  rig.Put(1, 3, "C");
  EXPECT_EQ(rig.writes, writes + 1);
  EXPECT_NE(rig.Take().find("ABC"), std::string::npos);
}

TEST(TerminalDisplay, FastOutputLooksAtTheClockEveryFewCellsAndStillGoesOutIn30Ms) {
  Rig rig;
  // A kilobyte and more waiting, as when the clean-up's dots come: the clock
  // is read at every 32nd cell instead of at every cell.
  for (int row = 1; row <= 24; ++row) rig.Put(row, 1, std::string(80, 'A'));
  const int reads = rig.clockReads;
  for (int row = 1; row <= 24; ++row) rig.Put(row, 1, std::string(80, 'B'));
  // 24 rows of 80 cells are 1920, and a look every 32 cells makes 60. One more or less is allowed,
  // because the count may already be under way when the measuring begins.
  EXPECT_LE(rig.clockReads - reads, 24 * 80 / 32 + 1);
  EXPECT_GE(rig.clockReads - reads, 24 * 80 / 32 - 1);
  // Once 30 ms have passed, what waits goes out within 32 cells.
  const int writes = rig.writes;
  rig.now += 35ms;
  // 32 cells in a row are bound to include one at which the clock is read, wherever the count
  // stands.
  rig.Put(1, 1, std::string(32, 'C'));
  EXPECT_EQ(rig.writes, writes + 1);
  const std::string sent = rig.Take();
  EXPECT_NE(sent.find(std::string(80, 'B')), std::string::npos) << "the waiting cells went out";
  EXPECT_NE(sent.find('C'), std::string::npos);
}

// Neither time nor a flush sends anything here, so only the amount collected can.
TEST(TerminalDisplay, LongOutputWithoutAWaitGoesOutInPieces) {
  Rig rig;
  const int writes = rig.writes;
  // Screen after screen of changing text with the clock standing still, as
  // the clean-up's dots come: the terminal gets it in pieces as it comes.
  std::size_t largest = 0;
  std::size_t total = 0;
  for (int screen = 0; screen < 40; ++screen) {
    for (int row = 1; row <= 24; ++row) {
      // A and B change places with each screen, so each cell differs from the shadow and is really
      // sent.
      rig.Put(row, 1, std::string(80, screen % 2 ? 'A' : 'B'));
      // Taken after each row. A row is far smaller than a chunk, so two pieces can't end up in one
      // Take and pass for a single large one.
      const std::size_t sent = rig.Take().size();
      largest = std::max(largest, sent);
      total += sent;
    }
  }
  constexpr std::size_t kPiece = 16 * 1024 + 16;  // the chunk and the cell that passed it
  // Guards the test itself: with too little output the check on the number of writes would prove
  // nothing.
  EXPECT_GT(total, 4 * kPiece) << "the test sent too little to need pieces";
  EXPECT_GE(static_cast<std::size_t>(rig.writes - writes), total / kPiece)
      << "output waited for the next flush";
  EXPECT_LE(largest, kPiece) << "a piece much larger than the chunk size";
}

TEST(TerminalDisplay, FlushWritesTheCollectedOutputInOneGo) {
  Rig rig;
  const int writes = rig.writes;
  // The clear and 24 short rows stay below the chunk size and the clock stands still, so nothing
  // but the flush may write.
  rig.display.Clear(0x07);
  for (int row = 1; row <= 24; ++row) rig.Put(row, 1, "A full row of text");
  EXPECT_EQ(rig.writes, writes);
  rig.display.Flush();
  EXPECT_EQ(rig.writes, writes + 1);
}

// Where the terminal must have everything the display sent (a wait, a command,
// the end, a repaint), the drain runs after the last bytes; while the program
// works on (pieces of long output, SendPending before a save), it does not.
TEST(TerminalDisplay, TheDrainRunsWhereTheTerminalMustHaveEverything) {
  struct Case {
    const char* name;
    // The single call or short run of calls under test, made with some cells already collected.
    std::function<void(TerminalDisplay&)> step;
    bool drains;
  };
  const std::vector<Case> cases = {
      {"Flush", [](TerminalDisplay& d) { d.Flush(); }, true},
      {"Flush with nothing collected",
       [](TerminalDisplay& d) {
         d.Flush();
         d.Flush();
       },
       true},
      {"Suspend", [](TerminalDisplay& d) { d.Suspend(); }, true},
      {"Finish", [](TerminalDisplay& d) { d.Finish(); }, true},
      {"Repaint", [](TerminalDisplay& d) { d.Repaint(); }, true},
      {"Resume", [](TerminalDisplay& d) { d.Resume(); }, true},
      {"SendPending", [](TerminalDisplay& d) { d.SendPending(); }, false},
      {"a cell",
       [](TerminalDisplay& d) {
         d.PutCell(3, 3, Cell{'x', 7});
       },
       false},
      {"a scroll and a bell",
       [](TerminalDisplay& d) {
         d.ScrollUp(7);
         d.Bell();
       },
       false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> order;  // "bytes" for each write, "drain" for each drain
    // Built without a Rig, because writes and drains must land in one list to show their order.
    // The clock is fixed at 1 s, so time never causes a write.
    TerminalDisplay display(
        TerminalTraits{},
        [&order](std::string_view) {
          order.push_back("bytes");
          return true;
        },
        [] { return Clock::time_point{1s}; });
    display.SetDrain([&order] {
      order.push_back("drain");
      return true;
    });
    display.Start();
    // Leaves cells uncollected by any flush, so that a step which sends has something to send.
    for (char ch : std::string_view("collected before"))
      display.PutCell(2, 1, Cell{uint8_t(ch), 7});
    // Forgets the writes of Start, and leaves only what the step itself causes.
    order.clear();
    c.step(display);
    if (c.drains) {
      // An ASSERT, because back() on an empty vector is undefined.
      ASSERT_FALSE(order.empty()) << c.name;
      EXPECT_EQ(order.back(), "drain") << c.name << ": the drain comes after the last bytes";
    } else {
      // Such a step may write bytes or keep them; the one thing it must not do is wait for the
      // terminal.
      EXPECT_EQ(std::count(order.begin(), order.end(), "drain"), 0) << c.name;
    }
  }
}

TEST(TerminalDisplay, SendPendingHandsOverWhatIsCollectedWithoutPlacingTheCursor) {
  Rig rig;
  // The cursor is wanted at 20,40 but not placed yet. SendPending must leave that to the next
  // flush and hand over the cells alone.
  rig.display.SetCursor(20, 40, CursorShape::Underline);
  rig.Put(5, 1, "dots.....");
  rig.display.SendPending();
  const std::string sent = rig.Take();
  EXPECT_NE(sent.find("dots....."), std::string::npos);
  EXPECT_EQ(sent.find("\x1b[20;40H"), std::string::npos) << "the cursor is placed at a flush";
  EXPECT_EQ(sent.find("\x1b[?25h"), std::string::npos) << "the cursor is shown at a flush";
}

// ---------------------------------------------------------------------------
// Colours and glyphs

TEST(TerminalDisplay, PcColoursMapToTheirAnsiColours) {
  // The PC and ANSI orders swap red and blue: PC 1 is blue and becomes 34, PC 4 is red and becomes
  // 31. Colours 8 to 15 use the bright codes from 90 on.
  struct Case {
    int pc;
    int foreground;
    int background;  // 0 where the PC colour has no background
  };
  // Only colours 0 to 7 have a background, since the attribute keeps three bits for it and uses
  // the top bit for blinking.
  const Case cases[] = {
      {0, 30, 40}, {1, 34, 44}, {2, 32, 42}, {3, 36, 46}, {4, 31, 41}, {5, 35, 45},
      {6, 33, 43}, {7, 37, 47}, {8, 90, 0},  {9, 94, 0},  {10, 92, 0}, {11, 96, 0},
      {12, 91, 0}, {13, 95, 0}, {14, 93, 0}, {15, 97, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SgrForAttribute(static_cast<uint8_t>(c.pc), false),
              "0;" + std::to_string(c.foreground) + ";40")
        << "foreground " << c.pc;
    if (c.background != 0) {
      // Moves the colour into the background bits over foreground 7: colour 4 gives 0x47 and so
      // "0;37;41".
      EXPECT_EQ(SgrForAttribute(static_cast<uint8_t>(c.pc << 4 | 7), false),
                "0;37;" + std::to_string(c.background))
          << "background " << c.pc;
    }
  }
}

// 0x8E splits into the blink bit 0x80, background 0 and colour 14, which give 5, 40 and 93.
TEST(TerminalDisplay, TheBlinkBitBlinks) {
  EXPECT_EQ(SgrForAttribute(0x8E, false), "0;5;93;40");  // SetColor 30, 0
}

TEST(TerminalDisplay, TrueColourUsesTheVgaPalette) {
  EXPECT_EQ(SgrForAttribute(0x1E, true), "0;38;2;255;255;85;48;2;0;0;170");
  EXPECT_EQ(SgrForAttribute(0x06, true), "0;38;2;170;85;0;48;2;0;0;0");  // brown, not olive
  // 0xC8 is the blink bit, background 4 and colour 8: the 5 stands before the colours, then dark
  // grey on red.
  EXPECT_EQ(SgrForAttribute(0xC8, true), "0;5;38;2;85;85;85;48;2;170;0;0");
}

TEST(TerminalDisplay, GlyphsGoOutAsUtf8) {
  Rig rig;
  const struct {
    uint8_t code;
    std::string glyph;
  } cases[] = {{1, "\u263A"}, {180, "\u2524"}, {195, "\u251C"}, {0, " "}, {'A', "A"}};
  for (const auto& c : cases) {
    rig.display.PutCell(1, 1, Cell{c.code, 7});
    rig.display.Flush();
    const std::string sent = rig.Take();
    // Only the end is compared, because the first cell also brings a move and a colour. Code 0 has
    // to come out as a blank.
    EXPECT_EQ(sent.substr(sent.size() - c.glyph.size()), c.glyph) << int(c.code);
  }
}

TEST(TerminalDisplay, WithoutUtf8EveryCodeIsOnePrintableAsciiByte) {
  TerminalTraits traits;
  traits.utf8 = false;
  Rig rig(traits);
  // Each code differs from the one before it in the same cell, so it must be sent even where two
  // codes share an ASCII character.
  for (int code = 0; code < 256; ++code) {
    rig.display.PutCell(2, 2, Cell{static_cast<uint8_t>(code), 7});
    rig.display.Flush();
    const std::string sent = rig.Take();
    // An ASSERT, since back() below needs at least one byte.
    ASSERT_FALSE(sent.empty()) << code;
    const unsigned char glyph = sent.back();
    EXPECT_TRUE(glyph >= 0x20 && glyph < 0x7f) << code;
    EXPECT_EQ(static_cast<char>(glyph), Cp437Ascii(static_cast<uint8_t>(code)));
  }
}

// ---------------------------------------------------------------------------
// Scrolling, clearing and the screen's size

TEST(TerminalDisplay, ScrollingMovesTheShadowWithTheTerminal) {
  Rig rig;
  rig.display.Clear(0x07);
  rig.Put(5, 1, "X");
  rig.Put(25, 1, "L");
  // Rows 1 to 24 move up by one and row 24 becomes blank in the given attribute, while row 25
  // stays. So X goes from row 5 to row 4 and L doesn't move.
  rig.display.ScrollUp(0x17);
  EXPECT_EQ(rig.display.ShownCell(4, 1), (Cell{'X', 7}));
  EXPECT_EQ(rig.display.ShownCell(5, 1), (Cell{' ', 7}));
  EXPECT_EQ(rig.display.ShownCell(24, 1), (Cell{' ', 0x17}));
  EXPECT_EQ(rig.display.ShownCell(25, 1), (Cell{'L', 7})) << "row 25 moved";
  rig.display.Flush();
  rig.Take();
  // The X already stands on row 4 after the scroll. If the shadow had not moved along, it would be
  // sent again here.
  rig.Put(4, 1, "X");
  rig.display.Flush();
  EXPECT_EQ(rig.Take(), "") << "a cell that scrolled into place was sent again";
}

TEST(TerminalDisplay, ClearBlanksEveryCellInTheBackground) {
  Rig rig;
  rig.display.Clear(0x47);
  rig.display.Flush();
  // The colours go out before the erase, so that the terminal fills the screen with background 4,
  // which is 41.
  EXPECT_EQ(rig.Take(), "\x1b[0;37;41m\x1b[H\x1b[2J");
  // A blank in the cleared attribute in the very last cell: the shadow knows it from the clear, so
  // nothing is sent.
  rig.Put(25, 80, " ", 0x47);
  rig.display.Flush();
  EXPECT_EQ(rig.Take(), "");
}

TEST(TerminalDisplay, On24RowsRow25IsNotDrawnAndItsCursorShowsOnRow24) {
  TerminalTraits traits;
  traits.rows = 24;
  Rig rig(traits);
  rig.display.Clear(0x07);
  rig.display.Flush();
  rig.Take();
  // Row 25 doesn't exist on this terminal. Sent anyway, its text would land on row 24, so it has
  // to be left out.
  rig.Put(25, 1, "LEGEND");
  rig.display.Flush();
  EXPECT_EQ(rig.Take(), "");
  rig.display.SetCursor(25, 3, CursorShape::Underline);
  rig.display.Flush();
  EXPECT_EQ(rig.Take(), "\x1b[24;3H\x1b[4 q\x1b[?25h");
}

// Checks that `terminal` shows rows 1 to `rows` of `model`.
void ExpectShows(const MiniTerminal& terminal, const std::vector<std::vector<Cell>>& model,
                 int rows, int step) {
  // With 24 rows the model's row 25 isn't compared. A failed ASSERT ends only this function, so
  // the caller's loop looks for a fatal failure itself.
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell cell = model[row - 1][column - 1];
      const ShownGlyph& shown = terminal.At(row, column);
      const std::string expectedSgr = SgrForAttribute(cell.attr, false);
      if (cell.code == ' ') {
        // A blank shows only its background.
        ASSERT_EQ(shown.glyph, " ")
            << rows << " rows, step " << step << ", at " << row << "," << column;
        // Compares from the last semicolon on, which is the background: "0;37;44" leaves ";44".
        // The foreground may differ, since it doesn't show on a blank.
        ASSERT_EQ(shown.sgr.substr(shown.sgr.rfind(';')),
                  expectedSgr.substr(expectedSgr.rfind(';')))
            << rows << " rows, step " << step << ", at " << row << "," << column;
      } else {
        ASSERT_EQ(shown, Expected(cell))
            << rows << " rows, step " << step << ", at " << row << "," << column;
      }
    }
  }
}

// Random operations, read back through the emulator: the terminal always shows the model.
TEST(TerminalDisplay, TheTerminalAlwaysShowsTheModel) {
  for (int rows : {25, 24}) {
    TerminalTraits traits;
    traits.rows = rows;
    Rig rig(traits);
    MiniTerminal terminal(rows);
    // Old contents on the terminal, which must have no influence on what shows once the display
    // has drawn.
    terminal.Feed("garbage left by the shell\r\n");
    terminal.Feed(rig.started);
    // The model has 25 rows even for a 24-row terminal, because the program draws the same screen
    // on both.
    std::vector<std::vector<Cell>> model(25, std::vector<Cell>(80));
    std::mt19937 random(rows);
    // Few distinct cells, so that a stale shadow soon hides a needed change.
    const uint8_t codes[] = {' ', '1', 180, 1};
    const uint8_t attrs[] = {0x07, 0x0E, 0x9C};
    // Runs one operation on display and model, then moves the clock by 0 to 19 ms and flushes
    // about one time in four, so that output leaves both by time and by flush. At every 25th step
    // everything is flushed and compared, since only then must the terminal match the model.
    const auto apply = [&](int step, auto&& operation) {
      operation();
      rig.now += std::chrono::milliseconds(random() % 20);
      if (random() % 4 == 0) rig.display.Flush();
      terminal.Feed(rig.Take());
      if (step % 25 == 0) {
        rig.display.Flush();
        terminal.Feed(rig.Take());
        ExpectShows(terminal, model, rows, step);
      }
    };
    apply(0, [&] {
      rig.display.Clear(0x07);
      for (auto& row : model) row.assign(80, Cell{' ', 7});
    });
    // Stops at the first mismatch, as every later comparison would most likely repeat it.
    for (int step = 1; step < 4000 && !testing::Test::HasFatalFailure(); ++step) {
      const unsigned choice = random() % 100;
      // Out of 100 steps about 90 write a cell, 7 scroll, 2 clear the screen and 1 runs an outside
      // command.
      if (choice < 90) {
        const int row = 1 + random() % 25, column = 1 + random() % 80;
        const Cell cell{codes[random() % 4], attrs[random() % 3]};
        apply(step, [&] {
          rig.display.PutCell(row, column, cell);
          model[row - 1][column - 1] = cell;
        });
      } else if (choice < 97) {
        const uint8_t attr = attrs[random() % 2];
        apply(step, [&] {
          rig.display.ScrollUp(attr);
          // Rows 2 to 24 move up by one, and index 23, which is row 24, becomes blank. Row 25 at
          // index 24 is left as it was.
          for (int row = 0; row < 23; ++row) model[row] = model[row + 1];
          model[23].assign(80, Cell{' ', attr});
        });
      } else if (choice < 99) {
        const uint8_t attr = random() % 2 ? 0x07 : 0x40;
        apply(step, [&] {
          rig.display.Clear(attr);
          for (auto& row : model) row.assign(80, Cell{' ', attr});
        });
      } else {
        // An outside command scribbles on the screen; afterwards the program redraws.
        rig.display.Flush();
        rig.display.Suspend();
        terminal.Feed(rig.Take());
        // Goes to the emulator alone, so the display doesn't know that its screen was changed.
        terminal.Feed("\x1b[0mscribble\r\n");
        apply(step, [&] {
          // Resume makes the display forget its shadow. Without that, cells equal to the model
          // would be skipped in the redraw and the scribble would stay.
          rig.display.Resume();
          for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
              rig.display.PutCell(row, column, model[row - 1][column - 1]);
            }
          }
        });
      }
    }
    // Step 3999 is not a multiple of 25, so the last steps still have to be flushed and compared.
    rig.display.Flush();
    terminal.Feed(rig.Take());
    ExpectShows(terminal, model, rows, 4000);
  }
}

// ---------------------------------------------------------------------------
// Drawing the whole screen again

// Fills `rig` with a screen of text in several colours, where row 20 and the
// right half of row 21 stay unknown, and the cursor shows as an underline.
void DrawKnownScreen(Rig& rig) {
  // This first pass fills rows 20 and 21 as well. After the Resume the terminal still shows that
  // text but the shadow doesn't know it, so a repaint has something old to wipe away.
  rig.display.Clear(0x17);
  const uint8_t attrs[] = {0x17, 0x1E, 0x70, 0x9C};
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; column += 3) {
      const char letter = static_cast<char>('A' + (row * 7 + column) % 26);
      rig.Put(row, column, std::string(1, letter), attrs[(row + column) % 4]);
    }
  }
  rig.display.PutCell(7, 40, Cell{196, 0x1F});  // a glyph beyond ASCII
  rig.display.Resume();                         // the terminal's contents are unknown now
  for (int row = 1; row <= 25; ++row) {
    if (row == 20) continue;
    for (int column = 1; column <= (row == 21 ? 40 : 80); ++column) {
      // Columns 1, 4, 7 and so on held the letters in the first pass, which is column % 3 == 1.
      // The others were blanks.
      const uint8_t code =
          static_cast<uint8_t>(column % 3 == 1 ? 'A' + (row * 7 + column) % 26 : ' ');
      // Column 40 of row 7 is a letter column too, so the line-drawing glyph has to be put back in
      // place of its letter.
      rig.display.PutCell(
          row, column,
          Cell{row == 7 && column == 40 ? uint8_t{196} : code, attrs[(row + column) % 4]});
    }
  }
  rig.display.SetCursor(12, 30, CursorShape::Underline);
  rig.display.Flush();
}

// Expects `terminal` to show every cell the shadow of `rig` knows, and a blank in
// the terminal's default colours wherever the shadow knows nothing.
void ExpectShowsShadow(const MiniTerminal& terminal, const Rig& rig, int rows) {
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // Empty where the shadow doesn't know the cell, as after a Resume.
      const auto cell = rig.display.ShownCell(row, column);
      const ShownGlyph& shown = terminal.At(row, column);
      if (!cell) {
        ASSERT_EQ(shown, (ShownGlyph{" ", "0"})) << "at " << row << "," << column;
      } else if (cell->code == ' ') {
        // As with the model, a blank is compared by its background alone.
        const std::string expectedSgr = SgrForAttribute(cell->attr, false);
        ASSERT_EQ(shown.glyph, " ") << "at " << row << "," << column;
        ASSERT_EQ(shown.sgr.substr(shown.sgr.rfind(';')),
                  expectedSgr.substr(expectedSgr.rfind(';')))
            << "at " << row << "," << column;
      } else {
        ASSERT_EQ(shown, Expected(*cell)) << "at " << row << "," << column;
      }
    }
  }
}

// What a shell writes while the program is stopped: its own lines, the whole
// screen scrolling, the cursor shown.
constexpr std::string_view kForeignScribble =
    "\x1b[r\x1b[0m\x1b[?25h\x1b[0 q\x1b[24;1H\r\n[1]+  Stopped   qddates\r\n$ fg\r\nqddates\r\n";

TEST(TerminalDisplay, RepaintShowsTheShadowAgainAfterAForeignScribble) {
  for (int rows : {25, 24}) {
    TerminalTraits traits;
    traits.rows = rows;
    Rig rig(traits);
    MiniTerminal terminal(rows);
    terminal.Feed(rig.started);
    DrawKnownScreen(rig);
    terminal.Feed(rig.Take());
    terminal.Feed(kForeignScribble);
    // Makes sure that the scribble really changed the screen. Its last two line feeds scroll, so
    // "$ fg" moves up from the bottom row by two, to row 23 of 25 or 22 of 24.
    ASSERT_EQ(terminal.At(rows - 2, 1).glyph, "$") << "the shell's lines show";

    const int writesBefore = rig.writes;
    rig.display.Repaint();
    EXPECT_EQ(rig.writes, writesBefore + 1) << "a repaint goes out in one write";
    terminal.Feed(rig.Take());
    ExpectShowsShadow(terminal, rig, rows);
    // The first drawing left text here that the display forgot. The repaint must replace it with a
    // plain blank and not leave it standing.
    EXPECT_EQ(terminal.At(20, 5), (ShownGlyph{" ", "0"}));
    EXPECT_EQ(terminal.At(7, 40).glyph, "─");
    // The scribble had set the region to the full screen. The repaint has to bring back rows 1 to
    // 24, or the next scroll would move row 25 as well.
    EXPECT_EQ(terminal.Region(), std::make_pair(1, 24));
    EXPECT_EQ(terminal.Cursor(), std::make_pair(12, 30));
    EXPECT_TRUE(terminal.cursorShown);
    EXPECT_EQ(terminal.cursorStyle, "4 ");

    // The display knows the terminal again: the same cells cost nothing.
    rig.display.PutCell(3, 1, *rig.display.ShownCell(3, 1));
    rig.display.Flush();
    EXPECT_EQ(rig.Take(), "");
  }
}

TEST(TerminalDisplay, RepaintHidesACursorThatWasHidden) {
  Rig rig;
  MiniTerminal terminal(25);
  terminal.Feed(rig.started);
  rig.Put(1, 1, "menu", 0x1E);
  rig.display.SetCursor(5, 5, CursorShape::Hidden);
  rig.display.Flush();
  terminal.Feed(rig.Take());
  terminal.Feed(kForeignScribble);
  ASSERT_TRUE(terminal.cursorShown);
  // The display last left the cursor hidden, but the scribble showed it. The repaint must send the
  // hide again instead of relying on what it remembers.
  rig.display.Repaint();
  terminal.Feed(rig.Take());
  EXPECT_FALSE(terminal.cursorShown);
  ExpectShowsShadow(terminal, rig, 25);
}

TEST(TerminalDisplay, ATooSmallTerminalGetsNothingUntilItGrowsAgain) {
  Rig rig;
  MiniTerminal terminal(25);
  terminal.Feed(rig.started);
  rig.display.Clear(0x07);
  rig.Put(2, 1, "before", 0x0E);
  rig.display.Flush();
  terminal.Feed(rig.Take());

  // Too few rows and too few columns. From here on the display takes all calls but sends nothing.
  rig.display.Resize(20, 70);
  EXPECT_FALSE(rig.display.Drawing());
  rig.Put(3, 1, "while small", 0x0A);
  rig.display.Bell();
  rig.display.SetCursor(3, 12, CursorShape::Block);
  rig.display.Flush();
  // Far past the 30 ms limit, so the next cell would cause a write if the display were still
  // drawing.
  rig.now += 1s;
  rig.Put(4, 1, "later");
  rig.display.Repaint();
  EXPECT_EQ(rig.Take(), "") << "nothing goes to a terminal below 80x24";
  EXPECT_EQ(rig.display.ShownCell(3, 1), (Cell{'w', 0x0A})) << "the shadow goes on";

  terminal.Feed(kForeignScribble);  // the terminal's own reflow
  // Growing repaints by itself, without a call to Repaint. The text and the cursor set while the
  // terminal was too small must then show.
  rig.display.Resize(30, 100);
  EXPECT_TRUE(rig.display.Drawing());
  terminal.Feed(rig.Take());
  ExpectShowsShadow(terminal, rig, 25);
  EXPECT_EQ(terminal.At(3, 1).glyph, "w");
  EXPECT_EQ(terminal.At(4, 1).glyph, "l");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(3, 12));
  EXPECT_EQ(terminal.cursorStyle, "2 ");
}

TEST(TerminalDisplay, ResizingTo24RowsStopsDrawingRow25) {
  Rig rig;
  rig.display.Clear(0x07);
  rig.Put(25, 1, "status", 0x70);
  rig.display.Flush();
  rig.Take();
  rig.display.Resize(24, 80);
  MiniTerminal terminal(24);
  terminal.Feed(rig.Take());
  // The shadow gives row 25 up when the terminal loses it, so growing back later doesn't count the
  // old text as shown.
  EXPECT_EQ(rig.display.ShownCell(25, 1), std::nullopt);
  EXPECT_EQ(terminal.At(24, 1), (ShownGlyph{" ", SgrForAttribute(0x07, false)}));
  rig.Put(25, 1, "moved", 0x70);
  // The cursor asked for on row 25 has to show on row 24, the last one there is.
  rig.display.SetCursor(25, 3, CursorShape::Underline);
  rig.display.Flush();
  terminal.Feed(rig.Take());
  EXPECT_EQ(terminal.At(24, 1).glyph, " ") << "row 25 is no longer drawn";
  EXPECT_EQ(terminal.Cursor(), std::make_pair(24, 3));

  // Back at 25 rows the row is drawn as soon as the screen writes it.
  rig.display.Resize(25, 80);
  // Drops the repaint that the resize sent, so the move to row 25 below must come from the new
  // text.
  rig.Take();
  rig.Put(25, 1, "again", 0x70);
  rig.display.Flush();
  EXPECT_NE(rig.Take().find("\x1b[25;1H"), std::string::npos);
}

TEST(TerminalDisplay, ANewSizeWithoutRepaintSendsNothing) {
  Rig rig;
  rig.Put(1, 1, "text");
  rig.display.Flush();
  rig.Take();
  // The false turns off the repaint that a resize otherwise makes.
  rig.display.Resize(30, 120, false);
  EXPECT_EQ(rig.Take(), "");
  EXPECT_TRUE(rig.display.Drawing());
}

// ---------------------------------------------------------------------------
// The cursor

TEST(TerminalDisplay, TheCursorShowsOnlyInTheShapesThatAskForIt) {
  struct Case {
    CursorShape shape;
    // Whether the terminal can change its cursor's shape. If not, the sequence ending in " q" is
    // left out, and just the move and the show remain.
    bool shapes;
    std::string sent;
  };
  const Case cases[] = {
      {CursorShape::Underline, true, "\x1b[7;9H\x1b[4 q\x1b[?25h"},
      {CursorShape::Block, true, "\x1b[7;9H\x1b[2 q\x1b[?25h"},
      {CursorShape::Underline, false, "\x1b[7;9H\x1b[?25h"},
      {CursorShape::Hidden, true, ""},  // already hidden since Start
  };
  for (const Case& c : cases) {
    TerminalTraits traits;
    traits.cursorShapes = c.shapes;
    Rig rig(traits);
    rig.display.SetCursor(7, 9, c.shape);
    rig.display.Flush();
    EXPECT_EQ(rig.Take(), c.sent);
    // A second flush with the same cursor must find nothing to send, so position, shape and
    // visibility are all remembered.
    rig.display.Flush();
    EXPECT_EQ(rig.Take(), "") << "the same cursor was sent twice";
  }
}

TEST(TerminalDisplay, HidingTheCursorAgainSendsOneHide) {
  Rig rig;
  rig.display.SetCursor(2, 2, CursorShape::Block);
  rig.display.Flush();
  rig.Take();
  // The position is unchanged, so only the hide may be sent and no move before it.
  rig.display.SetCursor(2, 2, CursorShape::Hidden);
  rig.display.Flush();
  EXPECT_EQ(rig.Take(), "\x1b[?25l");
}

TEST(TerminalDisplay, TheCursorIsHiddenWhileTheProgramRunsAndShownAfterIt) {
  Rig rig;
  MiniTerminal terminal(25);
  terminal.Feed(rig.started);
  EXPECT_FALSE(terminal.cursorShown);
  rig.display.Bell();
  rig.display.Flush();
  terminal.Feed(rig.Take());
  EXPECT_EQ(terminal.bells, 1);
  EXPECT_FALSE(terminal.cursorShown);
  rig.display.Finish();
  terminal.Feed(rig.Take());
  EXPECT_TRUE(terminal.cursorShown);
}

// ---------------------------------------------------------------------------
// Outside commands and the end

TEST(TerminalDisplay, StartAndResumeKeepTheCursorAroundTheScrollRegion) {
  Rig rig;
  rig.display.Resume();
  // ESC 7 and ESC 8 keep the cursor in place, since setting the region would send it to the top
  // left. The literal is cut after each \x1b because 7 and 8 are hex digits and would be read as
  // part of the escape.
  EXPECT_EQ(rig.Take(),
            "\x1b"
            "7\x1b[1;24r\x1b"
            "8\x1b[?25l");
}

TEST(TerminalDisplay, ResumeForgetsWhatTheTerminalShowed) {
  Rig rig;
  rig.Put(3, 3, "Q", 0x0C);
  rig.display.Flush();
  rig.display.Resume();
  rig.Take();
  // The same cell as before. Without the Resume it would cost nothing; now the move, the colour
  // and the glyph must all be sent again.
  rig.Put(3, 3, "Q", 0x0C);
  rig.display.Flush();
  EXPECT_EQ(rig.Take(), "\x1b[3;3H\x1b[0;91;40mQ");
}

TEST(TerminalDisplay, SuspendGivesTheCommandAPlainTerminalWithTheCursorShown) {
  for (bool shapes : {true, false}) {
    TerminalTraits traits;
    traits.cursorShapes = shapes;
    Rig rig(traits);
    rig.display.SetCursor(12, 4, CursorShape::Underline);
    rig.display.Flush();
    rig.Take();
    rig.display.Suspend();
    // Undoes what the display had set: the scroll region, the colours, the cursor's shape where it
    // can be changed, and the hidden cursor.
    EXPECT_EQ(rig.Take(), std::string("\x1b"
                                      "7\x1b[r\x1b"
                                      "8\x1b[0m") +
                              (shapes ? "\x1b[0 q" : "") + "\x1b[?25h");
  }
}

TEST(TerminalDisplay, FinishFeedsALineOnlyWhereThePromptWouldOverwriteText) {
  struct Case {
    int rows;
    int cursorRow, cursorColumn;
    bool lineFeed;
  };
  const Case cases[] = {
      {25, 25, 1, false},  // the viewer's end: a blank row 25
      {25, 10, 1, true},   // standing on the text of row 10
      {25, 10, 6, false},  // after the text of row 10
      {24, 25, 1, true},   // row 25 shows on row 24, over its text
      {24, 24, 1, false},
  };
  for (const Case& c : cases) {
    TerminalTraits traits;
    traits.rows = c.rows;
    Rig rig(traits);
    rig.display.Clear(0x07);
    // HELLO fills columns 1 to 5 of row 10. A prompt at column 1 would write over it, so a new
    // line is needed there, while at column 6 it follows the text.
    rig.Put(10, 1, "HELLO");
    rig.display.SetCursor(c.cursorRow, c.cursorColumn, CursorShape::Underline);
    rig.display.Flush();
    rig.Take();
    rig.display.Finish();
    const std::string sent = rig.Take();
    // Only the end is checked, because the reset sequences come before the line feed.
    EXPECT_EQ(sent.ends_with("\r\n"), c.lineFeed)
        << c.rows << " rows, cursor " << c.cursorRow << "," << c.cursorColumn;
    EXPECT_NE(sent.find("\x1b[r"), std::string::npos);
    EXPECT_NE(sent.find("\x1b[?25h"), std::string::npos);
  }
}

TEST(TerminalDisplay, TheCursorAfterACommandComesFromTheQuery) {
  Rig rig;
  // With no query set there is no way to ask the terminal, so the position is unknown.
  EXPECT_EQ(rig.display.CursorAfterCommand(), std::nullopt);
  rig.display.SetCursorQuery([] { return std::make_optional(std::pair{7, 12}); });
  EXPECT_EQ(rig.display.CursorAfterCommand(), (std::pair{7, 12}));
  // The terminal's cursor is known to stand there: moving it there costs nothing.
  rig.display.SetCursor(7, 12, CursorShape::Underline);
  rig.display.Flush();
  EXPECT_EQ(rig.Take(), "\x1b[4 q\x1b[?25h");
}

TEST(TerminalDisplay, TheEmergencyResetGivesPlainScrollingColoursAndCursor) {
  TerminalTraits linux;
  linux.cursorShapes = false;
  // The same bytes that Suspend sends, again without the shape reset where the terminal has no
  // cursor shapes.
  EXPECT_EQ(Rig().display.EmergencyResetSequence(),
            "\x1b"
            "7\x1b[r\x1b"
            "8\x1b[0m\x1b[0 q\x1b[?25h");
  EXPECT_EQ(Rig(linux).display.EmergencyResetSequence(),
            "\x1b"
            "7\x1b[r\x1b"
            "8\x1b[0m\x1b[?25h");
}

TEST(TerminalDisplay, TheEndRowIsBelowTheLastRowThatShowsAnything) {
  struct Case {
    const char* what;
    int rows;
    std::function<void(Rig&)> draw;
    // The row below the last one that shows anything: 1 for a blank screen, and one more than the
    // number of rows when the last row is used or the contents are not known.
    int endRow;
  };
  const Case cases[] = {
      {"nothing drawn yet: what the terminal shows is not known", 25, [](Rig&) {}, 26},
      {"a cleared screen", 25, [](Rig& rig) { rig.display.Clear(0x07); }, 1},
      {"text on row 10", 25,
       [](Rig& rig) {
         rig.display.Clear(0x07);
         rig.Put(10, 70, "HELLO");
       },
       11},
      {"text on row 10 and the clock on row 1", 25,
       [](Rig& rig) {
         rig.display.Clear(0x07);
         rig.Put(10, 1, "HELLO");
         // The clock is drawn last but stands higher up, so the row that counts is still 10.
         rig.Put(1, 73, "10:15:59", 0x0E);
       },
       11},
      {"text on the last row", 25,
       [](Rig& rig) {
         rig.display.Clear(0x07);
         rig.Put(25, 1, "X");
       },
       26},
      {"text on the last row of 24", 24,
       [](Rig& rig) {
         rig.display.Clear(0x07);
         rig.Put(24, 80, "X");
       },
       25},
      {"blanks in a background colour show", 25,
       [](Rig& rig) {
         rig.display.Clear(0x07);
         // Blanks show when their background isn't black. In 0x17 they count as text, in 0x07 they
         // don't.
         rig.Put(12, 1, "  ", 0x17);
       },
       13},
      {"text blanked again", 25,
       [](Rig& rig) {
         rig.display.Clear(0x07);
         rig.Put(10, 1, "HELLO");
         rig.Put(10, 1, "     ");
       },
       1},
      {"a screen cleared in blue shows everywhere", 25, [](Rig& rig) { rig.display.Clear(0x17); },
       26},
      {"scrolling moves the text up", 25,
       [](Rig& rig) {
         rig.display.Clear(0x07);
         rig.Put(10, 1, "HELLO");
         // The text moves from row 10 to row 9, so the end row becomes 10.
         rig.display.ScrollUp(0x07);
       },
       10},
      {"after an outside command the terminal shows what it wrote", 25,
       [](Rig& rig) {
         rig.display.Clear(0x07);
         rig.display.Suspend();
         // After the Resume the shadow knows nothing, and the command may have written on any row.
         // The text put on row 3 doesn't change that.
         rig.display.Resume();
         rig.Put(3, 1, "MORE");
       },
       26},
      {"a repaint leaves only what is known", 25,
       [](Rig& rig) {
         rig.display.Resume();
         rig.Put(3, 1, "KNOWN");
         // The repaint blanks all unknown cells, which makes them known again. Only row 3 shows
         // anything then, so the end row drops from 26 to 4.
         rig.display.Repaint();
       },
       4},
      {"a terminal too small to draw on", 25,
       [](Rig& rig) {
         rig.display.Clear(0x07);
         rig.display.Resize(20, 80);
       },
       26},
  };
  for (const Case& c : cases) {
    TerminalTraits traits;
    traits.rows = c.rows;
    Rig rig(traits);
    c.draw(rig);
    // Flushed first, so that the end row speaks of what the terminal has received.
    rig.display.Flush();
    EXPECT_EQ(rig.display.EndRow(), c.endRow) << c.what;
  }
}

TEST(TerminalDisplay, TheEndRowListenerHearsOfEachChangeOnceItIsWrittenOut) {
  Rig rig;
  std::vector<std::pair<int, int>> told;
  // The calls are recorded in order, as pairs of the end row and the number of rows.
  rig.display.SetEndRowListener([&](int row, int rows) { told.emplace_back(row, rows); });
  rig.display.Clear(0x07);
  rig.Put(5, 1, "FIVE");
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{26, 25}})) << "told before the bytes went out";
  rig.display.Flush();
  for (int poll = 0; poll < 10; ++poll) {
    // Redraws row 1 only, above the text on row 5. The end row stays at 6, so these ten flushes
    // must not call the listener.
    rig.Put(1, 73, std::to_string(10 + poll), 0x0E);
    rig.display.Flush();
  }
  // The end row is still 6, but the number of rows has changed, and that is reported too.
  rig.display.Resize(24, 80);
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{26, 25}, {6, 25}, {6, 24}}));
}

TEST(TerminalDisplay, WithoutColoursOnlyTheBlinkBitIsSent) {
  TerminalTraits traits;
  traits.colors = false;
  Rig rig(traits);
  rig.display.Clear(0x17);
  // Every seventh attribute from 0 to 252, with and without the blink bit, each in a cell of its
  // own.
  for (int attr = 0; attr < 256; attr += 7) rig.Put(1 + attr / 80, 1 + attr % 80, "A", attr);
  rig.display.ScrollUp(0x4E);
  rig.display.Flush();
  const std::string sent = rig.started + rig.Take();
  std::vector<std::string> sgrs;
  for (size_t at = sent.find("\x1b["); at != std::string::npos; at = sent.find("\x1b[", at + 1)) {
    // Finds the final byte of each sequence by looking for the first of these letters after the
    // ESC and the bracket. Those ending in m set colours and are kept.
    const size_t end = sent.find_first_of("ABCDHJKlhmrq", at + 2);
    if (end != std::string::npos && sent[end] == 'm') sgrs.push_back(sent.substr(at, end - at + 1));
  }
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(sgrs.empty());
  for (const std::string& sgr : sgrs) {
    EXPECT_TRUE(sgr == "\x1b[0m" || sgr == "\x1b[0;5m") << testing::PrintToString(sgr);
  }
  // The same attribute twice in a row costs nothing, whatever its colours.
  Rig again(traits);
  again.Put(3, 5, "A", 0x0E);
  // 0x0E and 0x0C differ only in their colour, which isn't sent, so both come down to "\x1b[0m"
  // and B needs no sequence of its own.
  again.Put(3, 6, "B", 0x0C);
  again.display.Flush();
  EXPECT_EQ(again.Take(), "\x1b[3;5H\x1b[0mAB");
}

TEST(TerminalTraits, NoColorWhenSetAndNotEmpty) {
  // Only an unset or empty value keeps the colours. Any other text turns them off, even "0" and
  // "no", since the meaning of the value is not looked at.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"", true}, {"1", false}, {"0", false}, {"no", false}};
  for (const auto& [value, colors] : cases) {
    test::ScopedEnv noColor("NO_COLOR", value);
    EXPECT_EQ(TraitsFromEnvironment(25, 80).colors, colors) << value.value_or("(unset)");
  }
}

// ---------------------------------------------------------------------------
// The locale

TEST(TerminalTraits, Utf8IsTakenFromTheCodesetOrTheLocaleNames) {
  EXPECT_TRUE(CodesetIsUtf8("UTF-8"));
  // The name counts in either case and with or without its hyphen.
  EXPECT_TRUE(CodesetIsUtf8("utf8"));
  EXPECT_FALSE(CodesetIsUtf8("ANSI_X3.4-1968"));
  EXPECT_FALSE(CodesetIsUtf8("ISO-8859-1"));
  struct Case {
    // The values of the three locale variables; nullptr stands for one that isn't set.
    const char *lcAll, *lcCtype, *lang;
    bool utf8;
  };
  // The first value that is set and not empty decides, in the order LC_ALL, LC_CTYPE, LANG. So
  // "POSIX" in LC_CTYPE wins over a UTF-8 LANG, and with none set the answer is no.
  const Case cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", true},  {nullptr, nullptr, "C.utf8", true},
      {"C", nullptr, "en_US.UTF-8", false},  // LC_ALL wins
      {"", "de_DE.UTF-8", "C", true},        // an empty value counts as unset
      {nullptr, "POSIX", "en_US.UTF-8", false}, {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    // The message below puts "-" in place of a null pointer, which must not be streamed as a
    // string.
    EXPECT_EQ(LocaleNamesUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace qd
