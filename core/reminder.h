// The reminder record, the unit of the dates file, and the table of them
// that the programs keep.
#pragma once

#include <array>
#include <compare>
#include <string>

#include "core/limits.h"

namespace qd {

struct Reminder {
  std::string dateText;
  std::string name;
  std::string message;
  // Ordered by date text, then name, then message, byte for byte.
  auto operator<=>(const Reminder&) const = default;
};

// Slots 0-1000; the records stand in slots 1..count in file order and slot 0
// always holds empty texts.
struct ReminderTable {
  std::array<Reminder, kMaxReminders + 1> slots{};
  int count = 0;
};

}  // namespace qd
