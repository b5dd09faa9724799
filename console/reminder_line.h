// The line on which both programs show a reminder's name and message.
#pragma once

#include <string_view>

#include "console/console.h"
#include "core/reminder.h"

namespace qd {

// Prints the name in light red, " - " in bright white and the message in
// light green, ending the line; the colour left set is light green.
void PrintNameAndMessage(Console& console, std::string_view name, std::string_view message);
void PrintNameAndMessage(Console& console, const Reminder& reminder);

}  // namespace qd
