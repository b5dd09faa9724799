// The limits every program keeps to: how long a text may grow, and how many
// reminders the dates file holds with how long their names and messages are.
#pragma once

#include <cstddef>

namespace qd {

// The longest text a program holds (a joined text, an item read from a file).
inline constexpr std::size_t kMaxTextLength = 32767;

inline constexpr int kMaxReminders = 1000;
// The longest name and message a reminder may be given.
inline constexpr std::size_t kMaxNameLength = 10;
inline constexpr std::size_t kMaxMessageLength = 70;

// The most days from today on that an import or a sync looks at.
inline constexpr int kMaxImportDays = 3660;

}  // namespace qd
