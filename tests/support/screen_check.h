// Screen checks for headless tests: state a screen as rows of text with their
// colours where they matter, and get a readable side-by-side diff on failure.
//
//   ExpectScreen(rig.console, {
//       {1, "*** QUILL-DAYSTONE ***", 15},   // from column 1, bright white on black
//       {5, "Please Wait ...", 14},
//   });                                       // rows not named must be blank
//
//   ExpectRows(rig.console, {
//       ColorMap(3, "1 - Anna", "E.FFFFFF"),   // one foreground hex digit per cell
//   });                                       // only the named rows are checked
//   ExpectCursor(rig.console, 4, 1);
//
// Codes that are not printable ASCII are written in expectations as C escapes
// ("\xB4") and shown in failure output as \xB4.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"

namespace qd::test {

// Stands for "any colour" in an expected row.
inline constexpr int kAnyColor = -1;

// One expected row: its text from column 1 (the rest of the row must be
// blank) and the colours of the cells the text covers.
struct ExpectedRow {
  // `foreground` is the SetColor foreground of every cell of `text` (16-31 also
  // means blinking), kAnyColor leaves colours unchecked; `background` is the
  // SetColor background (8-15 show as 0-7), checked wherever a foreground is.
  ExpectedRow(int rowNumber, std::string rowText, int foregroundColor = kAnyColor,
              int backgroundColor = 0)
      : row(rowNumber),
        text(std::move(rowText)),
        foreground(foregroundColor),
        background(backgroundColor) {}

  int row;
  std::string text;
  int foreground;
  int background;
  // One character per cell from column 1, overriding `foreground` for the cells
  // it covers: a hex digit is that foreground (not blinking), '.' is any colour.
  std::string colors;
  // One character per cell from column 1, overriding `background` for the cells
  // it covers: a digit 0-7 is that background, '.' is any.
  std::string backgrounds;
};

// A row whose cells have several colours: `colors` holds one hex digit (the
// foreground) or '.' (any colour) per cell from column 1.
ExpectedRow ColorMap(int row, std::string text, std::string colors, int background = 0);

// A row whose cells differ in background too: `backgrounds` holds one digit
// 0-7 or '.' per cell from column 1.
ExpectedRow ColorMap(int row, std::string text, std::string colors, std::string backgrounds);

// The 25 rows of the screen as texts of codes, trailing blanks trimmed.
std::vector<std::string> ScreenText(const Console& console);

// `text` with every code outside printable ASCII shown as \xNN (and \ as \\).
std::string Printable(std::string_view text);

// The whole screen, one numbered row a line, for messages and debugging.
std::string ScreenDump(const Console& console);

// Checks the named rows; every other row must be blank.
void ExpectScreen(const Console& console, const std::vector<ExpectedRow>& rows,
                  std::source_location where = std::source_location::current());

// Checks the named rows only.
void ExpectRows(const Console& console, const std::vector<ExpectedRow>& rows,
                std::source_location where = std::source_location::current());

// Checks the console's cursor position (column 81 is the pending wrap).
void ExpectCursor(const Console& console, int row, int column,
                  std::source_location where = std::source_location::current());

}  // namespace qd::test
