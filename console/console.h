// The console: an 80x25 PC colour text screen model with its cursor, colours,
// key legend and fault route, and the narrow interfaces through which it
// meets its surroundings (display, keyboard, clock, command runner).
//
// The model does not know how it is shown: a Display implementation receives
// every change (a terminal renderer on Unix, a recorder in tests).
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
#include <vector>

#include "core/faults.h"

namespace qd {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kTextRows = 24;  // rows 1-24 scroll; row 25 never does
inline constexpr int kPendingWrap = kColumns + 1;
// The exit status of a program that a fault ended.
inline constexpr int kFailureStatus = 1;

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

// A local calendar date and time of day.
struct DateTime {
  int year = 2000;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;   // 0-23
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  int weekday = 6;  // 0 Sunday ... 6 Saturday (1 January 2000 was a Saturday)
};

// The text of a key that gives no character: code 0 followed by its scan code.
inline std::string ScanKey(uint8_t scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

// What the keyboard reports for a typed character that has no code page 437
// code: refused with the bell wherever a key is typed (PollKey, line entry).
inline const std::string kUnmappableKey = ScanKey(0xFF);

class Console;

// Receives what changed on the screen model.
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
  // True when output goes to a file or pipe rather than a terminal.
  virtual bool Redirected() const { return false; }
  // After an outside command ran: the terminal's cursor position, if it can be read.
  virtual std::optional<std::pair<int, int>> CursorAfterCommand() { return std::nullopt; }
};

// Key texts waiting to be read.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next waiting key text, or "" when none is waiting; never waits.
  // Sets `ended` once the input has ended for good (redirected input at its end).
  virtual std::string Poll(bool& ended) = 0;
  // Waits without using the CPU until input may be ready or `timeout` passed.
  virtual bool Wait(std::chrono::milliseconds timeout) = 0;
  // Drops every key typed ahead.
  virtual void Discard() = 0;
  // True when input comes from a file or pipe rather than a terminal.
  virtual bool Redirected() const { return false; }
};

// The date and time of day, as the user has corrected them.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
  // Makes `wanted` the current date and time from now on (the DATE and TIME commands).
  virtual void Set(const DateTime& wanted) = 0;
  // Takes up a correction that another program may have made meanwhile.
  virtual void Reload() {}
  // Pauses for `duration` without using the CPU.
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// Runs command texts through the command interpreter.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs `command` and returns when it has ended. Raises fault 5 (or 7 for want
  // of memory) when the interpreter cannot be started; what the command itself
  // does is never a fault.
  virtual void Run(Console& console, const std::string& command) = 0;
};

class Console {
 public:
  Console(Display& display, Keyboard& keyboard, Clock& clock, CommandRunner& commands);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- Start and end --------------------------------------------------------

  // Where the display's cursor stands at program start (row 25 scrolls once).
  void SetStartCursor(int row, int column);
  // Runs `program` under the fault route and returns its exit status: a fault
  // goes to the stored handler (or the fatal path), EndProgram and
  // AbortProgram end the run. The status is kFailureStatus when a fault ended
  // the program (Failure() tells which), also one that came while the program
  // was ending or when the last output was sent; otherwise 0.
  int Run(const std::function<void()>& program);
  // The first fault that ended the run, for the line left on standard error.
  const std::optional<Fault>& Failure() const { return failure_; }
  // Registers what EndProgram and AbortProgram close (the open dates file).
  void AtEnd(std::function<void()> closeFiles);

  // --- The operations the programs are written against ----------------------

  void ClearScreen();
  void SetColor(int foreground, int background = 0);
  void Locate(int row, int column);
  void PrintText(std::string_view text);
  // Prints `text` `count` times, exactly as that many PrintText calls would.
  void PrintTextRepeated(std::string_view text, int count);
  void PrintLine(std::string_view text);
  void PrintNumber(float value);
  std::string PollKey();
  void Beep();
  std::string SystemDateText();
  std::string SystemTimeText();
  void RunCommand(std::string_view command);
  void KeyLegendOff();
  [[noreturn]] void EndProgram();
  void ErrorTrap(std::function<void()> handler);
  [[noreturn]] void AbortProgram();

  // --- Waiting without using the CPU ----------------------------------------

  // Sends pending output, then waits until a key may be waiting or `timeout`
  // has passed. True if input is ready. Consumes nothing.
  bool AwaitKey(std::chrono::milliseconds timeout);
  // PollKey until it gives a key, waiting on the keyboard in between.
  std::string NextKey();
  // As PollKey, but reports kUnmappableKey instead of ringing for it (for line entry).
  std::string PollEntryKey();
  // A timed pause (the programs' counting pauses); sends pending output first.
  void Pause(std::chrono::milliseconds duration);

  // --- Lower level: line entry, the fatal path, the platform -----------------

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
  void Flush();

  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  uint8_t Attribute() const { return attr_; }
  bool KeyLegendShown() const { return legend_; }
  CursorShape Shape() const { return shape_; }
  bool InHandler() const { return inHandler_; }
  int LastFault() const { return lastFault_; }
  const ScreenCells& Screen() const { return cells_; }
  Cell CellAt(int row, int column) const { return cells_[row - 1][column - 1]; }
  // The codes of a row as text (80 bytes).
  std::string RowText(int row) const;

  Display& display() { return display_; }
  Keyboard& keyboard() { return keyboard_; }
  Clock& clock() { return clock_; }

 private:
  // Writes `code` in the current colours at (row, column) of the model and the display.
  void PutCell(int row, int column, uint8_t code) {
    if (startOnRow25_) FirstScreenOperation();
    const Cell cell{code, attr_};
    cells_[row - 1][column - 1] = cell;
    display_.PutCell(row, column, cell);
  }
  void ScrollTextArea();
  // Column 1 of the next row, scrolling rows 1-24 from row 24 or 25.
  void NextRow();
  void DrawLegend();
  void BlankRow25();
  void PrintItem(std::string_view item, bool lineEnd);
  [[noreturn]] void FatalPath(const Fault& fault);
  // Keeps `fault` as the run's failure unless an earlier one is kept already.
  void NoteFailure(const Fault& fault);
  void CloseFiles();
  void FirstScreenOperation();

  Display& display_;
  Keyboard& keyboard_;
  Clock& clock_;
  CommandRunner& commands_;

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
  // The last date SystemDateText formatted (year, month, day) and its text.
  std::array<int, 3> textDate_{};
  std::string dateText_;

  std::function<void()> handler_;
  bool inHandler_ = false;
  bool trapping_ = true;
  int lastFault_ = 0;
  std::optional<Fault> failure_;
  std::vector<std::function<void()>> closers_;
};

}  // namespace qd
