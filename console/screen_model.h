// The screen model: an 80x25 PC colour text screen with its cursor, colours,
// key legend and printing rules. It does not know how it is shown: a Display
// receives every change (a terminal renderer on Unix, a recorder in tests).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/cells.h"
#include "console/color.h"
#include "console/display.h"

namespace qd {

class ScreenModel {
 public:
  explicit ScreenModel(Display& display);
  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;
  ~ScreenModel() = default;

  // Where the display's cursor stands at program start (row 25 scrolls once).
  void SetStartCursor(int row, int column);

  // --- The operations the programs are written against ----------------------

  void ClearScreen();
  void SetColor(int foreground, int background = 0);
  void SetColor(Color foreground, Color background = Color::kBlack) {
    SetColor(static_cast<int>(foreground), static_cast<int>(background));
  }
  void Locate(int row, int column);
  void PrintText(std::string_view text);
  // Prints `text` `count` times, exactly as that many PrintText calls would.
  void PrintTextRepeated(std::string_view text, int count);
  void PrintLine(std::string_view text);
  void PrintNumber(float value);
  void Beep();
  void KeyLegendOff();

  // --- Lower level: line entry, the fatal path --------------------------------

  // Writes one character by the printing rules (acting codes act), without room check.
  void WriteChar(uint8_t code);
  // Shows `code` by its glyph at the cursor (after the pending wrap), no transcript.
  // Inline: printing goes through here once per character.
  void ShowChar(uint8_t code) {
    // The pending wrap: the line end that the last column deferred.
    if (column_ >= kPendingWrap) NextRow();
    PutCell(row_, column_, code);
    ++column_;
  }
  // A line end: column 1 of the next row, scrolling rows 1-24 at the bottom.
  void LineEnd();
  // Moves the cursor without range check (row 1-25, column 1-81).
  void MoveCursor(int row, int column);
  // Adds printed bytes to the transcript (redirected output) only.
  void Transcript(std::string_view bytes);
  void SetCursorShape(CursorShape shape);
  void ToggleKeyLegend();
  // Places the display's cursor and sends what the display has collected.
  void Flush();

  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  uint8_t Attribute() const { return attr_; }
  bool KeyLegendShown() const { return legend_; }
  CursorShape Shape() const { return shape_; }
  const ScreenCells& Screen() const { return cells_; }
  Cell CellAt(int row, int column) const { return cells_[row - 1][column - 1]; }
  // The codes of a row as text (80 bytes).
  std::string RowText(int row) const;

  Display& display() { return display_; }

 private:
  // Writes `code` in the current colours at (row, column) of the model and the display.
  void PutCell(int row, int column, uint8_t code) {
    if (startOnRow25_) FirstScreenOperation();
    const Cell cell{code, attr_};
    cells_[row - 1][column - 1] = cell;
    display_.PutCell(row, column, cell);
  }
  // True while the printed text goes to a transcript (a redirected output):
  // its line ends then follow the transcript's columns, not the screen's.
  bool Transcribing() const { return display_.Redirected(); }
  void ScrollTextArea();
  // Column 1 of the next row, scrolling rows 1-24 from row 24 or 25.
  void NextRow();
  void DrawLegend();
  void BlankRow25();
  void PrintItem(std::string_view item, bool lineEnd);
  void FirstScreenOperation();

  Display& display_;
  ScreenCells cells_{};
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  uint8_t attr_ = 7;
  bool legend_ = false;
  CursorShape shape_ = CursorShape::Hidden;
  bool startOnRow25_ = false;
  int transcriptColumn_ = 1;
};

}  // namespace qd
