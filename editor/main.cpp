// qddates: the reminder editor.
#include <memory>

#include "core/version.h"
#include "editor/editor.h"
#include "host/unix_program.h"
#include "store/dates_save.h"

// Runs the editor on this terminal.
int main(int argc, char** argv) {
  qd::ProgramInfo info{"qddates", std::string(qd::kReleaseVersion),
                       "Edits the reminders in dates.qd: enter new reminders, view them,\n"
                       "or remove those whose date has passed."};
  // A signal that ends the editor in the middle of a save leaves no temporary file.
  info.signalCleanUp = qd::RemovePendingSaveFile;
  return qd::RunUnixProgram(argc, argv, info, [](qd::Console& console) {
    auto editor = std::make_shared<qd::Editor>(console);
    return std::function<void()>([editor] { editor->StartEditor(); });
  });
}
