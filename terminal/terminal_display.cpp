#include "terminal/terminal_display.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/cp437.h"
#include "terminal/terminal_sequences.h"

namespace qd {

namespace {

// ---------------------------------------------------------------------------
// Colours

// The ANSI colour number (0-7) of each PC colour 0-7: PC orders blue, green,
// red where ANSI orders red, green, blue.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int red, green, blue;
};

// The VGA text-mode palette, by PC colour number.
constexpr Rgb kVgaPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// The SGR parameters of a 24-bit colour; `layer` 38 for the foreground, 48 for the background.
std::string TrueColor(int layer, Rgb rgb) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d;2;%d;%d;%d", layer, rgb.red, rgb.green, rgb.blue);
  return buffer;
}

// Collected output waits no longer than this while the program runs without waiting.
constexpr std::chrono::milliseconds kMaxHoldBack{30};
// Reading the clock costs about as much as sending a cell. While little output
// waits, it is read at every cell; once this much waits (output coming fast,
// as the clean-up's dots come), at every kClockStride-th cell only.
constexpr std::size_t kFastOutput = 1024;
constexpr int kClockStride = 32;
// Output that runs on without a wait goes out in pieces of about this size,
// so the terminal draws while the program works on; a whole screen of
// ordinary text stays well below it and still goes out in one write.
constexpr std::size_t kWriteChunk = std::size_t{16} * 1024;

// True for the codes that are the same byte in code page 437 and on the terminal.
constexpr bool IsAscii(uint8_t code) {
  return code >= 32 && code < 127;
}

// Codes that show as a blank cell: space, 0 and 255.
constexpr bool IsBlankCode(uint8_t code) {
  return code == ' ' || code == 0 || code == 255;
}

// The scroll region of rows 1-24 (`textArea`) or of the whole screen. Setting
// the region homes the cursor: it is saved and restored around that.
std::string ScrollRegionSequence(bool textArea) {
  std::string sequence(sequences::kSaveCursor);
  sequence += textArea ? sequences::kScrollTextArea : sequences::kScrollWholeScreen;
  sequence += sequences::kRestoreCursor;
  return sequence;
}

}  // namespace

std::string SgrForAttribute(uint8_t attr, bool trueColor) {
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  std::string sgr = "0";
  if (attr & 0x80) sgr += ";5";
  sgr += ';';
  if (trueColor) {
    sgr += TrueColor(38, kVgaPalette[foreground]);
    sgr += ';';
    sgr += TrueColor(48, kVgaPalette[background]);
  } else {
    const int ansi = kAnsiOfPc[foreground & 7];
    sgr += std::to_string((foreground >= 8 ? 90 : 30) + ansi);
    sgr += ';';
    sgr += std::to_string(40 + kAnsiOfPc[background]);
  }
  return sgr;
}

// ---------------------------------------------------------------------------
// The renderer

std::chrono::steady_clock::time_point TerminalDisplay::CoarseNow() {
  // The coarse clock runs on the same timeline as steady_clock (CLOCK_MONOTONIC).
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                               std::chrono::nanoseconds(now.tv_nsec));
}

TerminalDisplay::TerminalDisplay(TerminalTraits traits, Sink sink, Now now)
    : traits_(traits), sink_(std::move(sink)), now_(std::move(now)) {
  traits_.rows = std::clamp(traits_.rows, kTextRows, kRows);
}

void TerminalDisplay::ForgetContents() {
  for (auto& row : shadow_) row.fill(std::nullopt);
  contentsUnknown_ = true;
  endRowStale_ = true;
  sgr_.reset();
  terminalRow_ = 0;
  terminalColumn_ = 0;
  terminalShape_.reset();
}

void TerminalDisplay::SetScrollRegion(bool textArea) {
  out_ += ScrollRegionSequence(textArea);
}

std::string TerminalDisplay::CursorGivenBackSequence() const {
  std::string sequence;
  if (traits_.cursorShapes) sequence += sequences::kDefaultCursorShape;
  sequence += sequences::kShowCursor;
  return sequence;
}

void TerminalDisplay::Start() {
  Resume();
}

void TerminalDisplay::Resume() {
  ForgetContents();
  SetScrollRegion(true);
  out_ += sequences::kHideCursor;
  terminalShape_ = CursorShape::Hidden;
  SendModes();
}

void TerminalDisplay::Repaint() {
  if (!drawing_) return;
  // What was collected is in the shadow already: it goes out with the rest.
  out_.clear();
  sgr_.reset();
  out_ += sequences::kPlainColors;
  out_ += sequences::kCursorHome;
  out_ += sequences::kClearScreen;
  contentsUnknown_ = false;
  endRowStale_ = true;
  terminalRow_ = 1;
  terminalColumn_ = 1;
  terminalShape_.reset();
  SetScrollRegion(true);
  for (int row = 1; row <= traits_.rows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (const auto cell = shadow_[row - 1][column - 1]) SendCell(row, column, *cell);
    }
  }
  PlaceCursor();
  SendOut();
}

void TerminalDisplay::Resize(int rows, int columns, bool repaint) {
  if (rows < kTextRows || columns < kColumns) {
    drawing_ = false;
    out_.clear();
    pendingSince_ = {};
    endRowStale_ = true;
    NoteEndRow();
    return;
  }
  drawing_ = true;
  traits_.rows = std::min(rows, kRows);
  traits_.columns = columns;
  // Rows the terminal no longer has are no longer drawn, so no longer known.
  for (int row = traits_.rows + 1; row <= kRows; ++row) shadow_[row - 1].fill(std::nullopt);
  endRowStale_ = true;
  if (repaint) Repaint();
  NoteEndRow();
}

void TerminalDisplay::Suspend() {
  if (!drawing_) {
    // Nothing drawn since the terminal shrank goes out now; where its cursor is, is unknown.
    out_.clear();
    terminalRow_ = 0;
    terminalColumn_ = 0;
  }
  SetScrollRegion(false);
  out_ += sequences::kPlainColors;
  sgr_.reset();
  MoveTo(ShownRow(cursorRow_), cursorColumn_);
  out_ += CursorGivenBackSequence();
  terminalShape_.reset();
  SendModes();
}

void TerminalDisplay::Finish() {
  const bool lineFeed = PromptWouldOverwrite();
  Suspend();
  if (lineFeed) {
    out_ += sequences::kLineEnd;
    terminalRow_ = 0;
    SendModes();
  }
}

bool TerminalDisplay::PromptWouldOverwrite() const {
  // Row 25 of a 24-row terminal is shown on row 24, over that row's text.
  if (cursorRow_ > traits_.rows) return true;
  for (int column = cursorColumn_; column <= kColumns; ++column) {
    const auto& cell = shadow_[cursorRow_ - 1][column - 1];
    if (cell && !IsBlankCode(cell->code)) return true;
  }
  return false;
}

std::string TerminalDisplay::EmergencyResetSequence() const {
  // Suspend's sequences but the cursor's move, which the handler makes itself.
  return ScrollRegionSequence(false) + std::string(sequences::kPlainColors) +
         CursorGivenBackSequence();
}

int TerminalDisplay::EndRow() const {
  if (contentsUnknown_ || !drawing_) return traits_.rows + 1;
  for (int row = traits_.rows; row > 0; --row) {
    for (const auto& cell : shadow_[row - 1]) {
      if (cell && Shows(*cell)) return row + 1;
    }
  }
  return 1;
}

void TerminalDisplay::SetEndRowListener(EndRowListener listener) {
  endRowListener_ = std::move(listener);
  toldEndRow_ = -1;
  endRowStale_ = true;
  NoteEndRow();
}

void TerminalDisplay::NoteEndRow() {
  if (!endRowListener_ || (!endRowStale_ && traits_.rows == toldRows_)) return;
  endRowStale_ = false;
  const int row = EndRow();
  if (row == toldEndRow_ && traits_.rows == toldRows_) return;
  toldEndRow_ = row;
  toldRows_ = traits_.rows;
  endRowListener_(row, traits_.rows);
}

bool TerminalDisplay::Shows(Cell cell) const {
  return !IsBlankCode(cell.code) || (traits_.colors && (cell.attr & 0x70) != 0);
}

void TerminalDisplay::SendMove(int row, int column) {
  char digits[16];
  out_ += sequences::kCsi;
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, row).ptr);
  out_ += ';';
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, column).ptr);
  out_ += sequences::kCursorPositionFinal;
  terminalRow_ = row;
  terminalColumn_ = column;
}

void TerminalDisplay::SendAttribute(uint8_t attr) {
  if (!traits_.colors) {
    out_ += attr != 0 ? sequences::kPlainColorsBlinking : sequences::kPlainColors;
  } else {
    out_ += sequences::kCsi;
    out_ += SgrForAttribute(attr, traits_.trueColor);
    out_ += sequences::kGraphicRenditionFinal;
  }
  sgr_ = attr;
}

void TerminalDisplay::NoteOutput() {
  if (out_.empty()) return;
  if (out_.size() >= kWriteChunk) {
    SendOut(false);
    return;
  }
  if (out_.size() >= kFastOutput && ++cellsSinceClock_ < kClockStride) return;
  cellsSinceClock_ = 0;
  const auto now = now_ ? now_() : CoarseNow();
  if (pendingSince_ == std::chrono::steady_clock::time_point{}) {
    pendingSince_ = now;
  } else if (now - pendingSince_ >= kMaxHoldBack) {
    SendOut(false);
  }
}

void TerminalDisplay::SendOut(bool whole) {
  if (!drawing_) {
    // The terminal is too small: the shadow keeps what a repaint will show.
    out_.clear();
  }
  SendModes(whole);
}

void TerminalDisplay::SendModes(bool whole) {
  pendingSince_ = {};
  if (!out_.empty()) {
    // A terminal that cannot be written to has gone; there is nobody to tell.
    (void)sink_(out_);
    out_.clear();
    NoteEndRow();
  }
  if (whole && drain_) (void)drain_();
}

void TerminalDisplay::SendPending() {
  SendOut(false);
  if (pump_) pump_();
}

void TerminalDisplay::PutCell(int row, int column, Cell cell) {
  CollectCell(row, column, cell);
  NoteOutput();
}

void TerminalDisplay::PutCells(int row, int column, std::span<const Cell> cells) {
  for (const Cell cell : cells) CollectCell(row, column++, cell);
  NoteOutput();
}

void TerminalDisplay::CollectCell(int row, int column, Cell cell) {
  // Row 25 of a 24-row terminal is kept in the model only (traits_.rows is 24 or 25).
  if (row < 1 || row > traits_.rows || column < 1 || column > kColumns) return;
  std::optional<Cell>& shown = shadow_[row - 1][column - 1];
  if (shown == cell) return;
  if (row == terminalRow_ && column == terminalColumn_ && sgr_ == ShownAttribute(cell.attr) &&
      IsAscii(cell.code)) {
    // The next cell of a run of text in the colours in use (the clean-up's
    // dots, a line being printed): the byte alone.
    out_.push_back(static_cast<char>(cell.code));
    shown = cell;
    endRowStale_ = true;
    CursorPassed(column);
  } else {
    SendCell(row, column, cell);
  }
}

void TerminalDisplay::SendCell(int row, int column, Cell cell) {
  MoveTo(row, column);
  UseAttribute(cell.attr);
  if (IsAscii(cell.code)) {
    out_.push_back(static_cast<char>(cell.code));
  } else if (traits_.utf8) {
    out_ += Cp437Utf8(cell.code);
  } else {
    out_ += Cp437Ascii(cell.code);
  }
  shadow_[row - 1][column - 1] = cell;
  endRowStale_ = true;
  CursorPassed(column);
}

void TerminalDisplay::ScrollUp(uint8_t attr) {
  for (int row = 0; row + 1 < kTextRows; ++row) shadow_[row] = shadow_[row + 1];
  shadow_[kTextRows - 1].fill(Cell{' ', attr});
  endRowStale_ = true;
  // A line feed on the region's last row scrolls it in the new row's background.
  UseAttribute(attr);
  MoveTo(kTextRows, 1);
  out_ += sequences::kLineFeed;
  terminalRow_ = kTextRows;
  terminalColumn_ = 1;
  NoteOutput();
}

void TerminalDisplay::Clear(uint8_t attr) {
  UseAttribute(attr);
  out_ += sequences::kCursorHome;
  out_ += sequences::kClearScreen;
  terminalRow_ = 1;
  terminalColumn_ = 1;
  contentsUnknown_ = false;
  endRowStale_ = true;
  for (int row = 1; row <= kRows; ++row) {
    if (row <= traits_.rows) {
      shadow_[row - 1].fill(Cell{' ', attr});
    } else {
      shadow_[row - 1].fill(std::nullopt);
    }
  }
  NoteOutput();
}

void TerminalDisplay::SetCursor(int row, int column, CursorShape shape) {
  cursorRow_ = std::clamp(row, 1, kRows);
  cursorColumn_ = std::clamp(column, 1, kColumns);
  cursorShape_ = shape;
}

void TerminalDisplay::PlaceCursor() {
  if (cursorShape_ == CursorShape::Hidden) {
    if (terminalShape_ != CursorShape::Hidden) out_ += sequences::kHideCursor;
    terminalShape_ = CursorShape::Hidden;
    return;
  }
  MoveTo(ShownRow(cursorRow_), cursorColumn_);
  if (terminalShape_ == cursorShape_) return;
  if (traits_.cursorShapes) {
    out_ +=
        cursorShape_ == CursorShape::Block ? sequences::kBlockCursor : sequences::kUnderlineCursor;
  }
  out_ += sequences::kShowCursor;
  terminalShape_ = cursorShape_;
}

void TerminalDisplay::Bell() {
  out_ += sequences::kBell;
  NoteOutput();
}

void TerminalDisplay::Flush() {
  PlaceCursor();
  SendOut();
}

std::optional<std::pair<int, int>> TerminalDisplay::CursorAfterCommand() {
  if (!cursorQuery_) return std::nullopt;
  auto position = cursorQuery_();
  if (position) {
    terminalRow_ = position->first;
    terminalColumn_ = position->second;
    if (terminalRow_ > traits_.rows || terminalColumn_ > kColumns) {
      terminalRow_ = 0;
      terminalColumn_ = 0;
    }
  }
  return position;
}

}  // namespace qd
