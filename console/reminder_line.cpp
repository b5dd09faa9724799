/*
 * Writes one reminder as a screen line in three colours, each colour set just before the text it
 * applies to.
 */
#include "console/reminder_line.h"

namespace qd {

void PrintNameAndMessage(Console& console, const Reminder& reminder) {
  console.SetColor(Color::kLightRed, Color::kBlack);
  console.PrintText(reminder.name);
  console.SetColor(Color::kBrightWhite, Color::kBlack);
  console.PrintText(" - ");
  console.SetColor(Color::kLightGreen, Color::kBlack);
  console.PrintLine(reminder.message);
}

}  // namespace qd
