// The main menu and the one routine that writes the dates file.
#include <string_view>

#include "console/line_entry.h"
#include "editor/editor.h"

namespace qd {

namespace {

constexpr std::string_view kMenuLines[] = {
    " 1.>  Enter New Reminders",
    " 2.>  View Previously Entered Reminders",
    " 3.>  Clean Up Reminder File",
    " 4.>  Quit",
    "",
};

}  // namespace

void Editor::MainMenu() {
  for (;;) {
    console_.SetColor(Color::kBrightWhite, Color::kBlack);
    console_.ClearScreen();
    for (std::string_view line : kMenuLines) console_.PrintLine(line);
    const float choice = EnterNumber(console_, "Enter Choice: ");
    console_.ClearScreen();
    // Choices are matched by numeric equality: 2.5 or 0 only show the menu again.
    if (choice == 1.0f) {
      EnterReminders();
      SaveReminders();
    } else if (choice == 2.0f) {
      ListReminders();
    } else if (choice == 3.0f) {
      CleanReminders();
    } else if (choice == 4.0f) {
      return;
    }
  }
}

void Editor::SaveReminders() {
  // Completes a file still open from loading before the new one is started.
  datesFile_.CloseFile();
  // The save closes the file at its end, so the file is whole on return and a
  // later fault or input end cannot cost what was saved here.
  SaveTable(datesFile_, reminders_, kDatesFileName);
}

}  // namespace qd
