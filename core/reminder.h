// The reminder record, the unit of the dates file.
#pragma once

#include <compare>
#include <string>

namespace qd {

struct Reminder {
  std::string dateText;
  std::string name;
  std::string message;
  // Ordered by date text, then name, then message, byte for byte.
  auto operator<=>(const Reminder&) const = default;
};

}  // namespace qd
