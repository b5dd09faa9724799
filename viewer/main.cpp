// qdview: the daily viewer.
#include <memory>

#include "common/unix_main.h"
#include "viewer/viewer.h"

// Runs the viewer on this terminal.
int main(int argc, char** argv) {
  const qd::ProgramInfo info{
      "qdview", "1.3",
      "Usage: qdview\n"
      "Shows today's reminders from dates.qd in the current directory, then waits\n"
      "at a prompt: * starts qddates, U lists the reminders still to come, C\n"
      "corrects the date and time; any other key ends."};
  return qd::RunUnixProgram(argc, argv, info, [](qd::Console& console) {
    auto viewer = std::make_shared<qd::Viewer>(console);
    return std::function<void()>([viewer] { viewer->StartViewer(); });
  });
}
