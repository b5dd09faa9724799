/*
 * Compares the emulated screen with rows of expected text and colours and reports what differs as
 * GoogleTest failures. Both row checks run through CheckRows, which first sorts the expectations
 * by row number, then compares the trimmed text of each row and asks ColorDifferences for cells
 * with wrong attributes. Mistakes in the expectation, text differences and colour runs are
 * collected before anything is reported, so one check gives at most one failure, placed at the
 * caller's source location. The console is only read.
 */
#include "support/screen_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <sstream>

namespace qd::test {

namespace {

// `text` without its trailing blanks.
std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The attribute SetColor makes of `foreground` and `background`.
uint8_t AttributeOf(int foreground, int background) {
  // Blink goes to bit 7, the background to bits 4-6 and the foreground to bits 0-3. Foreground 30
  // on background 0 gives 0x80 | 0 | 14 = 0x8E; a background of 9 is stored as 1.
  return static_cast<uint8_t>((foreground >= 16 ? 0x80 : 0) | ((background % 8) << 4) |
                              (foreground % 16));
}

// The bits of an attribute that a check compares.
constexpr uint8_t kForegroundBits = 0x8F;  // blink and foreground
// The two masks share no bit and together fill the byte, so a cell can be checked for either part
// or for both.
constexpr uint8_t kBackgroundBits = 0x70;

// An attribute in the words of SetColor ("fg 14 bg 1", " blink" when set), the
// parts outside `mask` as "any".
std::string DescribeAttribute(uint8_t attr, uint8_t mask = 0xFF) {
  std::string text = "fg ";
  text += (mask & kForegroundBits) ? std::to_string(attr & 0x0F) : "any";
  text += " bg ";
  // The & 7 drops the blink bit, which the shift has moved to bit 3.
  text += (mask & kBackgroundBits) ? std::to_string((attr >> 4) & 7) : "any";
  if ((mask & kForegroundBits) && (attr & 0x80)) text += " blink";
  return text;
}

// The value of a hex digit of a colour map, or nothing for another character.
std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// `text` padded with blanks to `width` characters.
std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// One run of neighbouring cells whose colours differ in the same way.
struct ColorRun {
  // Row and columns count from 1, and `last` is included in the run. `expected` is already reduced
  // to the bits in `mask`, while `actual` is the cell's whole attribute.
  int row;
  int first;
  int last;
  uint8_t expected;
  uint8_t mask;
  uint8_t actual;
};

// The colour runs of one row that differ from `expected`; test mistakes go to `problems`.
std::vector<ColorRun> ColorDifferences(const Console& console, const ExpectedRow& expected,
                                       std::string& problems) {
  const std::string where = "row " + std::to_string(expected.row) + ": ";
  std::vector<ColorRun> runs;
  // The longest of the three strings decides how far to look, so a map may check cells beyond the
  // end of the text.
  std::size_t cells =
      std::max({expected.text.size(), expected.colors.size(), expected.backgrounds.size()});
  // A string longer than a row must not lead to a CellAt call past the last column.
  cells = std::min<std::size_t>(cells, kColumns);
  for (std::size_t i = 0; i < cells; ++i) {
    // Cells beyond the text get no colour from the row itself; there only a map can ask for one.
    int foreground = i < expected.text.size() ? expected.foreground : kAnyColor;
    if (i < expected.colors.size()) {
      char mark = expected.colors[i];
      auto digit = HexDigit(mark);
      if (mark != '.' && !digit) {
        // The loop goes on after a bad character and treats the cell's foreground as any colour,
        // so one run lists all such mistakes of the row.
        problems += where + "colour map character '" + std::string(1, mark) +
                    "' is neither a hex digit nor '.'\n";
      }
      foreground = digit ? *digit : kAnyColor;
    }
    // The row's background goes with every cell whose foreground is checked.
    int background = foreground == kAnyColor ? kAnyColor : expected.background;
    // The map comes after the row's rule and can therefore check the background of a cell whose
    // foreground is '.'.
    if (i < expected.backgrounds.size()) {
      char mark = expected.backgrounds[i];
      auto digit = HexDigit(mark);
      if (mark != '.' && (!digit || *digit > 7)) {
        problems += where + "background map character '" + std::string(1, mark) +
                    "' is neither a digit 0-7 nor '.'\n";
      }
      background = digit && *digit <= 7 ? *digit : kAnyColor;
    }
    if (foreground == kAnyColor && background == kAnyColor) continue;
    uint8_t mask = (foreground == kAnyColor ? 0 : kForegroundBits) |
                   (background == kAnyColor ? 0 : kBackgroundBits);
    // Unchecked parts are zero in `want`, just as they are in `have & mask`. Foreground 12 on 1
    // gives 0x1C; background 1 alone gives 0x10 under mask 0x70.
    uint8_t want = AttributeOf(foreground == kAnyColor ? 0 : foreground,
                               background == kAnyColor ? 0 : background) &
                   mask;
    int column = static_cast<int>(i) + 1;
    uint8_t have = console.CellAt(expected.row, column).attr;
    if ((have & mask) == want) continue;
    // A cell joins the run only if it is the next column and agrees in all three bytes. `have` is
    // compared unmasked because the message prints the whole actual attribute, which must hold for
    // each cell of the run.
    if (!runs.empty() && runs.back().last == column - 1 && runs.back().expected == want &&
        runs.back().mask == mask && runs.back().actual == have) {
      runs.back().last = column;
    } else {
      runs.push_back({expected.row, column, column, want, mask, have});
    }
  }
  return runs;
}

// Compares `rows` with the screen; `wholeScreen` makes unnamed rows expected blank.
void CheckRows(const Console& console, const std::vector<ExpectedRow>& rows, bool wholeScreen,
               std::source_location where) {
  std::string problems;
  // Slot r - 1 points to the entry for row r inside the caller's `rows`. A rejected entry leaves
  // its slot as it was, so of two entries for one row the first is used.
  std::array<const ExpectedRow*, kRows> named{};
  for (const auto& row : rows) {
    // The range test has to come first, since the next branch uses the row number as an index.
    if (row.row < 1 || row.row > kRows) {
      problems += "expected row " + std::to_string(row.row) + " is not a screen row\n";
    } else if (named[row.row - 1] != nullptr) {
      problems += "row " + std::to_string(row.row) + " is named twice\n";
    } else if (row.foreground != kAnyColor && (row.foreground < 0 || row.foreground > 31)) {
      problems += "row " + std::to_string(row.row) + ": foreground out of 0-31\n";
    } else if (row.background < 0 || row.background > 15) {
      problems += "row " + std::to_string(row.row) + ": background out of 0-15\n";
    } else {
      named[row.row - 1] = &row;
    }
  }

  const std::vector<std::string> actual = ScreenText(console);
  struct Line {
    int row;
    std::string expected;
    std::string actual;
    bool differs;
  };
  std::vector<Line> lines;
  std::vector<ColorRun> colorRuns;
  bool textDiffers = false;
  for (int r = 1; r <= kRows; ++r) {
    const ExpectedRow* expected = named[r - 1];
    if (expected == nullptr && !wholeScreen) continue;
    // Both sides lose their trailing blanks, so "TITLE   " matches a row showing "TITLE". An
    // unnamed row of a whole-screen check expects an empty text.
    std::string want = expected ? TrimRight(expected->text) : "";
    const std::string& have = actual[r - 1];
    bool differs = want != have;
    textDiffers = textDiffers || differs;
    if (expected) {
      // Colours are compared even when the text differs, so both show up in the same failure.
      auto runs = ColorDifferences(console, *expected, problems);
      colorRuns.insert(colorRuns.end(), runs.begin(), runs.end());
    }
    // Unnamed rows that are blank, as they should be, stay out of the listing to keep it short.
    if (expected || differs || !have.empty()) {
      lines.push_back({r, Printable(want), Printable(have), differs});
    }
  }
  if (!textDiffers && colorRuns.empty() && problems.empty()) return;

  std::ostringstream message;
  if (!problems.empty()) message << "Mistakes in the expectation:\n" << problems;
  if (textDiffers || !colorRuns.empty()) {
    // Escapes make a text longer than its cells, since one code such as \xB4 takes four
    // characters; the column widens so that the separators stay aligned.
    std::size_t width = kColumns;
    for (const auto& line : lines) width = std::max(width, line.expected.size());
    message << (wholeScreen ? "Screen" : "Rows") << " (! marks rows whose text differs):\n"
            << "    row | " << Pad("expected", width) << " | actual\n";
    for (const auto& line : lines) {
      char number[8];
      std::snprintf(number, sizeof number, "%2d", line.row);
      message << (line.differs ? "  ! " : "    ") << number << "  | " << Pad(line.expected, width)
              << " | " << line.actual << "\n";
    }
  }
  if (!colorRuns.empty()) {
    message << "Colours that differ:\n";
    for (const auto& run : colorRuns) {
      std::string cells;
      for (int c = run.first; c <= run.last; ++c) cells += char(console.CellAt(run.row, c).code);
      message << "  row " << run.row << ", column" << (run.first == run.last ? " " : "s ")
              << run.first;
      if (run.last != run.first) message << "-" << run.last;
      message << " \"" << Printable(cells) << "\": expected "
              << DescribeAttribute(run.expected, run.mask) << ", actual "
              << DescribeAttribute(run.actual) << "\n";
    }
  }
  // The failure is not fatal, so the calling test carries on after it.
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message.str();
}

}  // namespace

ExpectedRow ColorMap(int row, std::string text, std::string colors, int background) {
  // With kAnyColor as the row's foreground, cells after the end of `colors` go unchecked.
  ExpectedRow expected(row, std::move(text), kAnyColor, background);
  expected.colors = std::move(colors);
  return expected;
}

ExpectedRow ColorMap(int row, std::string text, std::string colors, std::string backgrounds) {
  // The row's background stays 0 here, so a cell with a foreground digit but no character in
  // `backgrounds` is still expected on background 0.
  ExpectedRow expected(row, std::move(text));
  expected.colors = std::move(colors);
  expected.backgrounds = std::move(backgrounds);
  return expected;
}

std::vector<std::string> ScreenText(const Console& console) {
  std::vector<std::string> rows;
  rows.reserve(kRows);
  for (int r = 1; r <= kRows; ++r) rows.push_back(TrimRight(console.RowText(r)));
  return rows;
}

std::string Printable(std::string_view text) {
  std::string shown;
  for (char c : text) {
    // Where char is signed, code 0xB4 would be negative and would print as \xFFFFFFB4 without this
    // cast.
    auto code = static_cast<unsigned char>(c);
    if (c == '\\') {
      shown += "\\\\";
    } else if (code >= 32 && code < 127) {
      shown += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", code);
      shown += escape;
    }
  }
  return shown;
}

std::string ScreenDump(const Console& console) {
  std::ostringstream dump;
  const auto rows = ScreenText(console);
  // Console rows count from 1, the vector from 0.
  for (int r = 1; r <= kRows; ++r) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d", r);
    dump << number << " |" << Printable(rows[r - 1]) << "\n";
  }
  dump << "cursor " << console.CursorRow() << "," << console.CursorColumn() << "\n";
  return dump.str();
}

void ExpectScreen(const Console& console, const std::vector<ExpectedRow>& rows,
                  std::source_location where) {
  CheckRows(console, rows, true, where);
}

void ExpectRows(const Console& console, const std::vector<ExpectedRow>& rows,
                std::source_location where) {
  CheckRows(console, rows, false, where);
}

void ExpectCursor(const Console& console, int row, int column, std::source_location where) {
  // Column 81 can be expected as well, because the values are compared as they are, without a
  // range check.
  if (console.CursorRow() == row && console.CursorColumn() == column) return;
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
      << "Cursor at row " << console.CursorRow() << ", column " << console.CursorColumn()
      << "; expected row " << row << ", column " << column << "\n"
      << ScreenDump(console);
}

}  // namespace qd::test
