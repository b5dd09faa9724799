// The fixture of the editor's screen tests: a fresh temporary current
// directory, an optional dates.qd, the editor run headless on scripted keys,
// and readers for the screens and the file afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor.h"
#include "headless/headless.h"
#include "support/scoped_env.h"
#include "support/scratch_directory.h"
#include "support/screen_check.h"

namespace qd {

// The bytes of a dates file: each line ended by CR LF.
inline std::string DatesLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The bytes of a saved table: three lines a record, then "END".
inline std::string SavedDates(const std::vector<Reminder>& records) {
  std::vector<std::string> lines;
  for (const Reminder& r : records) lines.insert(lines.end(), {r.dateText, r.name, r.message});
  lines.push_back("END");
  return DatesLines(lines);
}

// `count` numbered records, all on `date`: "Name<n>", "Message <n>".
inline std::vector<Reminder> NumberedRecords(int count, std::string_view date = "12-25-1999") {
  std::vector<Reminder> records;
  for (int n = 1; n <= count; ++n) {
    records.push_back(
        {std::string(date), "Name" + std::to_string(n), "Message " + std::to_string(n)});
  }
  return records;
}

// `text` without the blanks at its end, as TextOf reads a row.
inline std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The text of `row` of `screen` from `column` on, without the blanks at its end.
inline std::string TextOf(const ScreenCells& screen, int row, int column = 1) {
  std::string text;
  for (int c = column; c <= kColumns; ++c) text += static_cast<char>(screen[row - 1][c - 1].code);
  return Trimmed(text);
}

// Whether `text` stands at (row, column) of `screen` with every character in
// foreground `color` on black.
inline ::testing::AssertionResult Shows(const ScreenCells& screen, int row, int column,
                                        std::string_view text, int color) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Cell cell = screen[row - 1][column - 1 + i];
    if (cell.code != static_cast<uint8_t>(text[i]) || cell.attr != color) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << column + i << ": wanted '" << text[i] << "' in "
             << color << ", found '" << static_cast<char>(cell.code) << "' in " << int{cell.attr}
             << "; the row reads \"" << TextOf(screen, row) << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

// The rows of `screen` that hold anything but blanks.
inline std::vector<int> UsedRows(const ScreenCells& screen) {
  std::vector<int> rows;
  for (int row = 1; row <= kRows; ++row)
    if (!TextOf(screen, row).empty()) rows.push_back(row);
  return rows;
}

// A headless clock that also keeps the screen as it stood at each pause.
class PauseRecordingClock : public HeadlessClock {
 public:
  // Pauses as the headless clock does and keeps the screen of the moment.
  void Pause(std::chrono::milliseconds duration) override {
    HeadlessClock::Pause(duration);
    if (console != nullptr) pauses.push_back(console->Screen());
  }
  Console* console = nullptr;
  std::vector<ScreenCells> pauses;
};

// The headless rig with the pause-recording clock.
struct EditorRig {
  EditorRig() { clock.console = &console; }
  HeadlessDisplay display;
  HeadlessKeyboard keys;
  PauseRecordingClock clock;
  HeadlessCommandRunner commands;
  Console console{display, keys, clock, commands};
};

class EditorTest : public ::testing::Test {
 protected:
  // Works in a fresh temporary directory, with a state folder of its own.
  void SetUp() override {
    scratch_.emplace("/tmp/qd-editor", test::ScratchDirectory::Enter::kYes);
    ASSERT_TRUE(scratch_->made());
    stateHome_.emplace("/tmp/qd-editor-state");
    ASSERT_TRUE(stateHome_->made());
    xdg_.emplace("XDG_STATE_HOME", stateHome_->path().string());
  }

  // Goes back to the directory the test started in and removes the temporary ones.
  void TearDown() override {
    EXPECT_EQ(checksRun_, checksPlanned_) << "a screen check of the script was never reached";
    xdg_.reset();
    stateHome_.reset();
    scratch_.reset();
  }

  // The editor's state folder: where the journals and the copies of emptied files go.
  std::filesystem::path StateDir() const { return stateHome_->path() / "quill-daystone"; }

  // Writes dates.qd with exactly `bytes`.
  static void WriteDatesFile(std::string_view bytes) {
    std::ofstream out("dates.qd", std::ios::binary);
    out << bytes;
  }

  // The bytes of dates.qd now, or "<missing>" when there is none.
  static std::string DatesFileBytes() {
    std::ifstream in("dates.qd", std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Runs the editor on the keys scripted so far and returns its exit status.
  int RunEditor() {
    Editor editor(rig.console);
    return rig.console.Run([&editor] { editor.StartEditor(); });
  }

  // Keeps the screen as it stands when the script reaches this point.
  void Snapshot() {
    rig.keys.Then([this] { snapshots.push_back(rig.console.Screen()); });
  }

  // Checks the whole screen as it stands when the script reaches this point.
  void ExpectScreenHere(std::vector<test::ExpectedRow> rows,
                        std::source_location where = std::source_location::current()) {
    ++checksPlanned_;
    rig.keys.Then([this, rows = std::move(rows), where] {
      ++checksRun_;
      test::ExpectScreen(rig.console, rows, where);
    });
  }

  // The keys that answer the first-run question with N (load the file) and
  // then make `choice` at the menu.
  void LoadThenChoose(std::string_view choice) {
    rig.keys.Type("N");
    rig.keys.Type(std::string(choice) + "\r");
  }

  // The current screen.
  const ScreenCells& Screen() const { return rig.console.Screen(); }
  // The text of `row` of the current screen from `column` on, trimmed.
  std::string Text(int row, int column = 1) const { return TextOf(Screen(), row, column); }

  EditorRig rig;
  std::vector<ScreenCells> snapshots;

 private:
  std::optional<test::ScratchDirectory> scratch_;
  std::optional<test::ScratchDirectory> stateHome_;
  std::optional<test::ScopedEnv> xdg_;
  int checksPlanned_ = 0;
  int checksRun_ = 0;
};

}  // namespace qd
