// The screen model shown on a VT/ANSI terminal, in its main screen (what the
// program leaves stays visible after it ends).
//
// A shadow of what the terminal shows decides which cells are sent: a redraw
// that changes nothing costs nothing. Output is collected in one buffer and
// written in one go at Flush, and at least every 30 ms while the program runs
// without waiting (once output comes fast, the time is looked at every 32nd
// cell). Rows 1-24 scroll inside a scroll region, so row 25 never moves.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "console/cells.h"
#include "console/display.h"
#include "terminal/terminal_traits.h"

namespace qd {

// The SGR parameters (without CSI and "m") that show a PC attribute.
std::string SgrForAttribute(uint8_t attr, bool trueColor);

class TerminalDisplay : public Display {
 public:
  // Receives the collected bytes; false when they could not be written.
  using Sink = std::function<bool(std::string_view)>;
  // The monotonic time, injectable so that tests decide when 30 ms have passed;
  // without one, CoarseNow (read directly: it is read at every cell sent).
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  // Reads the terminal's cursor position (row, column), when it can.
  using CursorQuery = std::function<std::optional<std::pair<int, int>>()>;
  // Receives EndRow() and the terminal's rows each time either changes.
  using EndRowListener = std::function<void(int row, int rows)>;
  // Waits until every byte the sink took has reached the terminal (a sink
  // that keeps bytes back); false when the terminal failed.
  using Drain = std::function<bool()>;

  TerminalDisplay(TerminalTraits traits, Sink sink, Now now = {});

  // The monotonic time to a few milliseconds, cheap enough to read per cell.
  static std::chrono::steady_clock::time_point CoarseNow();

  // Takes the terminal as found: contents unknown, scroll region 1-24, cursor hidden.
  void Start();
  // Gives the terminal to an outside command: whole-screen scrolling, plain
  // colours, the cursor shown in the terminal's default shape; written at once.
  void Suspend();
  // Takes the terminal back after an outside command: contents unknown again,
  // scroll region 1-24, cursor hidden; written at once, nothing repainted.
  void Resume();
  // Leaves the terminal for the shell: as Suspend, plus a line feed when the
  // shell's prompt would otherwise overwrite the last row.
  void Finish();
  // Draws the whole screen again from the shadow alone, after something else
  // wrote on the terminal (a shell while the program was stopped, a
  // terminal's reflow on a resize): a full clear, the scroll region, every
  // known cell (unknown cells stay blank), the cursor as last set; written at once.
  void Repaint();
  // Takes the terminal's new size: at least 80x24 draws again in as many rows
  // as fit (up to 25) and repaints; smaller draws nothing until it has grown
  // again, while the shadow goes on recording what the screen should show.
  // Without `repaint` (an outside command's output is on screen) only the size is taken.
  void Resize(int rows, int columns, bool repaint = true);
  // False while the terminal is too small to draw on.
  bool Drawing() const { return drawing_; }
  // Sets how the cursor position is read after an outside command.
  void SetCursorQuery(CursorQuery query) { cursorQuery_ = std::move(query); }

  // Sends the cell if the terminal does not show it already (row 25 of 24 rows never).
  void PutCell(int row, int column, Cell cell) override;
  // As PutCell for each, with the output's size and age looked at once for the run.
  void PutCells(int row, int column, std::span<const Cell> cells) override;
  // Scrolls rows 1-24 with the terminal's own scrolling, the shadow with them.
  void ScrollUp(uint8_t attr) override;
  // Clears the whole terminal in the background of `attr`.
  void Clear(uint8_t attr) override;
  // Notes where the cursor goes and how it shows at the next Flush.
  void SetCursor(int row, int column, CursorShape shape) override;
  void Bell() override;
  // Places the cursor and writes everything collected in one go; the
  // terminal has it all on return (the drain waits for it).
  void Flush() override;
  // Hands what is collected to the sink now, not waiting for the terminal to
  // take it, and has the output write what the terminal takes (the pump):
  // the screen goes on being drawn while the program works on.
  void SendPending() override;
  // Sets what writes on what the sink keeps back, as far as the terminal
  // takes it now, without waiting.
  void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }
  // Sets what waits for a sink that keeps bytes back, wherever the terminal
  // must have everything: before a wait (Flush), a command, the end, a repaint.
  void SetDrain(Drain drain) { drain_ = std::move(drain); }
  // Reads the terminal's cursor through the cursor query, when there is one.
  std::optional<std::pair<int, int>> CursorAfterCommand() override;

  // The bytes that Finish would send from a signal handler, fixed at start:
  // whole-screen scrolling, plain colours, the cursor shown in its default
  // shape; where the cursor goes then is EndRow's.
  std::string EmergencyResetSequence() const;
  // The terminal row, at column 1, where a way out that cannot ask the model
  // (a signal) leaves the cursor for the shell: the row below the last one
  // that shows anything the program wrote. One past the last row (the whole
  // screen then scrolls up a row) when that is the last row, or when what
  // the terminal shows is not known (after Start, Resume and while too small).
  int EndRow() const;
  // Sets who learns of EndRow's changes; it is told the present value at once.
  void SetEndRowListener(EndRowListener listener);
  // What the terminal is known to show at (row, column); nothing when unknown.
  std::optional<Cell> ShownCell(int row, int column) const { return shadow_[row - 1][column - 1]; }

 private:
  // Marks every cell, the colours, the cursor's place and shape as unknown.
  void ForgetContents();
  // Moves the terminal's cursor to (row, column) unless it stands there already.
  void MoveTo(int row, int column) {
    if (row != terminalRow_ || column != terminalColumn_) SendMove(row, column);
  }
  void SendMove(int row, int column);
  // Makes the terminal write in `attr` from here on.
  void UseAttribute(uint8_t attr) {
    attr = ShownAttribute(attr);
    if (sgr_ != attr) SendAttribute(attr);
  }
  // What the terminal is given of `attr`: without colours every attribute is
  // the terminal's own but for the blink bit.
  uint8_t ShownAttribute(uint8_t attr) const { return traits_.colors ? attr : attr & 0x80; }
  void SendAttribute(uint8_t attr);
  // Shows the cursor where and as SetCursor asked, or hides it.
  void PlaceCursor();
  // Writes the collected bytes in one go (drops them while not drawing);
  // `whole`: and waits until the terminal has them all.
  void SendOut(bool whole = true);
  // Writes the collected bytes even while not drawing: the terminal's modes.
  void SendModes(bool whole = true);
  // Collects `cell` for (row, column) unless the terminal shows it already.
  void CollectCell(int row, int column, Cell cell);
  // Sends `cell` at (row, column), the terminal's row, and notes it in the shadow.
  void SendCell(int row, int column, Cell cell);
  // Notes where the terminal's cursor went after a cell was written at `column`.
  void CursorPassed(int column) {
    // After column 80 the cursor waits to wrap (or stands beyond our screen): unknown.
    terminalColumn_ = column < kColumns ? column + 1 : 0;
    if (terminalColumn_ == 0) terminalRow_ = 0;
  }
  // Writes the collected bytes once they have waited 30 ms.
  void NoteOutput();
  // True when `cell` shows something on the terminal: a glyph, or a background colour.
  bool Shows(Cell cell) const;
  // Tells the listener EndRow() when it changed.
  void NoteEndRow();
  // Sets the scroll region to rows 1-24 (`textArea`) or the whole terminal.
  void SetScrollRegion(bool textArea);
  // Shows the cursor in the terminal's own shape, as a program leaves it.
  std::string CursorGivenBackSequence() const;
  // True when a shell prompt printed at the cursor would overwrite text.
  bool PromptWouldOverwrite() const;
  // The terminal row that shows screen row `row` (row 25 shows on row 24 of 24).
  int ShownRow(int row) const { return row > traits_.rows ? traits_.rows : row; }

  TerminalTraits traits_;
  Sink sink_;
  Drain drain_;
  std::function<void()> pump_;
  Now now_;
  CursorQuery cursorQuery_;
  std::string out_;
  std::chrono::steady_clock::time_point pendingSince_{};
  int cellsSinceClock_ = 0;  // cells noted since the clock was last read

  // What the terminal shows, by [row - 1][column - 1]; nothing where unknown.
  std::array<std::array<std::optional<Cell>, kColumns>, kRows> shadow_{};
  bool contentsUnknown_ = true;  // the terminal may show what others wrote (shadow or not)
  EndRowListener endRowListener_;
  int toldEndRow_ = -1, toldRows_ = -1;
  bool endRowStale_ = true;     // the shadow changed since EndRow was last told
  std::optional<uint8_t> sgr_;  // the attribute the terminal writes with
  int terminalRow_ = 0;         // where the terminal's cursor stands; 0 unknown
  int terminalColumn_ = 0;
  std::optional<CursorShape> terminalShape_;  // nothing when unknown

  // Where the program wants the cursor, from the last SetCursor.
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  CursorShape cursorShape_ = CursorShape::Hidden;

  bool drawing_ = true;  // false while the terminal is smaller than 80x24
};

}  // namespace qd
