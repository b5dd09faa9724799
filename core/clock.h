// The clock a program reads its date and time from, as the user has
// corrected them: the operating system's on Unix, a settable one in tests.
#pragma once

#include <chrono>

#include "core/calendar.h"

namespace qd {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
  // Makes `wanted` the current date and time from now on (the DATE and TIME commands).
  virtual void Set(const DateTime& wanted) = 0;
  // The system's own date and time, without the user's correction.
  virtual DateTime Uncorrected() = 0;
  // Ends the user's correction: the system's own date and time from now on.
  virtual void ClearCorrection() = 0;
  // Takes up a correction that another program may have made meanwhile.
  virtual void Reload() {}
  // Pauses for `duration` without using the CPU.
  virtual void Pause(std::chrono::milliseconds duration) = 0;
};

}  // namespace qd
