#include "console/reminder_line.h"

namespace qd {

void PrintNameAndMessage(Console& console, const Reminder& reminder) {
  console.SetColor(12, 0);
  console.PrintText(reminder.name);
  console.SetColor(15, 0);
  console.PrintText(" - ");
  console.SetColor(10, 0);
  console.PrintLine(reminder.message);
}

}  // namespace qd
