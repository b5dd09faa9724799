// qdical: the dates file to and from iCalendar.
#include <csignal>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "os/system_clock.h"
#include "qdical/ical_program.h"
#include "store/dates_save.h"

namespace {

// Removes the temporary file of a save in progress, then ends by the signal as usual.
extern "C" void EndBySignal(int signal) {
  qd::RemovePendingSaveFile();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

// Runs qdical on this process's standard streams.
int main(int argc, char** argv) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, EndBySignal);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    qd::SystemClock clock(qd::ClockStateDirectory());
    qd::IcalProgram program(clock, std::cin, std::cout, std::cerr);
    return program.Run(arguments);
  } catch (const std::bad_alloc&) {
    std::cerr << "qdical: out of memory" << std::endl;
    return qd::kIcalBadInput;
  }
}
