#include "host/unix_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "host/command_interpreter.h"
#include "os/data_folder.h"
#include "os/file_io.h"
#include "os/program_folder.h"
#include "os/system_clock.h"
#include "terminal/raw_mode.h"
#include "terminal/terminal_display.h"
#include "terminal/terminal_keyboard.h"
#include "terminal/terminal_output.h"
#include "terminal/transcript_display.h"

namespace qd {

namespace {

constexpr int kNeededRows = 24;
constexpr std::chrono::milliseconds kCursorQueryTimeout{300};
// One constant, kept whole in the program file: a literal in a concatenation
// is stored in pieces, whose stumps ("addres") lintian takes for misspellings.
constexpr std::string_view kNeedsAddressing = "the screens need a terminal with cursor addressing";

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no
// file the program opens later takes their place.
void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      FileDescriptor opened(open("/dev/null", O_RDWR));
      // The lowest free number is taken: the missing one itself, kept open.
      if (opened.get() == fd) {
        (void)opened.Release();
      } else if (opened.valid()) {
        dup2(opened.get(), fd);
      }
    }
  }
}

// The size of the terminal on `fd` as (rows, columns); 25x80 when it cannot be read.
std::pair<int, int> TerminalSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return {kRows, kColumns};
  }
  return {size.ws_row, size.ws_col};
}

// `text` with control bytes written as \xNN, so that a message cannot upset
// the terminal it is shown on.
std::string Escaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      escaped += escape;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// `text` between single quotes, escaped.
std::string Quoted(std::string_view text) {
  return "'" + Escaped(text) + "'";
}

// Writes `text` and a line end to `stream`.
void PrintLineTo(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

CommandLine ReadCommandLine(std::string_view program, int argc, char** argv, bool takesList) {
  CommandLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] ? argv[i] : "";
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && (argument == "--help" || argument == "--version")) {
      if (line.request == CommandLine::Request::kRun) {
        line.request =
            argument == "--help" ? CommandLine::Request::kHelp : CommandLine::Request::kVersion;
      }
      continue;
    }
    if (!optionsEnded && takesList && argument == "--list") {
      // DAYS, when given, is the next argument; a following option is none.
      int days = 0;
      if (i + 1 < argc && argv[i + 1] && !std::string_view(argv[i + 1]).starts_with("--")) {
        const std::string_view text = argv[++i];
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, days);
        if (text.empty() || stop != end || error != std::errc() || days < 0 ||
            days > kMaxListDays) {
          return {CommandLine::Request::kRefused,
                  std::string(program) + ": --list takes a number of days from 0 to " +
                      std::to_string(kMaxListDays) + ", not " + Quoted(text)};
        }
      }
      if (line.request == CommandLine::Request::kRun) {
        line.request = CommandLine::Request::kList;
        line.listDays = days;
      }
      continue;
    }
    std::string refusal;
    if (!optionsEnded && (argument.starts_with("--help=") || argument.starts_with("--version="))) {
      refusal =
          "option '" + std::string(argument.substr(0, argument.find('='))) + "' takes no value";
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      refusal = "unknown option " + Quoted(argument);
    } else {
      refusal = "unexpected argument " + Quoted(argument);
    }
    return {CommandLine::Request::kRefused, std::string(program) + ": " + refusal};
  }
  return line;
}

std::string UsageText(const ProgramInfo& info) {
  std::string options;
  if (info.list) {
    options =
        "  --help         show this help and exit\n"
        "  --version      show the version and exit\n"
        "  --list [DAYS]  print the reminders of today and of the next DAYS days\n"
        "                 (0 to " +
        std::to_string(kMaxListDays) + ", default 0) as plain lines, and exit\n";
  } else {
    options =
        "  --help     show this help and exit\n"
        "  --version  show the version and exit\n";
  }
  return "Usage: " + info.name + " [--help | --version" + (info.list ? " | --list [DAYS]" : "") +
         "]\n" + info.summary +
         "\n"
         "\n" +
         options +
         "\n"
         "dates.qd is in the current directory, or in the folder that " +
         kDataFolderVariable +
         "\n"
         "names; NO_COLOR (not empty) shows the screens without colours.\n"
         "See " +
         info.name + "(1).";
}

std::string FailureLine(std::string_view program, const Fault& fault) {
  std::string cause = fault.detail();
  if (cause.empty()) {
    cause = fault.text();
    if (!fault.where().empty()) cause += " (in " + fault.where() + ")";
  }
  return std::string(program) + ": " + Escaped(cause);
}

std::optional<std::string> StartupStop(std::string_view program, bool outputIsTerminal,
                                       const char* term, int rows, int columns) {
  if (!outputIsTerminal) return std::nullopt;
  const std::string name(program);
  if (term == nullptr || *term == '\0') {
    return name + ": TERM is not set; " + std::string(kNeedsAddressing);
  }
  if (std::string_view(term) == "dumb") {
    return name + ": TERM is \"dumb\"; " + std::string(kNeedsAddressing);
  }
  if (columns < kColumns || rows < kNeededRows) {
    return name + ": the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
           "; it needs at least " + std::to_string(kColumns) + "x" + std::to_string(kNeededRows);
  }
  return std::nullopt;
}

int RunUnixProgram(int argc, char** argv, const ProgramInfo& info,
                   const ProgramMaker& makeProgram) {
  OpenMissingStandardDescriptors();
  // A broken pipe or a file-size limit is an ordinary write error, not the program's end.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  const CommandLine line = ReadCommandLine(info.name, argc, argv, static_cast<bool>(info.list));
  switch (line.request) {
    case CommandLine::Request::kHelp:
      PrintLineTo(stdout, UsageText(info));
      return 0;
    case CommandLine::Request::kVersion:
      PrintLineTo(stdout, info.name + " " + info.version);
      return 0;
    case CommandLine::Request::kRefused:
      PrintLineTo(stderr, line.refusal);
      PrintLineTo(stderr, UsageText(info));
      return 2;
    case CommandLine::Request::kRun:
    case CommandLine::Request::kList:
      break;
  }
  if (auto stop = EnterDataFolder(info.name)) {
    PrintLineTo(stderr, *stop);
    return 1;
  }
  // The list needs no terminal and draws no screen.
  if (line.request == CommandLine::Request::kList) return info.list(line.listDays);

  const bool inputIsTerminal = isatty(STDIN_FILENO) == 1;
  const bool outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  const auto [rows, columns] = TerminalSize(STDOUT_FILENO);
  if (auto stop = StartupStop(info.name, outputIsTerminal, std::getenv("TERM"), rows, columns)) {
    PrintLineTo(stderr, *stop);
    return 1;
  }

  // The displays: the screen on a terminal, else the printed text as a byte stream.
  // (A redirected output is not a terminal: the bytes go straight to it.)
  TerminalOutput output(STDOUT_FILENO);
  const auto sink = [&output](std::string_view bytes) { return output.Send(bytes); };
  std::unique_ptr<TerminalDisplay> terminal;
  std::unique_ptr<TranscriptDisplay> transcript;
  Display* display;
  if (outputIsTerminal) {
    terminal = std::make_unique<TerminalDisplay>(TraitsFromEnvironment(rows, columns), sink);
    terminal->SetDrain([&output] { return output.Drain(); });
    terminal->SetEndRowListener(SetEndCursorRow);
    // While a save waits for the disk, the screen goes on being drawn.
    terminal->SetPump([&output] { output.Pump(); });
    display = terminal.get();
  } else {
    transcript = std::make_unique<TranscriptDisplay>(sink);
    display = transcript.get();
  }
  if (inputIsTerminal) SaveTerminalModes(STDIN_FILENO);
  InstallEndSignals(terminal ? terminal->EmergencyResetSequence() : std::string(),
                    terminal ? STDOUT_FILENO : -1, info.signalCleanUp);
  EnterRawMode();

  TerminalKeyboard keyboard(STDIN_FILENO, inputIsTerminal);
  std::pair<int, int> startCursor{1, 1};
  const bool canQueryCursor = inputIsTerminal && outputIsTerminal;
  if (canQueryCursor) {
    if (auto position = keyboard.QueryCursor(STDOUT_FILENO, kCursorQueryTimeout)) {
      startCursor = *position;
    }
  }
  if (terminal) {
    terminal->Start();
    // Back from a stop or at a new size, the screen is drawn whole again.
    keyboard.SetOnLook([&terminal] {
      if (TakeResized()) {
        TakeContinued();
        const auto [newRows, newColumns] = TerminalSize(STDOUT_FILENO);
        terminal->Resize(newRows, newColumns);
      } else if (TakeContinued()) {
        terminal->Repaint();
      }
    });
    if (canQueryCursor) {
      terminal->SetCursorQuery(
          [&keyboard] { return keyboard.QueryCursor(STDOUT_FILENO, kCursorQueryTimeout); });
    }
  }

  int status = 0;
  std::optional<Fault> ended;  // the fault that ended the run, if one did
  std::exception_ptr failure;
  try {
    SystemClock clock(ClockStateDirectory());
    if (terminal) clock.SetDiskWait([&terminal] { terminal->SendPending(); });
    Console* running = nullptr;
    CommandInterpreter::Hooks hooks;
    hooks.beforeExternal = [&] {
      if (running) running->Flush();
      if (terminal) terminal->Suspend();
      SetOutsideCommandRunning(true);
      LeaveRawMode();
    };
    hooks.afterExternal = [&] {
      EnterRawMode();
      SetOutsideCommandRunning(false);
      if (terminal) {
        // The command's output stays: a new size is taken without a repaint.
        TakeContinued();
        if (TakeResized()) {
          const auto [newRows, newColumns] = TerminalSize(STDOUT_FILENO);
          terminal->Resize(newRows, newColumns, false);
        }
        terminal->Resume();
      }
    };
    CommandInterpreter commands(clock, ProgramDirectory(), hooks);
    Console console(*display, keyboard, clock, commands);
    running = &console;
    console.SetStartCursor(startCursor.first, startCursor.second);
    const std::function<void()> program = makeProgram(console);
    status = console.Run(program);
    ended = console.Failure();
  } catch (const Fault& fault) {
    ended = fault;
  } catch (...) {
    // A failure of the program itself: the terminal is put right before it goes on.
    failure = std::current_exception();
  }
  if (terminal) terminal->Finish();
  if (transcript && !transcript->Finish() && !ended) ended = OutputFault(errno);
  LeaveRawMode();
  if (failure) std::rethrow_exception(failure);
  if (ended) {
    PrintLineTo(stderr, FailureLine(info.name, *ended));
    return kFailureStatus;
  }
  return status;
}

}  // namespace qd
