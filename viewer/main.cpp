// qdview: the daily viewer.
#include <memory>

#include "common/unix_main.h"
#include "common/version.h"
#include "viewer/viewer.h"

// Runs the viewer on this terminal.
int main(int argc, char** argv) {
  const qd::ProgramInfo info{
      "qdview", std::string(qd::kVersion),
      "Shows today's reminders from dates.qd, then waits at a prompt: * starts\n"
      "qddates, U lists the reminders still to come, C corrects the date and time;\n"
      "any other key ends. qdview < /dev/null shows today's list and ends at once."};
  return qd::RunUnixProgram(argc, argv, info, [](qd::Console& console) {
    auto viewer = std::make_shared<qd::Viewer>(console);
    return std::function<void()>([viewer] { viewer->StartViewer(); });
  });
}
