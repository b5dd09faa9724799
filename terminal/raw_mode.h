// The terminal's line settings: raw mode while the program runs, the settings
// found at start while an outside command runs and on every way out, signals
// from outside included.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace qd {

// The raw settings derived from `found`: every key arrives as typed, at once,
// unechoed; output processing stays as it was.
termios RawSettings(const termios& found);

// Records the settings of terminal `fd` as found at start; false when `fd` is
// not a terminal (raw mode then changes nothing).
bool SaveTerminalModes(int fd);

// The program takes the terminal: raw mode (derived from the settings found
// at start), and from now on the signal handlers give the terminal back.
void EnterRawMode();

// The program gives the terminal up (to an outside command, or at its end):
// the settings found at start, and the signal handlers leave the terminal alone.
void LeaveRawMode();

// Installs the handlers of the signals that end or stop the program. Each
// one, while the program holds the terminal (EnterRawMode) and is in the
// terminal's foreground, first gives it back as a normal end does: the
// settings found at start, `resetSequence` written to `resetFd` (none when it
// is -1), then the cursor to the start of the row SetEndCursorRow gave.
// Done with SIGTTOU blocked, so a program in the background never stops in
// its handler; in the background the terminal is left to the shell.
//  - SIGTERM, SIGHUP, SIGINT, SIGQUIT end the program with status
//    128 + the signal's number, after `cleanUp` (when given; it must be
//    async-signal-safe) has left nothing half done: the editor hands over
//    the removal of a save's temporary file.
//  - SIGTSTP stops the program; SIGCONT after a stop (or at once, when the
//    system discards the stop) takes raw mode again when the program is in
//    the foreground, and asks for a repaint (see TakeContinued).
//  - The other signals whose default action ends the program (SIGUSR1,
//    SIGALRM, SIGABRT, SIGSEGV, the real-time signals, ...) and that are not
//    ignored end it by that default action once the terminal is back, so
//    that statuses and core dumps stay true. In a sanitizer build the
//    signals of a faulting instruction (SIGSEGV, SIGBUS, SIGFPE, SIGILL) stay
//    the sanitizer's.
//  - SIGWINCH notes a new size (TakeResized).
// A signal other than the four end signals that is ignored at start (the
// program was started to do nothing on it) stays ignored.
void InstallEndSignals(std::string_view resetSequence, int resetFd,
                       void (*cleanUp)() noexcept = nullptr);

// True in a sanitizer build: its runtime keeps the signals of a faulting
// instruction (SIGSEGV, SIGBUS, SIGFPE, SIGILL) and reports them itself.
bool FaultSignalsLeftToSanitizer();

// Sets where the handlers leave the cursor: column 1 of terminal row `row`;
// with `row` one past the terminal's `rows`, on its last row after the whole
// screen has scrolled up one row; with 0 (not known), on a new line.
void SetEndCursorRow(int row, int rows);

// Writes into `out` the bytes that move the cursor as SetEndCursorRow says
// for `row` and `rows`, with async-signal-safe code; returns how many.
std::size_t EndCursorMove(int row, int rows, char (&out)[24]);

// True once after the program came back from a stop into the foreground while
// it had the terminal in raw mode: what the shell wrote meanwhile is on screen.
bool TakeContinued();

// True once after the terminal's size changed.
bool TakeResized();

// While an outside command runs, SIGINT and SIGQUIT (Ctrl-C, Ctrl-\ typed to
// the command) are for the command alone.
void SetOutsideCommandRunning(bool running);

}  // namespace qd
