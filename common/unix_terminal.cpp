#include "common/unix_terminal.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/dates_file.h"

namespace qd {

namespace {

// Everything the signal handler reads is fixed before the handler is installed.
termios foundModes{};
int terminalFd = -1;
volatile sig_atomic_t haveFoundModes = 0;
termios rawModes{};
volatile sig_atomic_t rawActive = 0;  // raw mode is what the program wants now
volatile sig_atomic_t commandRunning = 0;
volatile sig_atomic_t continued = 0;  // back from a stop, the screen to be repainted
volatile sig_atomic_t resized = 0;    // the terminal's size changed
char resetBytes[128];
size_t resetLength = 0;
int resetOutput = -1;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Sets `modes` on the terminal, going on after interrupting signals.
void ApplyModes(const termios& modes) {
  while (tcsetattr(terminalFd, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

// Ends the program for a signal from outside, with only async-signal-safe calls.
void OnEndSignal(int signal) {
  if (commandRunning != 0 && (signal == SIGINT || signal == SIGQUIT)) return;
  if (haveFoundModes != 0) tcsetattr(terminalFd, TCSANOW, &foundModes);
  if (resetOutput >= 0) {
    ssize_t ignored = write(resetOutput, resetBytes, resetLength);
    (void)ignored;
  }
  RemovePendingSaveFile();
  _exit(128 + signal);
}

// Back from a stop (SIGTSTP, SIGSTOP): the shell that took the terminal
// meanwhile has put its own settings back, so raw mode is set again, but only
// in the foreground: a program continued in the background leaves the
// terminal to the shell.
void OnContinue(int) {
  const int saved = errno;
  if (haveFoundModes != 0 && rawActive != 0 && commandRunning == 0 &&
      tcgetpgrp(terminalFd) == getpgrp()) {
    tcsetattr(terminalFd, TCSANOW, &rawModes);
    continued = 1;
  }
  errno = saved;
}

// The terminal's size changed: the program's next look at the keyboard takes it.
void OnResize(int) {
  resized = 1;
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
  if (haveFoundModes == 0) return;
  ApplyModes(rawModes);
  rawActive = 1;
}

void LeaveRawMode() {
  if (haveFoundModes == 0) return;
  rawActive = 0;
  ApplyModes(foundModes);
}

void InstallEndSignals(std::string_view resetSequence, int resetFd) {
  resetLength = std::min(resetSequence.size(), sizeof resetBytes);
  std::memcpy(resetBytes, resetSequence.data(), resetLength);
  resetOutput = resetFd;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  // One end at a time: the other end signals wait while the handler runs.
  for (int signal : kEndSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (int signal : kEndSignals) sigaction(signal, &action, nullptr);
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
