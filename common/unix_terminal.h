// The terminal's line settings: raw mode while the program runs, the settings
// found at start while an outside command runs and on every way out, signals
// from outside included.
#pragma once

#include <termios.h>

#include <string_view>

namespace qd {

// The raw settings derived from `found`: every key arrives as typed, at once,
// unechoed; output processing stays as it was.
termios RawSettings(const termios& found);

// Records the settings of terminal `fd` as found at start; false when `fd` is
// not a terminal (raw mode then changes nothing).
bool SaveTerminalModes(int fd);

// Puts the terminal into raw mode (derived from the settings found at start).
void EnterRawMode();

// Gives the terminal back the settings found at start.
void LeaveRawMode();

// Makes SIGTERM, SIGHUP, SIGINT and SIGQUIT from outside end the program with
// status 128 + the signal's number, after the settings found at start are back,
// `resetSequence` is written to `resetFd` (none when it is -1) and a save in
// progress has left no temporary file. A SIGCONT after a stop puts the
// terminal back into raw mode when the program is in the foreground (and asks
// for a repaint, see TakeContinued); a SIGWINCH notes a new size (TakeResized).
void InstallEndSignals(std::string_view resetSequence, int resetFd);

// True once after the program came back from a stop into the foreground while
// it had the terminal in raw mode: what the shell wrote meanwhile is on screen.
bool TakeContinued();

// True once after the terminal's size changed.
bool TakeResized();

// While an outside command runs, SIGINT and SIGQUIT (Ctrl-C, Ctrl-\ typed to
// the command) are for the command alone.
void SetOutsideCommandRunning(bool running);

}  // namespace qd
