#include "console/console.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "core/conversions.h"

namespace qd {

namespace {

// Formats two digits with a leading zero.
std::string TwoDigits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value % 100);
  return buffer;
}

// The codes that act instead of showing their glyph when printed.
constexpr bool IsActingCode(uint8_t code) {
  return code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
}

constexpr std::chrono::milliseconds kAbortPause{500};
constexpr std::chrono::seconds kKeyWait{1};

}  // namespace

Console::Console(Display& display, Keyboard& keyboard, Clock& clock, CommandRunner& commands)
    : display_(display), keyboard_(keyboard), clock_(clock), commands_(commands) {}

// ---------------------------------------------------------------------------
// Start and end

void Console::SetStartCursor(int row, int column) {
  row = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
  startOnRow25_ = row == kRows;
  row_ = startOnRow25_ ? kTextRows : row;
}

void Console::AtEnd(std::function<void()> closeFiles) {
  closers_.push_back(std::move(closeFiles));
}

int Console::Run(const std::function<void()>& program) {
  int status = 0;
  try {
    try {
      try {
        program();
      } catch (const std::bad_alloc&) {
        throw Fault(kOutOfMemory, "memory");
      }
      // A program that simply returns ends as EndProgram ends it.
      EndProgram();
    } catch (const Fault& fault) {
      NoteFailure(fault);
      if (!trapping_ || !handler_ || inHandler_ || !fault.trappable()) FatalPath(fault);
      lastFault_ = fault.number();
      inHandler_ = true;
      auto handler = handler_;
      handler();
      EndProgram();
    }
  } catch (const Fault& fault) {
    // A fault while the handler ran, or while the program was ending.
    NoteFailure(fault);
    try {
      FatalPath(fault);
    } catch (const ProgramEnd&) {
    } catch (const Fault&) {
      // The fatal path's own output failed: the failure is kept already.
    }
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  // The cursor shows again where the program left it.
  shape_ = CursorShape::Underline;
  try {
    Flush();
  } catch (const Fault& fault) {
    // The last output could not be sent (a full disk, a closed pipe).
    NoteFailure(fault);
  }
  return failure_ ? kFailureStatus : status;
}

void Console::NoteFailure(const Fault& fault) {
  if (!failure_) failure_ = fault;
}

void Console::CloseFiles() {
  auto closers = std::move(closers_);
  closers_.clear();
  for (auto& close : closers) close();
}

void Console::EndProgram() {
  trapping_ = false;
  CloseFiles();
  throw ProgramEnd{0};
}

void Console::ErrorTrap(std::function<void()> handler) {
  handler_ = std::move(handler);
}

void Console::AbortProgram() {
  trapping_ = false;
  try {
    CloseFiles();
  } catch (const Fault&) {
    // Nothing more can be done about a file that will not close here.
  }
  if (!display_.Redirected() && !keyboard_.Redirected()) {
    LineEnd();
    for (char c : std::string_view("Hit any key to return to system")) WriteChar(c);
    Pause(kAbortPause);
    keyboard_.Discard();
    NextKey();
    LineEnd();
  }
  throw ProgramEnd{0};
}

void Console::FatalPath(const Fault& fault) {
  trapping_ = false;
  if (column_ != 1) LineEnd();
  std::string message = fault.text();
  if (!fault.where().empty()) message += " in " + fault.where();
  for (char c : message) WriteChar(static_cast<uint8_t>(c));
  LineEnd();
  AbortProgram();
}

// ---------------------------------------------------------------------------
// Screen operations

void Console::ClearScreen() {
  startOnRow25_ = false;
  for (auto& row : cells_) row.fill(Cell{' ', attr_});
  display_.Clear(attr_);
  if (legend_) DrawLegend();
  row_ = 1;
  column_ = 1;
}

void Console::SetColor(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    RaiseFault(kIllegalFunctionCall, "SetColor");
  }
  foreground_ = foreground;
  background_ = background;
  attr_ =
      static_cast<uint8_t>((foreground >= 16 ? 128 : 0) + (background % 8) * 16 + foreground % 16);
}

void Console::Locate(int row, int column) {
  const int lastRow = legend_ ? kTextRows : kRows;
  if (row < 1 || row > lastRow || column < 1 || column > kColumns) {
    RaiseFault(kIllegalFunctionCall, "Locate");
  }
  row_ = row;
  column_ = column;
}

void Console::PrintText(std::string_view text) {
  // One character that shows by its glyph, with room left on the row (the
  // clean-up prints its dots so, by the hundred thousand): no room check needed.
  if (text.size() == 1 && column_ <= kColumns && !IsActingCode(static_cast<uint8_t>(text[0])) &&
      !display_.Redirected()) {
    ShowChar(static_cast<uint8_t>(text[0]));
    return;
  }
  PrintItem(text, false);
}

void Console::PrintTextRepeated(std::string_view text, int count) {
  const auto code = text.size() == 1 ? static_cast<uint8_t>(text[0]) : uint8_t{0};
  if (text.size() != 1 || IsActingCode(code) || display_.Redirected()) {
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
    if (startOnRow25_) FirstScreenOperation();
    const int run = std::min(count, kColumns + 1 - column_);
    Cell* const first = &cells_[row_ - 1][column_ - 1];
    std::fill(first, first + run, Cell{code, attr_});
    display_.PutCells(row_, column_, std::span<const Cell>(first, static_cast<std::size_t>(run)));
    column_ += run;
    count -= run;
  }
}

void Console::PrintLine(std::string_view text) {
  PrintItem(text, true);
}

void Console::PrintNumber(float value) {
  PrintItem(NumberText(value), false);
}

void Console::PrintItem(std::string_view item, bool lineEnd) {
  const bool redirected = display_.Redirected();
  const int column = redirected ? transcriptColumn_ : column_;
  const int room = std::max(0, kColumns + 1 - column);
  if (static_cast<int>(item.size()) > room && column != 1) LineEnd();
  if (redirected) {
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

void Console::WriteChar(uint8_t code) {
  switch (code) {
    case 7:
      Beep();
      return;
    case 9:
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

void Console::LineEnd() {
  Transcript("\r\n");
  FirstScreenOperation();
  NextRow();
}

void Console::NextRow() {
  column_ = 1;
  if (row_ < kTextRows) {
    ++row_;
  } else {
    ScrollTextArea();
    row_ = kTextRows;
  }
}

void Console::FirstScreenOperation() {
  if (!startOnRow25_) return;
  startOnRow25_ = false;
  ScrollTextArea();
}

void Console::ScrollTextArea() {
  for (int row = 1; row < kTextRows; ++row) cells_[row - 1] = cells_[row];
  cells_[kTextRows - 1].fill(Cell{' ', attr_});
  display_.ScrollUp(attr_);
}

void Console::KeyLegendOff() {
  if (!legend_) return;
  legend_ = false;
  BlankRow25();
}

void Console::ToggleKeyLegend() {
  legend_ = !legend_;
  if (legend_) {
    DrawLegend();
  } else {
    BlankRow25();
  }
}

void Console::DrawLegend() {
  // Ten fields of eight columns: the key's number, then its (empty) label.
  for (int key = 1; key <= 10; ++key) {
    std::string field = std::to_string(key);
    field.resize(8, ' ');
    for (int i = 0; i < 8; ++i) {
      PutCell(kRows, (key - 1) * 8 + i + 1, static_cast<uint8_t>(field[i]));
    }
  }
}

void Console::BlankRow25() {
  for (int column = 1; column <= kColumns; ++column) PutCell(kRows, column, ' ');
}

void Console::MoveCursor(int row, int column) {
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kPendingWrap);
}

void Console::Transcript(std::string_view bytes) {
  if (!display_.Redirected()) return;
  display_.Transcript(bytes);
  for (char c : bytes) {
    if (c == '\n') {
      transcriptColumn_ = 1;
    } else if (c != '\r') {
      ++transcriptColumn_;
    }
  }
}

void Console::SetCursorShape(CursorShape shape) {
  shape_ = shape;
}

void Console::Flush() {
  display_.SetCursor(row_, std::min(column_, kColumns), shape_);
  display_.Flush();
}

std::string Console::RowText(int row) const {
  std::string text;
  for (const Cell& cell : cells_[row - 1]) text += static_cast<char>(cell.code);
  return text;
}

// ---------------------------------------------------------------------------
// Keyboard

std::string Console::PollEntryKey() {
  bool ended = false;
  std::string key = keyboard_.Poll(ended);
  if (ended) EndProgram();
  return key;
}

std::string Console::PollKey() {
  for (;;) {
    std::string key = PollEntryKey();
    if (key != kUnmappableKey) return key;
    // A typed character that has no code page 437 code is refused, as in line entry.
    Beep();
  }
}

bool Console::AwaitKey(std::chrono::milliseconds timeout) {
  Flush();
  return keyboard_.Wait(timeout);
}

std::string Console::NextKey() {
  for (;;) {
    std::string key = PollKey();
    if (!key.empty()) return key;
    AwaitKey(kKeyWait);
  }
}

void Console::Pause(std::chrono::milliseconds duration) {
  Flush();
  clock_.Sleep(duration);
}

void Console::Beep() {
  display_.Bell();
}

// ---------------------------------------------------------------------------
// Date, time and outside commands

std::string Console::SystemDateText() {
  // The clock is read every time; the text is made again only when the date has changed.
  const DateTime now = clock_.Now();
  const std::array<int, 3> date{now.year, now.month, now.day};
  if (dateText_.empty() || date != textDate_) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04d", now.month % 100, now.day % 100,
                  now.year % 10000);
    dateText_ = buffer;
    textDate_ = date;
  }
  return dateText_;
}

std::string Console::SystemTimeText() {
  const DateTime now = clock_.Now();
  int hour = now.hour;
  int minute = now.minute;
  int second = now.second;
  // Rounded to the nearest second, except in the last half second of the day,
  // which stays 23:59:59 so that the time never runs ahead of the date.
  if (now.hundredths >= 50 && !(hour == 23 && minute == 59 && second == 59)) {
    if (++second == 60) {
      second = 0;
      if (++minute == 60) {
        minute = 0;
        ++hour;
      }
    }
  }
  return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

void Console::RunCommand(std::string_view command) {
  if (command.size() > 124) RaiseFault(kIllegalFunctionCall, "RunCommand");
  const CursorShape shape = shape_;
  shape_ = CursorShape::Underline;
  Flush();
  commands_.Run(*this, std::string(command));
  shape_ = shape;
  if (auto position = display_.CursorAfterCommand()) {
    row_ = std::clamp(position->first, 1, kRows);
    column_ = std::clamp(position->second, 1, kColumns);
  }
  clock_.Reload();
  Flush();
}

}  // namespace qd
