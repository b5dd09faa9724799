/*
 * Keeps the cells, cursor and colours of a text screen and passes changed cells to the display as
 * they are made. Printed items normally go through PrintItem, which decides whether a new row is
 * needed, then on to ShowChar for glyphs or WriteChar for codes that act. A character in the last
 * column leaves the cursor one past it, and the row ends only when more is printed. The cursor
 * itself reaches the display in Flush, so call that after printing or moving it.
 */
#include "console/screen_model.h"

#include <algorithm>
#include <span>

#include "core/conversions.h"
#include "core/faults.h"

namespace qd {

namespace {

// The codes that act instead of showing their glyph when printed.
constexpr bool IsActingCode(uint8_t code) {
  return code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
}

}  // namespace

ScreenModel::ScreenModel(Display& display) : display_(display) {}

// A start on row 25 is held as row 24 plus a flag; the scroll it owes waits for the first cell
// written or line end.
void ScreenModel::SetStartCursor(int row, int column) {
  row = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
  startOnRow25_ = row == kRows;
  row_ = startOnRow25_ ? kTextRows : row;
}

// ---------------------------------------------------------------------------
// Screen operations

void ScreenModel::ClearScreen() {
  // Dropped first, or the legend drawn below through PutCell would scroll the freshly cleared
  // screen.
  startOnRow25_ = false;
  for (auto& row : cells_) row.fill(Cell{' ', attr_});
  display_.Clear(attr_);
  if (legend_) DrawLegend();
  row_ = 1;
  column_ = 1;
}

void ScreenModel::SetColor(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    RaiseFault(kIllegalFunctionCall, "SetColor");
  }
  foreground_ = foreground;
  background_ = background;
  // Foregrounds 16-31 set the blink bit and backgrounds wrap at 8: 20 on 1 gives 128 + 16 + 4 =
  // 148.
  attr_ =
      static_cast<uint8_t>((foreground >= 16 ? 128 : 0) + (background % 8) * 16 + foreground % 16);
}

void ScreenModel::Locate(int row, int column) {
  const int lastRow = legend_ ? kTextRows : kRows;
  if (row < 1 || row > lastRow || column < 1 || column > kColumns) {
    RaiseFault(kIllegalFunctionCall, "Locate");
  }
  row_ = row;
  column_ = column;
}

void ScreenModel::PrintText(std::string_view text) {
  // One character that shows by its glyph, with room left on the row (the
  // clean-up prints its dots so, by the hundred thousand): no room check needed.
  if (text.size() == 1 && column_ <= kColumns && !IsActingCode(static_cast<uint8_t>(text[0])) &&
      !Transcribing()) {
    ShowChar(static_cast<uint8_t>(text[0]));
    return;
  }
  PrintItem(text, false);
}

void ScreenModel::PrintTextRepeated(std::string_view text, int count) {
  const auto code = text.size() == 1 ? static_cast<uint8_t>(text[0]) : uint8_t{0};
  if (text.size() != 1 || IsActingCode(code) || Transcribing()) {
    for (; count > 0; --count) PrintText(text);
    return;
  }
  // One character that shows by its glyph (the clean-up's dots): the room
  // left on the row is filled at once and reaches the display as one run.
  while (count > 0) {
    if (column_ > kColumns) {
      PrintText(text);  // the pending wrap: the room check ends the row first
      --count;
      continue;
    }
    // The run bypasses PutCell, so the scroll owed by a start on row 25 must be made here.
    if (startOnRow25_) FirstScreenOperation();
    // From column 71 a count of 30 fills 10 cells and leaves column 81; the next pass wraps and
    // prints one, leaving 19.
    const int run = std::min(count, kColumns + 1 - column_);
    Cell* const first = &cells_[row_ - 1][column_ - 1];
    std::fill(first, first + run, Cell{code, attr_});
    display_.PutCells(row_, column_, std::span<const Cell>(first, static_cast<std::size_t>(run)));
    column_ += run;
    count -= run;
  }
}

void ScreenModel::PrintLine(std::string_view text) {
  PrintItem(text, true);
}

void ScreenModel::PrintNumber(float value) {
  PrintItem(NumberText(value), false);
}

void ScreenModel::PrintItem(std::string_view item, bool lineEnd) {
  const bool transcribing = Transcribing();
  const int column = transcribing ? transcriptColumn_ : column_;
  const int room = std::max(0, kColumns + 1 - column);
  // An item that does not fit moves whole to a new row: at column 75 there is room for 6, so 7
  // characters move. At column 1 a longer one just wraps.
  if (static_cast<int>(item.size()) > room && column != 1) LineEnd();
  if (transcribing) {
    for (char c : item) WriteChar(static_cast<uint8_t>(c));
  } else {
    // Without a transcript to feed, characters that do not act are shown at
    // once: printing runs per character, and the clean-up prints many.
    for (char c : item) {
      const auto code = static_cast<uint8_t>(c);
      if (IsActingCode(code)) {
        WriteChar(code);
      } else {
        ShowChar(code);
      }
    }
  }
  if (lineEnd) LineEnd();
}

void ScreenModel::WriteChar(uint8_t code) {
  switch (code) {
    case 7:
      Beep();
      return;
    case 9:
      // Shows at least one space, then stops at columns 9, 17 and so on: from column 3 it shows
      // six.
      do {
        ShowChar(' ');
        Transcript(" ");
      } while (column_ != kPendingWrap && (column_ - 1) % 8 != 0);
      return;
    case 10:
    case 13:
      LineEnd();
      return;
    case 11:
      row_ = 1;
      column_ = 1;
      return;
    case 12:
      ClearScreen();
      return;
    case 28:  // cursor right
      if (column_ >= kColumns) {
        if (row_ < kTextRows) {
          ++row_;
          column_ = 1;
        }
      } else {
        ++column_;
      }
      return;
    case 29:  // cursor left
      if (column_ > 1) {
        // From the pending wrap this goes to column 79, as if the cursor stood on 80.
        column_ = std::min(column_, kColumns) - 1;
      } else if (row_ != 1 && row_ != kRows) {
        --row_;
        column_ = kColumns;
      }
      return;
    case 30:  // cursor up
      if (row_ != 1 && row_ != kRows) --row_;
      return;
    case 31:  // cursor down
      if (row_ < kTextRows) ++row_;
      return;
    default:
      ShowChar(code);
      Transcript(std::string_view(reinterpret_cast<const char*>(&code), 1));
  }
}

void ScreenModel::LineEnd() {
  Transcript("\r\n");
  // NextRow does not pass through PutCell, so the owed scroll is made here; a start on row 25 then
  // scrolls twice.
  FirstScreenOperation();
  NextRow();
}

void ScreenModel::NextRow() {
  column_ = 1;
  if (row_ < kTextRows) {
    ++row_;
  } else {
    ScrollTextArea();
    row_ = kTextRows;
  }
}

void ScreenModel::FirstScreenOperation() {
  if (!startOnRow25_) return;
  startOnRow25_ = false;
  ScrollTextArea();
}

void ScreenModel::ScrollTextArea() {
  // Row 25 stays out of the copy, so a shown legend keeps its cells while the text scrolls.
  for (int row = 1; row < kTextRows; ++row) cells_[row - 1] = cells_[row];
  cells_[kTextRows - 1].fill(Cell{' ', attr_});
  display_.ScrollUp(attr_);
}

void ScreenModel::KeyLegendOff() {
  // With the legend already off, row 25 may hold printed text, which must not be blanked.
  if (!legend_) return;
  legend_ = false;
  BlankRow25();
}

void ScreenModel::ToggleKeyLegend() {
  legend_ = !legend_;
  if (legend_) {
    DrawLegend();
  } else {
    BlankRow25();
  }
}

void ScreenModel::DrawLegend() {
  // Ten fields of eight columns: the key's number, then its (empty) label.
  for (int key = 1; key <= 10; ++key) {
    std::string field = std::to_string(key);
    field.resize(8, ' ');
    for (int i = 0; i < 8; ++i) {
      PutCell(kRows, (key - 1) * 8 + i + 1, static_cast<uint8_t>(field[i]));
    }
  }
}

void ScreenModel::BlankRow25() {
  for (int column = 1; column <= kColumns; ++column) PutCell(kRows, column, ' ');
}

void ScreenModel::MoveCursor(int row, int column) {
  row_ = std::clamp(row, 1, kRows);
  // Column 81 is accepted and means a pending wrap: the next glyph goes to the next row.
  column_ = std::clamp(column, 1, kPendingWrap);
}

void ScreenModel::Transcript(std::string_view bytes) {
  if (!Transcribing()) return;
  display_.Transcript(bytes);
  for (char c : bytes) {
    if (c == '\n') {
      transcriptColumn_ = 1;
    } else if (c != '\r') {
      ++transcriptColumn_;
    }
  }
}

void ScreenModel::SetCursorShape(CursorShape shape) {
  shape_ = shape;
}

void ScreenModel::Flush() {
  // A pending wrap has no column of its own on the display, so the cursor is shown on 80.
  display_.SetCursor(row_, std::min(column_, kColumns), shape_);
  display_.Flush();
}

std::string ScreenModel::RowText(int row) const {
  std::string text;
  for (const Cell& cell : cells_[row - 1]) text += static_cast<char>(cell.code);
  return text;
}

void ScreenModel::Beep() {
  display_.Bell();
}

}  // namespace qd
