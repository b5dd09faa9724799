// qd_bench_file: writes a dates.qd for the benchmarks with the programs' own save.
//
// Usage: qd_bench_file FOLDER COUNT TODAY PAST
//   COUNT records in all: first TODAY for today, then records for next year,
//   and the last PAST records dated last year (past, for the clean-up).
// "Today" comes from the clock the programs use (with the user's correction).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/calendar.h"
#include "core/faults.h"
#include "os/system_clock.h"
#include "store/dates_file.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: qd_bench_file FOLDER COUNT TODAY PAST\n", stderr);
    return 2;
  }
  const int count = std::atoi(argv[2]);
  const int today = std::atoi(argv[3]);
  const int past = std::atoi(argv[4]);
  if (count < 0 || count > qd::kMaxReminders || today < 0 || past < 0 || today + past > count) {
    std::fputs("qd_bench_file: need 0 <= TODAY + PAST <= COUNT <= 1000\n", stderr);
    return 2;
  }
  if (chdir(argv[1]) != 0) {
    std::perror("qd_bench_file: chdir");
    return 1;
  }
  qd::SystemClock clock(qd::ClockStateDirectory());
  const qd::DateTime now = clock.Now();
  auto date = [](int year, int month, int day) { return qd::DateText({year, month, day}); };
  qd::ReminderTable table;
  for (int k = 1; k <= count; ++k) {
    qd::Reminder& r = table.slots[k];
    if (k <= today) {
      r.dateText = date(now.year, now.month, now.day);
    } else if (k > count - past) {
      r.dateText = date(now.year - 1, 1 + k % 12, 1 + k % 28);
    } else {
      r.dateText = date(now.year + 1, 1 + k % 12, 1 + k % 28);
    }
    r.name = "Name" + std::to_string(k);
    r.message = "Benchmark reminder number " + std::to_string(k) + " with a message of some length";
  }
  table.count = count;
  try {
    qd::DatesFile file;
    qd::SaveTable(file, table, "dates.qd");
  } catch (const qd::Fault& fault) {
    std::fprintf(stderr, "qd_bench_file: %s\n", fault.text().c_str());
    return 1;
  }
  return 0;
}
