// What the screen model reports its changes to: a terminal renderer on Unix,
// a byte stream for a redirected output, a recorder in tests.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "console/cells.h"

namespace qd {

class Display {
 public:
  virtual ~Display() = default;
  // The cell at (row, column) was written.
  virtual void PutCell(int row, int column, Cell cell) = 0;
  // The cells from (row, column) on along the row were written, at once.
  virtual void PutCells(int row, int column, std::span<const Cell> cells) {
    for (const Cell cell : cells) PutCell(row, column++, cell);
  }
  // Rows 1-24 moved up one row; row 24 is now blank in `attr`.
  virtual void ScrollUp(uint8_t attr) = 0;
  // Every row, 25 included, is now blank in `attr` (the legend, if on, follows as cells).
  virtual void Clear(uint8_t attr) = 0;
  // Where the cursor stands (column 1-80) and how it shows.
  virtual void SetCursor(int row, int column, CursorShape shape) = 0;
  virtual void Bell() = 0;
  // Characters and line ends (CR LF) as printed, for a transcript of the output.
  virtual void Transcript(std::string_view bytes) { (void)bytes; }
  // Sends what has been collected; called before the program waits.
  virtual void Flush() = 0;
  // Hands what has been collected on towards the screen without waiting for
  // it to be shown, while the program waits for something else (the disk).
  virtual void SendPending() {}
  // True when output goes to a file or pipe rather than a terminal.
  virtual bool Redirected() const { return false; }
  // After an outside command ran: the terminal's cursor position, if it can be read.
  virtual std::optional<std::pair<int, int>> CursorAfterCommand() { return std::nullopt; }
};

}  // namespace qd
