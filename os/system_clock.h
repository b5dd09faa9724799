// The operating system's clock with the user's own correction.
//
// A user cannot set the real system clock, so a correction is kept as an
// offset from it in a small file in the user's state folder, shared by both
// programs, and handed to the programs started from this one through the
// environment, so that they run with it even when it could not be stored.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "os/file_io.h"

namespace qd {

// The moment of a local date and time, the time zone rules saying whether
// summer time applies (mktime: -1 with errno set when it has none).
std::time_t LocalMoment(const DateTime& local);

// Where the clock correction is kept: the user's state folder (StateFolderPath).
std::string ClockStateDirectory();

// The environment variable that holds the correction in effect, as
// FormatClockOffset writes it, for the programs this one starts.
inline constexpr char kClockOffsetVariable[] = "QUILL_DAYSTONE_CLOCK_OFFSET";

// The system clock plus the user's correction, kept in `stateDir`/clock-offset
// when that folder is the user's own (StateFolder), else for this run and
// its children only. The correction in effect is always in kClockOffsetVariable.
class SystemClock : public Clock {
 public:
  // Reads the correction saved in `stateDir` ("" keeps it for this run only);
  // one handed over in kClockOffsetVariable takes its place.
  explicit SystemClock(std::string stateDir);

  // The corrected local date and time, with hundredths and weekday.
  DateTime Now() override;
  // Makes `wanted` (local time) the current time and saves the correction.
  void Set(const DateTime& wanted) override;
  // The local date and time of the system clock alone.
  DateTime Uncorrected() override;
  // Drops the correction and removes its file, so that every program goes
  // back to the system clock; when the removal fails, this run and its
  // children still go without it.
  void ClearCorrection() override;
  // Reads the saved correction again, as another program may have changed it.
  void Reload() override;
  // Sleeps for `duration`, going on after interrupting signals.
  void Pause(std::chrono::milliseconds duration) override;

  // Sets what runs before the save of a correction waits for the disk.
  void SetDiskWait(DiskWait diskWait) { diskWait_ = std::move(diskWait); }

  // The correction in effect: corrected time minus system time.
  std::chrono::nanoseconds Offset() const { return offset_; }

 private:
  // The local date and time at `seconds` and `nanos` past the epoch.
  DateTime LocalAt(std::int64_t seconds, std::int64_t nanos);
  // Writes the correction to the state file; on failure it lives on in memory only.
  void Save();
  // Puts the correction in effect into kClockOffsetVariable.
  void Publish() const;

  std::string stateDir_;
  std::chrono::nanoseconds offset_{0};
  // The corrected second last read and its local date and time (without
  // hundredths): the calendar is worked out once a second, not at every
  // reading (the time zone, as localtime_r reads it, stays the same for the run).
  std::optional<time_t> localSecond_;
  tm local_{};
  DateTime localNow_;
  // False after a save failed: the correction then lives in memory only.
  bool saved_ = true;
  // The file's contents when last read or written (nothing: missing or unreadable).
  std::optional<std::string> lastSeen_;
  DiskWait diskWait_;
};

// The text of an offset as stored: seconds with nine decimals ("-3600.250000000").
std::string FormatClockOffset(std::chrono::nanoseconds offset);

// Reads a stored offset text (a decimal number of seconds, blanks and a line
// end around it allowed); false when the text is not such a number.
bool ParseClockOffset(std::string_view text, std::chrono::nanoseconds& offset);

}  // namespace qd
