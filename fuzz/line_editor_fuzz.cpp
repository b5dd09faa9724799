// Types random keys into the line entries on the headless console: EnterText,
// EnterNumber and the bare line editor, from a random start position and in
// random colours. No entry may crash or hang, no line may pass 255 bytes, the
// cursor must stay on the screen and no cell outside rows 1-25 may be written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/line_entry.h"
#include "fuzz/fuzz_keys.h"
#include "headless/headless.h"

namespace {

[[noreturn]] void Broken(const char* what, int a = 0, int b = 0) {
  std::fprintf(stderr, "line entry: %s (%d, %d)\n", what, a, b);
  std::abort();
}

// A headless display that checks every cell and cursor position it is told.
class CheckingDisplay : public qd::HeadlessDisplay {
 public:
  void PutCell(int row, int column, qd::Cell cell) override {
    if (row < 1 || row > qd::kRows || column < 1 || column > qd::kColumns) {
      Broken("cell written off the screen", row, column);
    }
    HeadlessDisplay::PutCell(row, column, cell);
  }
  void SetCursor(int row, int column, qd::CursorShape cursorShape) override {
    if (row < 1 || row > qd::kRows || column < 1 || column > qd::kColumns) {
      Broken("display cursor off the screen", row, column);
    }
    HeadlessDisplay::SetCursor(row, column, cursorShape);
  }
};

struct CheckingRig {
  CheckingDisplay display;
  qd::HeadlessKeyboard keys;
  qd::HeadlessClock clock;
  qd::HeadlessCommandRunner commands;
  qd::Console console{display, keys, clock, commands};
};

// The console's own cursor: rows 1-25, columns 1-80 or the pending wrap.
void CheckCursor(const qd::Console& console) {
  if (console.CursorRow() < 1 || console.CursorRow() > qd::kRows || console.CursorColumn() < 1 ||
      console.CursorColumn() > qd::kPendingWrap) {
    Broken("console cursor off the screen", console.CursorRow(), console.CursorColumn());
  }
}

constexpr int kMaxKeys = 4000;

}  // namespace

// Input: mode, start row, start column, colours, a prompt length, the prompt, then the keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t mode = data[0];
  const int startRow = data[1] % qd::kRows + 1;
  const int startColumn = data[2] % qd::kColumns + 1;
  const int foreground = data[3] % 16;
  const int background = (data[3] >> 4) % 8;
  const std::size_t promptLength = std::min<std::size_t>(data[4] % 100, size - 5);
  const std::string prompt(reinterpret_cast<const char*>(data) + 5, promptLength);
  const std::string_view keys(reinterpret_cast<const char*>(data) + 5 + promptLength,
                              size - 5 - promptLength);

  CheckingRig rig;
  rig.display.redirected = (mode & 4) != 0;
  rig.keys.redirected = (mode & 8) != 0;
  qd::fuzz::ScriptKeys(rig.keys, keys, kMaxKeys, [&rig] { CheckCursor(rig.console); });

  int entries = 0;
  rig.console.Run([&] {
    rig.console.Locate(startRow, startColumn);
    rig.console.SetColor(foreground, background);
    for (;;) {
      // Each entry that returns starts the next one where it left the cursor.
      const int kind = (mode & 3) == 3 ? entries % 3 : mode & 3;
      ++entries;
      CheckCursor(rig.console);
      std::string text;
      switch (kind) {
        case 0:
          text = qd::EnterText(rig.console, prompt);
          break;
        case 1:
          qd::EnterNumber(rig.console, prompt);
          break;
        default:
          try {
            text = qd::EditLine(rig.console);
          } catch (const qd::LineBreak&) {
            // The bare editor leaves the break to its caller; go on typing.
          }
          break;
      }
      if (text.size() > qd::kMaxLineLength) Broken("line too long", static_cast<int>(text.size()));
      CheckCursor(rig.console);
      if (rig.console.Foreground() != foreground || rig.console.Background() != background) {
        Broken("colours changed", rig.console.Foreground(), rig.console.Background());
      }
    }
  });
  CheckCursor(rig.console);
  return 0;
}
