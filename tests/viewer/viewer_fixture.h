// The fixture of the viewer's screen tests: a fresh temporary current
// directory, a dates.qd with CR LF lines, the viewer run headless on scripted
// keys, and readers for the screen cell by cell with its colours.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "headless/headless.h"
#include "support/scratch_directory.h"
#include "support/screen_check.h"
#include "viewer/viewer.h"

namespace qd {

// The bytes of a dates file: each line ended by CR LF.
inline std::string ViewerDatesLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The file lines of `records` followed by "END".
inline std::vector<std::string> WithEnd(const std::vector<Reminder>& records) {
  std::vector<std::string> lines;
  for (const Reminder& r : records) lines.insert(lines.end(), {r.dateText, r.name, r.message});
  lines.push_back("END");
  return lines;
}

// `count` records on `date`, named "Name<n>" with the message "Message <n>".
inline std::vector<Reminder> Numbered(int count, std::string_view date, int first = 1) {
  std::vector<Reminder> records;
  for (int n = first; n < first + count; ++n) {
    records.push_back(
        {std::string(date), "Name" + std::to_string(n), "Message " + std::to_string(n)});
  }
  return records;
}

// The text of `row` of `screen` from `column` on, without the blanks at its end.
inline std::string RowOf(const ScreenCells& screen, int row, int column = 1) {
  std::string text;
  for (int c = column; c <= kColumns; ++c) text += static_cast<char>(screen[row - 1][c - 1].code);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Rows `from` to `to` of `screen`, each without its trailing blanks.
inline std::vector<std::string> RowsOf(const ScreenCells& screen, int from, int to) {
  std::vector<std::string> rows;
  for (int row = from; row <= to; ++row) rows.push_back(RowOf(screen, row));
  return rows;
}

// Whether `text` stands at (row, column) of `screen` in foreground `color` on black.
inline ::testing::AssertionResult ShowsIn(const ScreenCells& screen, int row, int column,
                                          std::string_view text, int color) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Cell cell = screen[row - 1][column - 1 + i];
    if (cell.code != static_cast<uint8_t>(text[i]) || cell.attr != color) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << column + i << ": wanted code "
             << int{static_cast<uint8_t>(text[i])} << " in " << color << ", found code "
             << int{cell.code} << " in " << int{cell.attr} << "; the row reads \""
             << RowOf(screen, row) << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

// One piece of a row and its foreground (test::kAnyColor: not checked).
struct Piece {
  std::string text;
  int color = test::kAnyColor;
};

// An expected row made of pieces in different colours, from column 1.
inline test::ExpectedRow Painted(int row, const std::vector<Piece>& pieces) {
  std::string text;
  std::string colors;
  for (const Piece& piece : pieces) {
    text += piece.text;
    const char digit = piece.color < 0 ? '.' : "0123456789ABCDEF"[piece.color];
    colors.append(piece.text.size(), digit);
  }
  return test::ColorMap(row, text, colors);
}

// Row 1 holding `left` in `color` with the clock showing `time` in columns 65 to 74.
inline test::ExpectedRow ClockOver(std::string_view left, int color, std::string_view time) {
  return Painted(1, {{std::string(left), color},
                     {std::string(64 - left.size(), ' ')},
                     {"\xB4" + std::string(time) + "\xC3", 13}});
}

// The prompt's two lines.
inline constexpr std::string_view kPromptLine1 =
    "<Press Any Key To Continue Or [*] To Edit Dates Or [U] For Upcoming Dates>";
inline constexpr std::string_view kPromptLine2 =
    "          <If The Time Or Date Shown Is Incorrect Then Press [C]>";
inline constexpr std::string_view kUnderline77 =
    "_____________________________________________________________________________";
inline constexpr std::string_view kErrorLine =
    "*** There Has Been An Error, Program Terminated ***";

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("/tmp/qd-viewer", test::ScratchDirectory::Enter::kYes);
    ASSERT_TRUE(scratch_->made());
  }

  void TearDown() override { scratch_.reset(); }

  // Writes dates.qd with exactly `bytes`.
  static void WriteRaw(std::string_view bytes) {
    std::ofstream out("dates.qd", std::ios::binary);
    out << bytes;
  }

  // Writes dates.qd with `lines`, each ended by CR LF.
  static void WriteDates(const std::vector<std::string>& lines) {
    WriteRaw(ViewerDatesLines(lines));
  }

  // Runs the viewer on the keys scripted so far, as the program's main does
  // (the viewer outlives the run, so its handler runs on it), and returns
  // the exit status.
  int RunViewer() {
    Viewer viewer(rig.console);
    return rig.console.Run([&viewer] { viewer.StartViewer(); });
  }

  // Keeps the screen as it stands when the script reaches this point.
  void Snapshot() {
    rig.keys.Then([this] { snapshots.push_back(rig.console.Screen()); });
  }

  const ScreenCells& Screen() const { return rig.console.Screen(); }
  std::string Row(int row, int column = 1) const { return RowOf(Screen(), row, column); }
  std::vector<std::string> Rows(int from, int to) const { return RowsOf(Screen(), from, to); }

  HeadlessRig rig;
  std::vector<ScreenCells> snapshots;

 private:
  std::optional<test::ScratchDirectory> scratch_;
};

}  // namespace qd
