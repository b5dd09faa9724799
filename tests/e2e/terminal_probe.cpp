// qd_terminal_probe: draws glyphs and colours on the terminal console, waits
// for keys and ends in the way its first argument names, so that the
// end-to-end tests can watch the display, the raw mode and every way out.
//
//   show     colours, glyphs and row 25; one key ends it normally
//   fault    as show, then a key raises a fault with no handler (the fatal path)
//   wait     shows READY and waits for keys until a signal ends it
//   scroll   fills row 25, then prints 30 lines through rows 1-24; one key ends it
//   echo     prints the code of every key on its own line until the input ends
//   command  runs an outside command that records the terminal's modes
//   bottom   ends with the cursor on row 25, as the viewer does
//   here     prints HERE where the terminal's cursor stood at start
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "console/console.h"
#include "core/faults.h"
#include "host/unix_program.h"

namespace {

// Records this process's id in probe.pid, where the tests send their signals.
void WritePid() {
  std::ofstream("probe.pid") << getpid() << "\n";
}

// Draws colours, glyphs, the blink bit and row 25, and READY on row 10.
void ShowScreen(qd::Console& console) {
  console.SetColor(15, 0);
  console.ClearScreen();
  console.PrintLine("PROBE");
  for (int foreground = 0; foreground < 16; ++foreground) {
    console.SetColor(foreground, foreground == 0 ? 7 : 0);
    console.PrintText(std::string(1, "0123456789ABCDEF"[foreground]));
  }
  console.SetColor(15, 0);
  console.PrintLine("");
  console.SetColor(14, 1);
  console.PrintText("YELLOW ON BLUE");
  console.SetColor(30, 0);
  console.PrintLine(" BLINK");
  console.SetColor(10, 0);
  console.PrintLine("GLYPHS \x01\xB4\xC3 END");
  console.SetColor(15, 0);
  console.Locate(25, 1);
  console.PrintText("ROW25");
  console.Locate(10, 5);
  console.PrintText("READY");
}

// Prints the number of each key's first byte, a line each.
void EchoKeys(qd::Console& console) {
  console.SetColor(7, 0);
  console.ClearScreen();
  console.PrintLine("ECHO \x01\xB4\xC3");
  for (;;) {
    const std::string key = console.NextKey();
    console.PrintNumber(static_cast<unsigned char>(key[0]));
    console.PrintLine("");
  }
}

// Runs the probe's program in the mode given.
void RunProbe(qd::Console& console, const std::string& mode) {
  WritePid();
  if (mode == "echo") EchoKeys(console);
  if (mode == "scroll") {
    console.ClearScreen();
    console.Locate(25, 1);
    console.PrintText("FIXED25");
    console.Locate(1, 1);
    for (int line = 1; line <= 30; ++line) console.PrintLine("LINE " + std::to_string(line));
    console.PrintText("READY");
    console.NextKey();
    console.EndProgram();
  }
  if (mode == "here") {
    console.PrintText("HERE");
    console.NextKey();
    console.EndProgram();
  }
  if (mode == "bottom") {
    console.ClearScreen();
    console.PrintText("TOP");
    console.Locate(24, 1);
    console.PrintText("ROW24");
    console.Locate(25, 1);
    console.NextKey();
    console.EndProgram();
  }
  if (mode == "command") {
    console.ClearScreen();
    console.PrintLine("BEFORE");
    // The command also leaves echo off: the program must not keep that.
    console.RunCommand("stty -g > during; stty -echo; printf 'FROM COMMAND'");
    console.PrintText("|AFTER");
    console.NextKey();
    console.EndProgram();
  }
  ShowScreen(console);
  for (;;) {
    const std::string key = console.NextKey();
    if (mode == "wait") continue;
    console.Locate(11, 5);
    console.PrintText("KEY");
    console.PrintNumber(static_cast<unsigned char>(key[0]));
    if (mode == "fault") qd::RaiseFault(qd::kIllegalFunctionCall, "the probe");
    console.EndProgram();
  }
}

}  // namespace

// Runs the probe in the mode its first argument names; the mode is taken off
// the command line, which is left with the options alone.
int main(int argc, char** argv) {
  std::string mode = "show";
  if (argc > 1 && argv[1][0] != '-') {
    mode = argv[1];
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  const qd::ProgramInfo info{"qd_terminal_probe", "0.1",
                             "Draws on the terminal and ends in the way MODE names."};
  return qd::RunUnixProgram(argc, argv, info, [&](qd::Console& console) {
    return std::function<void()>([&console, mode] { RunProbe(console, mode); });
  });
}
