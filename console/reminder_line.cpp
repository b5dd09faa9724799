/*
 * Prints a reminder's line in three coloured pieces, setting each colour just before its piece
 * because printing uses the current colours; the Reminder overload passes its two fields on.
 */
#include "console/reminder_line.h"

namespace qd {

void PrintNameAndMessage(Console& console, std::string_view name, std::string_view message) {
  console.SetColor(Color::kLightRed, Color::kBlack);
  console.PrintText(name);
  console.SetColor(Color::kBrightWhite, Color::kBlack);
  console.PrintText(" - ");
  console.SetColor(Color::kLightGreen, Color::kBlack);
  console.PrintLine(message);
}

void PrintNameAndMessage(Console& console, const Reminder& reminder) {
  PrintNameAndMessage(console, reminder.name, reminder.message);
}

}  // namespace qd
