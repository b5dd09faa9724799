// An order of reminders by their three texts, for finding equal ones.
#pragma once

#include <tuple>

#include "common/dates_file.h"

namespace qd {

// Orders reminders by date text, then name, then message, byte for byte.
struct ReminderOrder {
  bool operator()(const Reminder& a, const Reminder& b) const {
    return std::tie(a.dateText, a.name, a.message) < std::tie(b.dateText, b.name, b.message);
  }
};

}  // namespace qd
