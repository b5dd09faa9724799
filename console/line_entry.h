// Typed line entry: a prompt, the line editor, and the reading of one text or
// number item from the typed line, with "Redo from start" until it fits.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

namespace qd {

inline constexpr std::size_t kMaxLineLength = 255;

// Thrown by EditLine when the break key (Ctrl-C) is pressed; the typed text
// is on the screen with the cursor at its end.
struct LineBreak {};

// Shows `prompt` and "? ", reads lines until one holds exactly one text item.
// Ctrl-C ends the program by the break end ("*Break*", then AbortProgram).
std::string EnterText(Console& console, std::string_view prompt);

// As EnterText for a number item (single precision).
float EnterNumber(Console& console, std::string_view prompt);

// The line editor: edits one line from the cursor position until Enter and
// returns it; the cursor is left where it stood when Enter was pressed (no
// line end), so the line end is made from that row. Throws LineBreak on Ctrl-C.
std::string EditLine(Console& console);

// The item rules applied to one typed line. Each returns false when the line
// does not hold exactly one item of its kind; ReadNumberItem raises the
// conversion faults ("Overflow", "Type mismatch").
bool ReadTextItem(std::string_view line, std::string& item);
bool ReadNumberItem(std::string_view line, float& item);

}  // namespace qd
