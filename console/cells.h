// The screen's grid: 80 columns by 25 rows of character cells, each a code
// page 437 code in a PC colour attribute, and the shapes of the cursor.
#pragma once

#include <array>
#include <cstdint>

namespace qd {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kTextRows = 24;  // rows 1-24 scroll; row 25 never does
inline constexpr int kPendingWrap = kColumns + 1;

// One character cell: a code page 437 code and a PC colour attribute
// (bit 7 blink, bits 4-6 background, bits 0-3 foreground).
struct Cell {
  uint8_t code = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

// Cells by [row - 1][column - 1].
using ScreenCells = std::array<std::array<Cell, kColumns>, kRows>;

enum class CursorShape { Hidden, Underline, Block };

}  // namespace qd
