// qdview: the daily viewer.
#include <unistd.h>

#include <memory>

#include "core/version.h"
#include "host/unix_program.h"
#include "os/system_clock.h"
#include "terminal/terminal_traits.h"
#include "viewer/reminder_listing.h"
#include "viewer/viewer.h"

// Runs the viewer on this terminal, or prints its list (--list).
int main(int argc, char** argv) {
  qd::ProgramInfo info{
      "qdview", std::string(qd::kReleaseVersion),
      "Shows today's reminders from dates.qd, then waits at a prompt: * starts\n"
      "qddates, U lists the reminders still to come, C corrects the date and time;\n"
      "any other key ends. qdview < /dev/null shows today's list and ends at once."};
  info.list = [](int days) {
    // The listing keeps a reference to the clock, so the clock is declared first and destroyed
    // last.
    qd::SystemClock clock(qd::ClockStateDirectory());
    qd::ReminderListing listing(clock, qd::UserLocaleIsUtf8());
    return listing.ListReminders(days, STDOUT_FILENO, STDERR_FILENO);
  };
  return qd::RunUnixProgram(argc, argv, info, [](qd::Console& console) {
    // std::function needs a callable that can be copied, and Viewer cannot be, so the lambda
    // shares ownership through the pointer and keeps the viewer alive as long as the function. The
    // viewer holds only a reference to `console`, which must outlive it.
    auto viewer = std::make_shared<qd::Viewer>(console);
    return std::function<void()>([viewer] { viewer->StartViewer(); });
  });
}
