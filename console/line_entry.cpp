#include "console/line_entry.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/characters.h"
#include "core/conversions.h"
#include "core/faults.h"

namespace qd {

namespace {

// ---------------------------------------------------------------------------
// The key table

// What a key does to the line being edited.
enum class Edit : uint8_t {
  Nothing,
  Type,    // the key's character goes into the line
  Accept,  // Enter
  Backspace,
  Delete,
  Left,
  Right,
  Home,
  End,
  WordLeft,
  WordRight,
  DeleteToEnd,
  DeleteLine,
  Tab,
  ToggleInsert,
  ToggleLegend,
  InsertOff,  // Ctrl-J: nothing but leaving insert mode
  Break,
  Bell,
};

// The one-character keys of codes 0 to 31, by code; codes 32 to 255 are typed.
constexpr std::array<Edit, 32> kControlKeys = {
    Edit::Nothing,       // 0
    Edit::Type,          // Ctrl-A
    Edit::WordLeft,      // Ctrl-B
    Edit::Break,         // Ctrl-C
    Edit::Type,          // Ctrl-D
    Edit::DeleteToEnd,   // Ctrl-E
    Edit::WordRight,     // Ctrl-F
    Edit::Bell,          // Ctrl-G
    Edit::Backspace,     // Backspace, Ctrl-H
    Edit::Tab,           // Tab, Ctrl-I
    Edit::InsertOff,     // Ctrl-J, Ctrl-Enter
    Edit::Home,          // Ctrl-K
    Edit::Bell,          // Ctrl-L
    Edit::Accept,        // Enter, Ctrl-M
    Edit::End,           // Ctrl-N
    Edit::Type,          // Ctrl-O
    Edit::Type,          // Ctrl-P
    Edit::Type,          // Ctrl-Q
    Edit::ToggleInsert,  // Ctrl-R
    Edit::Type,          // Ctrl-S
    Edit::ToggleLegend,  // Ctrl-T
    Edit::DeleteLine,    // Ctrl-U
    Edit::Type,          // Ctrl-V
    Edit::Type,          // Ctrl-W
    Edit::Type,          // Ctrl-X
    Edit::Type,          // Ctrl-Y
    Edit::Type,          // Ctrl-Z
    Edit::DeleteLine,    // Esc
    Edit::Right,         // Ctrl-backslash
    Edit::Left,          // Ctrl-]
    Edit::Bell,          // Ctrl-^
    Edit::Bell,          // Ctrl-_
};

// A run of scan codes (keys without a character) and what they do.
struct ScanRule {
  uint8_t first;
  uint8_t last;
  Edit edit;
};

// Scan codes not listed here do nothing (F1-F12, PgUp, PgDn, ...).
constexpr ScanRule kScanKeys[] = {
    {3, 3, Edit::Bell},             // Ctrl-2
    {16, 25, Edit::Bell},           // Alt-Q ... Alt-P
    {30, 38, Edit::Bell},           // Alt-A ... Alt-L
    {44, 50, Edit::Bell},           // Alt-Z ... Alt-M
    {71, 71, Edit::Home},           // Home
    {72, 72, Edit::Bell},           // Up
    {75, 75, Edit::Left},           // Left
    {77, 77, Edit::Right},          // Right
    {79, 79, Edit::End},            // End
    {80, 80, Edit::Bell},           // Down
    {82, 82, Edit::ToggleInsert},   // Ins
    {83, 83, Edit::Delete},         // Del
    {84, 113, Edit::Bell},          // Shift, Ctrl and Alt with F1-F10
    {115, 115, Edit::WordLeft},     // Ctrl-Left
    {116, 116, Edit::WordRight},    // Ctrl-Right
    {117, 117, Edit::DeleteToEnd},  // Ctrl-End
    {118, 118, Edit::Bell},         // Ctrl-PgDn
    {119, 119, Edit::Bell},         // Ctrl-Home
    {135, 140, Edit::Bell},         // Shift, Ctrl and Alt with F11-F12
    {255, 255, Edit::Bell},         // a typed character with no code page 437 code
};

// The edits that switch insert mode off before they act, by Edit.
constexpr bool EndsInsertMode(Edit edit) {
  constexpr Edit kEnding[] = {Edit::Accept,     Edit::Left,     Edit::Right,     Edit::Home,
                              Edit::End,        Edit::WordLeft, Edit::WordRight, Edit::DeleteToEnd,
                              Edit::DeleteLine, Edit::InsertOff};
  for (Edit e : kEnding) {
    if (e == edit) return true;
  }
  return false;
}

// Looks a key text up in the key table.
Edit EditFor(const std::string& key) {
  if (key.size() == 1) {
    const auto code = static_cast<uint8_t>(key[0]);
    return code < kControlKeys.size() ? kControlKeys[code] : Edit::Type;
  }
  if (key.size() == 2 && key[0] == '\0') {
    const auto scan = static_cast<uint8_t>(key[1]);
    for (const ScanRule& rule : kScanKeys) {
      if (scan >= rule.first && scan <= rule.last) return rule.edit;
    }
  }
  return Edit::Nothing;
}

// How long one wait for a key may last before polling again.
constexpr std::chrono::minutes kKeyWait{1};

// The most typed characters collected before they are put into the line.
constexpr std::size_t kMaxPendingKeys = 16;

// Waits without using the CPU until a key comes and returns it.
std::string NextEntryKey(Console& console) {
  for (;;) {
    std::string key = console.PollEntryKey();
    if (!key.empty()) return key;
    console.AwaitKey(kKeyWait);
  }
}

// True for the characters that words are made of.
bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// True when nothing but blanks stands in `text` from `from` on.
bool OnlyBlanksFrom(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (!IsItemBlank(text[i])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The line on the screen

// Where the edited line stands on the screen: its start column and the screen
// row of each of its row segments. A row segment's row shifts when the text
// area scrolls under it, and the segment on row 25 never does.
class LineView {
 public:
  // Takes the line's start from the cursor (column 81 after a pending wrap).
  explicit LineView(Console& console)
      : console_(console), startColumn_(console.CursorColumn()), rows_{console.CursorRow()} {}

  // Redraws the line from `from` to its end and blanks what was shown
  // beyond it up to `oldLength`.
  void Draw(const std::string& line, std::size_t from, std::size_t oldLength) {
    const std::size_t end = std::max(line.size(), oldLength);
    for (std::size_t i = from; i < end; ++i) {
      const auto [segment, column] = Locate(i);
      if (i == from || column == 1) MoveTo(segment, column);
      console_.ShowChar(i < line.size() ? static_cast<uint8_t>(line[i]) : ' ');
      if (segment == rows_.size()) AddSegment();
    }
  }

  // Puts the console cursor at line position `index`.
  void Place(std::size_t index) {
    const auto [segment, column] = Locate(index);
    MoveTo(segment, column);
  }

 private:
  // The row segment and column of line position `index`.
  std::pair<std::size_t, int> Locate(std::size_t index) const {
    const std::size_t offset = static_cast<std::size_t>(startColumn_ - 1) + index;
    return {offset / kColumns, static_cast<int>(offset % kColumns) + 1};
  }

  // Moves the cursor to `column` of `segment`; a segment not yet on the screen
  // is reached through the pending wrap after the one before it.
  void MoveTo(std::size_t segment, int column) {
    if (segment < rows_.size()) {
      console_.MoveCursor(rows_[segment], column);
    } else {
      console_.MoveCursor(rows_.back(), kPendingWrap);
    }
  }

  // Records the row on which the console's wrap put a new segment; when the
  // wrap scrolled, the segments in the text area moved up one row.
  void AddSegment() {
    if (rows_.back() >= kTextRows) {
      for (int& row : rows_) {
        if (row <= kTextRows) --row;
      }
    }
    rows_.push_back(console_.CursorRow());
  }

  Console& console_;
  int startColumn_;
  std::vector<int> rows_;
};

// ---------------------------------------------------------------------------
// The line editor

// One line being edited: its text, cursor, mode and screen view.
class LineEditor {
 public:
  // Starts an empty line at the cursor, kept in `line` (so a break still has it).
  LineEditor(Console& console, std::string& line) : console_(console), line_(line), view_(console) {
    line_.clear();
  }

  // Edits until Enter; throws LineBreak on the break key.
  void Run() {
    ShowCursor();
    std::string held;
    for (;;) {
      std::string key = held.empty() ? NextEntryKey(console_) : std::move(held);
      held.clear();
      Edit edit = EditFor(key);
      if (edit == Edit::Type) {
        std::string batch = key;
        held = CollectPending(batch);
        PutIn(batch);
      } else {
        if (EndsInsertMode(edit)) insert_ = false;
        if (!Act(edit)) return;
      }
      ShowCursor();
    }
  }

 private:
  // Adds the typed characters already waiting to `batch`, up to the batch's
  // size; returns the editing key that ended the batch, if any.
  std::string CollectPending(std::string& batch) {
    while (batch.size() < kMaxPendingKeys) {
      std::string key = console_.PollEntryKey();
      if (key.empty()) break;
      if (EditFor(key) != Edit::Type) return key;
      batch += key;
    }
    return {};
  }

  // Puts `chars` into the line at the cursor with one redraw, or refuses them
  // all with one bell when the line would grow past its limit.
  void PutIn(std::string_view chars) {
    const std::size_t grown =
        insert_ ? line_.size() + chars.size() : std::max(line_.size(), cursor_ + chars.size());
    if (grown > kMaxLineLength) {
      console_.Beep();
      return;
    }
    const std::size_t oldLength = line_.size();
    const std::size_t from = cursor_;
    if (insert_) {
      line_.insert(cursor_, chars);
    } else {
      line_.replace(cursor_, std::min(chars.size(), line_.size() - cursor_), chars);
    }
    cursor_ += chars.size();
    Redraw(from, oldLength);
  }

  // Acts on one editing key; false when the line is accepted.
  bool Act(Edit edit) {
    const std::size_t oldLength = line_.size();
    switch (edit) {
      case Edit::Accept:
        console_.SetCursorShape(CursorShape::Hidden);
        return false;
      case Edit::Break:
        cursor_ = line_.size();
        view_.Place(cursor_);
        console_.SetCursorShape(CursorShape::Hidden);
        throw LineBreak{};
      case Edit::Backspace:
        if (cursor_ > 0) {
          line_.erase(--cursor_, 1);
          Redraw(cursor_, oldLength);
        } else if (!line_.empty()) {
          // At the start there is nothing to the left: the first character goes.
          line_.erase(0, 1);
          Redraw(0, oldLength);
        }
        break;
      case Edit::Delete:
        if (cursor_ < line_.size()) {
          line_.erase(cursor_, 1);
          Redraw(cursor_, oldLength);
        }
        break;
      case Edit::Left:
        if (cursor_ > 0) --cursor_;
        break;
      case Edit::Right:
        if (cursor_ < line_.size()) {
          ++cursor_;
        } else {
          PutIn(" ");
        }
        break;
      case Edit::Home:
        cursor_ = 0;
        break;
      case Edit::End:
        cursor_ = line_.size();
        break;
      case Edit::WordLeft:
        while (cursor_ > 0 && !IsWordChar(line_[cursor_ - 1])) --cursor_;
        while (cursor_ > 0 && IsWordChar(line_[cursor_ - 1])) --cursor_;
        break;
      case Edit::WordRight:
        while (cursor_ < line_.size() && IsWordChar(line_[cursor_])) ++cursor_;
        while (cursor_ < line_.size() && !IsWordChar(line_[cursor_])) ++cursor_;
        break;
      case Edit::DeleteToEnd:
        if (cursor_ < line_.size()) {
          line_.resize(cursor_);
          Redraw(cursor_, oldLength);
        }
        break;
      case Edit::DeleteLine:
        line_.clear();
        cursor_ = 0;
        Redraw(0, oldLength);
        break;
      case Edit::Tab:
        PutIn(std::string(8 - cursor_ % 8, ' '));
        break;
      case Edit::ToggleInsert:
        insert_ = !insert_;
        break;
      case Edit::ToggleLegend:
        console_.ToggleKeyLegend();
        break;
      case Edit::Bell:
        console_.Beep();
        break;
      case Edit::Type:
      case Edit::InsertOff:
      case Edit::Nothing:
        break;
    }
    view_.Place(cursor_);
    return true;
  }

  // Redraws from line position `from` and places the cursor.
  void Redraw(std::size_t from, std::size_t oldLength) {
    view_.Draw(line_, from, oldLength);
    view_.Place(cursor_);
  }

  // Shows the cursor in the shape of the mode.
  void ShowCursor() {
    console_.SetCursorShape(insert_ ? CursorShape::Block : CursorShape::Underline);
  }

  Console& console_;
  std::string& line_;
  LineView view_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
};

// ---------------------------------------------------------------------------
// Entry

// Writes `text` character by character by the printing rules, without room check.
void WriteText(Console& console, std::string_view text) {
  for (char c : text) console.WriteChar(static_cast<uint8_t>(c));
}

// The break end: typed-ahead keys dropped, "*Break*" after the typed text,
// then the abnormal program end.
[[noreturn]] void BreakEnd(Console& console, const std::string& typed) {
  console.keyboard().Discard();
  console.Transcript(typed);
  WriteText(console, "*Break*");
  console.AbortProgram();
}

// Prompts and reads lines until `read` accepts one; `read` returns false for
// a refused line and may raise a conversion fault.
template <typename Read>
void Enter(Console& console, std::string_view prompt, Read read) {
  for (;;) {
    WriteText(console, prompt);
    WriteText(console, "? ");
    std::string line;
    try {
      LineEditor(console, line).Run();
    } catch (const LineBreak&) {
      BreakEnd(console, line);
    }
    console.Transcript(line);
    console.LineEnd();
    bool accepted = false;
    try {
      accepted = read(line);
    } catch (const Fault& fault) {
      if (fault.number() != kOverflow && fault.number() != kTypeMismatch) throw;
      console.LineEnd();
      WriteText(console, fault.text());
    }
    if (accepted) return;
    console.LineEnd();
    WriteText(console, "Redo from start");
    console.LineEnd();
  }
}

}  // namespace

// Edits one line at the cursor until Enter and returns it.
std::string EditLine(Console& console) {
  std::string line;
  LineEditor(console, line).Run();
  return line;
}

// Prompts until a line holds one text item and returns it.
std::string EnterText(Console& console, std::string_view prompt) {
  std::string item;
  Enter(console, prompt, [&](const std::string& line) { return ReadTextItem(line, item); });
  return item;
}

// Prompts until a line holds one number item and returns it.
float EnterNumber(Console& console, std::string_view prompt) {
  float item = 0;
  Enter(console, prompt, [&](const std::string& line) { return ReadNumberItem(line, item); });
  return item;
}

// Reads one text item: quoted as typed, or unquoted up to a comma with trailing spaces removed.
bool ReadTextItem(std::string_view line, std::string& item) {
  std::size_t i = 0;
  while (i < line.size() && IsItemBlank(line[i])) ++i;
  std::size_t rest;
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    const std::size_t end = close == std::string_view::npos ? line.size() : close;
    item = line.substr(i + 1, end - i - 1);
    rest = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    const std::size_t comma = line.find(',', i);
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    std::size_t last = end;
    while (last > i && line[last - 1] == ' ') --last;
    item = line.substr(i, last - i);
    rest = end;
  }
  return OnlyBlanksFrom(line, rest);
}

// Reads one single-precision number item by the number rules of the conversions.
bool ReadNumberItem(std::string_view line, float& item) {
  const NumberScan scan = ScanNumber(line);
  if (std::fabs(scan.value) > FLT_MAX) RaiseFault(kOverflow, "EnterNumber");
  // A line without digits (blanks, a lone sign) reads as 0.
  if (!OnlyBlanksFrom(line, scan.end)) return false;
  item = static_cast<float>(scan.value);
  return true;
}

}  // namespace qd
