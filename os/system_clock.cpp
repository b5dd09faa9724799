#include "os/system_clock.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "core/characters.h"
#include "os/state_folder.h"

namespace qd {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosPerHundredth = 10'000'000;
// Keeps offsets in nanoseconds well inside 64 bits (about 285 years).
constexpr std::int64_t kMaxOffsetSeconds = 9'000'000'000;
constexpr char kOffsetFileName[] = "clock-offset";
// A correction is one short number; a longer file is not ours.
constexpr size_t kOffsetFileLimit = 4096;

// The operating system's clock as whole seconds and nanoseconds.
timespec SystemNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

std::string ClockStateDirectory() {
  return StateFolderPath();
}

std::string FormatClockOffset(std::chrono::nanoseconds offset) {
  const std::int64_t total = offset.count();
  // Work on the magnitude so that -0.5 s prints as "-0.500000000".
  const std::uint64_t magnitude =
      total < 0 ? static_cast<std::uint64_t>(-(total + 1)) + 1 : static_cast<std::uint64_t>(total);
  std::string fraction = std::to_string(magnitude % kNanosPerSecond);
  fraction.insert(0, 9 - fraction.size(), '0');
  return (total < 0 ? "-" : "") + std::to_string(magnitude / kNanosPerSecond) + "." + fraction;
}

bool ParseClockOffset(std::string_view text, std::chrono::nanoseconds& offset) {
  while (!text.empty() && IsBlankOrLineEnd(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrLineEnd(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::int64_t seconds = 0;
  std::size_t wholeDigits = 0;
  while (!text.empty() && IsDigit(text.front())) {
    seconds = seconds * 10 + (text.front() - '0');
    if (seconds > kMaxOffsetSeconds) return false;
    text.remove_prefix(1);
    ++wholeDigits;
  }
  std::int64_t nanos = 0;
  std::size_t fractionDigits = 0;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    std::int64_t scale = kNanosPerSecond / 10;
    while (!text.empty() && IsDigit(text.front())) {
      nanos += (text.front() - '0') * scale;  // digits past the ninth weigh nothing
      scale /= 10;
      text.remove_prefix(1);
      ++fractionDigits;
    }
  }
  if (!text.empty() || wholeDigits + fractionDigits == 0) return false;
  const std::int64_t total = seconds * kNanosPerSecond + nanos;
  offset = std::chrono::nanoseconds(negative ? -total : total);
  return true;
}

SystemClock::SystemClock(std::string stateDir) : stateDir_(std::move(stateDir)) {
  // The program that started this one hands over the correction it runs with,
  // which it may not have been able to store.
  std::chrono::nanoseconds inherited{0};
  const char* handed = std::getenv(kClockOffsetVariable);
  const bool hasInherited = handed != nullptr && ParseClockOffset(handed, inherited);
  Reload();  // publishes what the file holds
  if (hasInherited && inherited != offset_) {
    offset_ = inherited;
    // Kept over the file until someone changes the file.
    saved_ = false;
    Publish();
  }
}

DateTime SystemClock::Now() {
  const timespec system = SystemNow();
  // Seconds and nanoseconds apart, so that no sum can overflow.
  std::int64_t seconds =
      static_cast<std::int64_t>(system.tv_sec) + offset_.count() / kNanosPerSecond;
  std::int64_t nanos = system.tv_nsec + offset_.count() % kNanosPerSecond;
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    --seconds;
  } else if (nanos >= kNanosPerSecond) {
    nanos -= kNanosPerSecond;
    ++seconds;
  }
  return LocalAt(seconds, nanos);
}

DateTime SystemClock::Uncorrected() {
  const timespec system = SystemNow();
  return LocalAt(system.tv_sec, system.tv_nsec);
}

DateTime SystemClock::LocalAt(std::int64_t seconds, std::int64_t nanos) {
  const time_t whole = static_cast<time_t>(seconds);
  if (localSecond_ != whole) {
    localtime_r(&whole, &local_);
    localSecond_ = whole;
    const tm& local = local_;
    localNow_.year = local.tm_year + 1900;
    localNow_.month = local.tm_mon + 1;
    localNow_.day = local.tm_mday;
    localNow_.hour = local.tm_hour;
    localNow_.minute = local.tm_min;
    // A leap second (60) would make an impossible time of day.
    localNow_.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    localNow_.weekday = local.tm_wday;
  }
  DateTime now = localNow_;
  now.hundredths = static_cast<int>(nanos / kNanosPerHundredth);
  return now;
}

std::time_t LocalMoment(const DateTime& local) {
  tm fields{};
  fields.tm_year = local.year - 1900;
  fields.tm_mon = local.month - 1;
  fields.tm_mday = local.day;
  fields.tm_hour = local.hour;
  fields.tm_min = local.minute;
  fields.tm_sec = local.second;
  fields.tm_isdst = -1;  // let the time zone rules say whether summer time applies
  return mktime(&fields);
}

void SystemClock::Set(const DateTime& wanted) {
  errno = 0;
  const time_t target = LocalMoment(wanted);
  if (target == static_cast<time_t>(-1) && errno != 0) return;
  const timespec system = SystemNow();
  const std::int64_t offset =
      (static_cast<std::int64_t>(target) - static_cast<std::int64_t>(system.tv_sec)) *
          kNanosPerSecond +
      static_cast<std::int64_t>(wanted.hundredths) * kNanosPerHundredth - system.tv_nsec;
  offset_ = std::chrono::nanoseconds(offset);
  Save();
  Publish();
}

void SystemClock::ClearCorrection() {
  offset_ = std::chrono::nanoseconds{0};
  // A folder that cannot be opened holds no correction of ours to remove.
  const auto folder = StateFolder::Open(stateDir_, false);
  saved_ = !folder || folder->RemoveFile(kOffsetFileName, diskWait_);
  if (saved_) lastSeen_.reset();
  Publish();
}

void SystemClock::Save() {
  const std::string text = FormatClockOffset(offset_) + "\n";
  const auto folder = StateFolder::Open(stateDir_, true);
  saved_ = folder && folder->ReplaceFile(kOffsetFileName, text, diskWait_);
  if (saved_) lastSeen_ = text;
}

void SystemClock::Reload() {
  std::optional<std::string> text;
  if (const auto folder = StateFolder::Open(stateDir_, false)) {
    text = folder->ReadFile(kOffsetFileName, kOffsetFileLimit);
  }
  // After a failed save, a file that nobody has changed must not undo this run's correction.
  if (!saved_ && text == lastSeen_) return;
  lastSeen_ = text;
  saved_ = true;
  std::chrono::nanoseconds offset{0};
  if (text && ParseClockOffset(*text, offset)) {
    offset_ = offset;
  } else {
    offset_ = std::chrono::nanoseconds{0};
  }
  Publish();
}

void SystemClock::Publish() const {
  setenv(kClockOffsetVariable, FormatClockOffset(offset_).c_str(), 1);
}

void SystemClock::Pause(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  timespec wanted{};
  wanted.tv_sec = static_cast<time_t>(duration.count() / 1000);
  wanted.tv_nsec = static_cast<long>((duration.count() % 1000) * 1'000'000);
  timespec remaining{};
  while (nanosleep(&wanted, &remaining) != 0 && errno == EINTR) wanted = remaining;
}

}  // namespace qd
