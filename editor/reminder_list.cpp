// The list view: every record in file order, seven records to a page.
#include "console/reminder_line.h"
#include "editor/editor.h"

namespace qd {

namespace {

constexpr int kRecordsPerPage = 7;

}  // namespace

void Editor::ListReminders() {
  int pageCount = 0;
  const int count = reminders_.count;
  for (int n = 1; n <= count; ++n) {
    const Reminder& reminder = reminders_.slots[n];
    console_.SetColor(Color::kBrightWhite, Color::kBlack);
    console_.PrintNumber(static_cast<float>(n));
    console_.PrintText("> ");
    console_.PrintLine(reminder.dateText);
    PrintNameAndMessage(console_, reminder);
    console_.PrintLine("");

    // The pause follows every seventh record, the last one included.
    if (++pageCount >= kRecordsPerPage) {
      console_.PrintLine("");
      console_.Locate(23, 23);
      console_.SetColor(Color::kYellow, Color::kBlack);
      console_.PrintLine("<Press Any Key To Continue>");
      WaitKey();
      pageCount = 0;
      console_.ClearScreen();
    }
  }
  console_.PrintLine("");
  console_.Locate(23, 20);
  console_.SetColor(Color::kYellow, Color::kBlack);
  // The line is left open so that the key is echoed right after the prompt.
  console_.PrintText("<Press Any Key To Return To Menu>");
  WaitKey();
  console_.ClearScreen();
}

}  // namespace qd
