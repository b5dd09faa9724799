#include "terminal/raw_mode.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "terminal/terminal_sequences.h"

namespace qd {

namespace {

// Everything the signal handlers read is fixed before they are installed, or
// is a sig_atomic_t.
termios foundModes{};
int terminalFd = -1;
volatile sig_atomic_t haveFoundModes = 0;
termios rawModes{};
volatile sig_atomic_t holding = 0;  // the program has the terminal (raw mode, if it is one)
volatile sig_atomic_t commandRunning = 0;
volatile sig_atomic_t continued = 0;  // back from a stop, the screen to be repainted
volatile sig_atomic_t resized = 0;    // the terminal's size changed
// Where the handlers leave the cursor (SetEndCursorRow): row << 8 | rows, in
// one value, so that a handler never sees half of a change.
volatile sig_atomic_t endCursor = 0;
char resetBytes[128];
size_t resetLength = 0;
int resetOutput = -1;
// What an ending signal runs before the program ends (InstallEndSignals).
void (*endCleanUp)() noexcept = nullptr;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The signals of a faulting instruction: in a sanitizer build, the sanitizer's.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The other signals whose default action ends the program (the faults and
// the real-time signals apart).
constexpr int kOtherEndingSignals[] = {
    SIGUSR1,   SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM, SIGABRT, SIGXCPU, SIGSYS, SIGTRAP, SIGPOLL,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

// Sets `modes` on the terminal, going on after interrupting signals.
void ApplyModes(const termios& modes) {
  while (tcsetattr(terminalFd, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

// True when terminal `fd` has this process's group in its foreground.
bool InForeground(int fd) {
  return tcgetpgrp(fd) == getpgrp();
}

// Writes all of `bytes` to `fd` from a signal handler, as far as it goes.
void WriteFromHandler(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

// Gives the terminal back from a signal handler as a normal end does, with
// only async-signal-safe calls; leaves it alone while the program does not
// hold it or is in the background (the handlers run with SIGTTOU blocked, so
// this check is what keeps a background program off the shell's terminal).
void GiveBackTerminal() {
  if (holding == 0) return;
  const int saved = errno;
  if (resetOutput >= 0 && InForeground(resetOutput)) {
    WriteFromHandler(resetOutput, resetBytes, resetLength);
    char move[24];
    const int cursor = endCursor;
    WriteFromHandler(resetOutput, move, EndCursorMove(cursor >> 8, cursor & 0xFF, move));
  }
  if (haveFoundModes != 0 && InForeground(terminalFd)) tcsetattr(terminalFd, TCSANOW, &foundModes);
  errno = saved;
}

// Ends the program for SIGTERM, SIGHUP, SIGINT or SIGQUIT from outside.
void OnEndSignal(int signal) {
  if (commandRunning != 0 && (signal == SIGINT || signal == SIGQUIT)) return;
  GiveBackTerminal();
  if (endCleanUp != nullptr) endCleanUp();
  _exit(128 + signal);
}

// Takes `signal`'s default action now, from inside its handler: the default
// disposition, the signal unblocked, raised again. Returns only after a stop.
void TakeDefaultAction(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  sigprocmask(SIG_BLOCK, &only, nullptr);
}

// Ends the program for another ending signal by that signal's default action.
void OnOtherEndingSignal(int signal) {
  GiveBackTerminal();
  if (endCleanUp != nullptr) endCleanUp();
  TakeDefaultAction(signal);
  // Not reached: the default action of every signal handled here ends the program.
  _exit(128 + signal);
}

// The mask every terminal handler runs with: the other terminal signals wait,
// and SIGTTOU cannot stop a background program inside its handler.
sigset_t HandlerMask() {
  sigset_t mask;
  sigemptyset(&mask);
  for (int signal : kEndSignals) sigaddset(&mask, signal);
  for (int signal : kFaultSignals) sigaddset(&mask, signal);
  for (int signal : kOtherEndingSignals) sigaddset(&mask, signal);
  sigaddset(&mask, SIGTSTP);
  sigaddset(&mask, SIGTTOU);
  return mask;
}

// HandlerMask, made once by InstallEndSignals before any handler is installed.
sigset_t handlerMask{};

// Installs `handler` for `signal` with the handlers' mask; true when it was
// installed, with what was there before in `before` when that is given.
bool Install(int signal, void (*handler)(int), struct sigaction* before = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = handlerMask;
  action.sa_flags = SA_RESTART;
  return sigaction(signal, &action, before) == 0;
}

// Takes the terminal again after a stop: raw mode, and a repaint asked for
// (what the shell wrote meanwhile is on screen), but only in the foreground:
// a program continued in the background leaves the terminal to the shell.
void TakeTerminalAgain() {
  if (holding == 0 || commandRunning != 0) return;
  if (haveFoundModes != 0 && InForeground(terminalFd)) {
    tcsetattr(terminalFd, TCSANOW, &rawModes);
  }
  if (InForeground(resetOutput >= 0 ? resetOutput : terminalFd)) continued = 1;
}

// Stopped from outside (SIGTSTP): the terminal back as at a normal end, then
// the stop itself, by the default action. After SIGCONT the program goes on
// where it was, on its terminal again; so it does at once when the system
// discards the stop (a process group that no job-control shell looks after).
void OnStopSignal(int) {
  const int saved = errno;
  GiveBackTerminal();
  TakeDefaultAction(SIGTSTP);
  TakeTerminalAgain();
  Install(SIGTSTP, OnStopSignal);
  errno = saved;
}

// Installs `handler` for `signal` unless the signal is ignored: the program
// was started to do nothing on it. One call installs the handler and tells
// what was there; an ignored signal is ignored again at once. The caller
// holds every signal blocked meanwhile, so the handler never takes one, and
// one that came in between is dropped when the signal is ignored again.
void InstallUnlessIgnored(int signal, void (*handler)(int)) {
  struct sigaction found {};
  if (Install(signal, handler, &found) && found.sa_handler == SIG_IGN) {
    sigaction(signal, &found, nullptr);
  }
}

// Back from a stop (SIGTSTP, SIGSTOP): the shell that took the terminal
// meanwhile has put its own settings back.
void OnContinue(int) {
  const int saved = errno;
  TakeTerminalAgain();
  errno = saved;
}

// The terminal's size changed: the program's next look at the keyboard takes it.
void OnResize(int) {
  resized = 1;
}

// Writes `value` (0 to 9999) in decimal at `out`; returns how many digits.
size_t WriteDecimal(int value, char* out) {
  char digits[8];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < sizeof digits);
  for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

}  // namespace

termios RawSettings(const termios& found) {
  termios raw = found;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);    // Ctrl-S and Ctrl-Q are keys, not flow control
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL);   // Enter stays 13, Ctrl-J 10
  raw.c_iflag &= ~static_cast<tcflag_t>(INLCR);   // Ctrl-J is not turned into 13
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNCR);   // Enter is not dropped
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT);  // a break condition sends no SIGINT
  raw.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);  // bytes keep their eighth bit (UTF-8)
  raw.c_iflag &= ~static_cast<tcflag_t>(INPCK);   // no parity checking on a pseudo-terminal
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // keys are not echoed by the terminal
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // keys arrive at once, not line by line
  raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);    // Ctrl-C, Ctrl-Z, Ctrl-\ arrive as keys
  raw.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // Ctrl-V and Ctrl-O arrive as keys
  raw.c_cflag |= CS8;                             // eight-bit characters
  raw.c_cc[VMIN] = 0;                             // a read returns at once ...
  raw.c_cc[VTIME] = 0;                            // ... with whatever is waiting
  // No output processing: the output writes CR LF itself where it needs one,
  // and the kernel's byte-by-byte pass over the output (column counting, LF
  // to CR LF) cost more than drawing the clean-up's dots themselves.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return raw;
}

bool SaveTerminalModes(int fd) {
  termios modes{};
  if (!isatty(fd) || tcgetattr(fd, &modes) != 0) return false;
  foundModes = modes;
  rawModes = RawSettings(modes);
  terminalFd = fd;
  haveFoundModes = 1;
  return true;
}

void EnterRawMode() {
  holding = 1;
  if (haveFoundModes != 0) ApplyModes(rawModes);
}

void LeaveRawMode() {
  holding = 0;
  if (haveFoundModes != 0) ApplyModes(foundModes);
}

void InstallEndSignals(std::string_view resetSequence, int resetFd, void (*cleanUp)() noexcept) {
  resetLength = std::min(resetSequence.size(), sizeof resetBytes);
  std::memcpy(resetBytes, resetSequence.data(), resetLength);
  resetOutput = resetFd;
  endCleanUp = cleanUp;
  handlerMask = HandlerMask();
  // Every signal waits while the handlers go in (InstallUnlessIgnored).
  sigset_t all;
  sigset_t blocked;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &blocked);
  for (int signal : kEndSignals) Install(signal, OnEndSignal);
  InstallUnlessIgnored(SIGTSTP, OnStopSignal);
  for (int signal : kOtherEndingSignals) InstallUnlessIgnored(signal, OnOtherEndingSignal);
  if (!kSanitizerBuild) {
    for (int signal : kFaultSignals) InstallUnlessIgnored(signal, OnOtherEndingSignal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    InstallUnlessIgnored(signal, OnOtherEndingSignal);
  }
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
  struct sigaction resume {};
  resume.sa_handler = OnContinue;
  sigemptyset(&resume.sa_mask);
  resume.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &resume, nullptr);
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &resize, nullptr);
}

bool FaultSignalsLeftToSanitizer() {
  return kSanitizerBuild;
}

void SetEndCursorRow(int row, int rows) {
  endCursor = std::clamp(row, 0, 0xFF) << 8 | std::clamp(rows, 0, 0xFF);
}

std::size_t EndCursorMove(int row, int rows, char (&out)[24]) {
  size_t length = 0;
  // Byte by byte: this runs in signal handlers.
  auto append = [&out, &length](std::string_view bytes) {
    for (const char byte : bytes) out[length++] = byte;
  };
  if (row <= 0 || rows <= 0) {
    append(sequences::kLineEnd);
    return length;
  }
  const bool scroll = row > rows;
  append(sequences::kCsi);
  length += WriteDecimal(scroll ? rows : row, out + length);
  append(";1");
  out[length++] = sequences::kCursorPositionFinal;
  if (scroll) append(sequences::kLineEnd);
  return length;
}

bool TakeContinued() {
  if (continued == 0) return false;
  continued = 0;
  return true;
}

bool TakeResized() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

void SetOutsideCommandRunning(bool running) {
  commandRunning = running ? 1 : 0;
}

}  // namespace qd
