// The sequences the programs send a VT/ANSI terminal, each named for what
// it makes the terminal do. Every byte the renderer writes, and the reset a
// signal handler writes, is made of these.
#pragma once

#include <string_view>

namespace qd::sequences {

// Control Sequence Introducer: ESC [, then parameters and a final byte.
inline constexpr std::string_view kCsi = "\x1b[";
// Ends a cursor position: CSI row ; column H.
inline constexpr char kCursorPositionFinal = 'H';
// Ends a colour setting: CSI parameters m (SgrForAttribute's).
inline constexpr char kGraphicRenditionFinal = 'm';

inline constexpr std::string_view kSaveCursor =
    "\x1b"
    "7";
inline constexpr std::string_view kRestoreCursor =
    "\x1b"
    "8";
// The scroll region: rows 1-24 (row 25 never moves), or the whole screen.
inline constexpr std::string_view kScrollTextArea = "\x1b[1;24r";
inline constexpr std::string_view kScrollWholeScreen = "\x1b[r";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// The cursor's shape (DECSCUSR): the terminal's own, a block, an underline.
inline constexpr std::string_view kDefaultCursorShape = "\x1b[0 q";
inline constexpr std::string_view kBlockCursor = "\x1b[2 q";
inline constexpr std::string_view kUnderlineCursor = "\x1b[4 q";
// The terminal's own colours, and those with blinking (for NO_COLOR).
inline constexpr std::string_view kPlainColors = "\x1b[0m";
inline constexpr std::string_view kPlainColorsBlinking = "\x1b[0;5m";
inline constexpr std::string_view kCursorHome = "\x1b[H";
inline constexpr std::string_view kClearScreen = "\x1b[2J";
// Asks where the cursor stands; the answer is CSI row ; column R.
inline constexpr std::string_view kCursorPositionQuery = "\x1b[6n";
inline constexpr std::string_view kBell = "\a";
inline constexpr std::string_view kLineEnd = "\r\n";
// A line feed on the scroll region's last row scrolls the region up a row.
inline constexpr std::string_view kLineFeed = "\n";

}  // namespace qd::sequences
