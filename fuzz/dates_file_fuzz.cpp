// Fuzzes the item rules and the canonical load with arbitrary file bytes, and
// checks that every table that loads, saved again, loads again to the same table.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/faults.h"
#include "fuzz/fuzz_support.h"
#include "store/dates_file.h"

namespace {

// Writes `size` bytes as the file `name`.
void WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size))) std::abort();
  close(fd);
}

// Reports a broken round trip and stops the run.
[[noreturn]] void RoundTripBroken(const char* what, int slot) {
  std::fprintf(stderr, "round trip broken: %s (slot %d)\n", what, slot);
  std::abort();
}

}  // namespace

// Loads the input as a dates file; a table that loads must survive a save and a load.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The current directory is left alone: libFuzzer reads and writes its corpus there.
  static const std::string& dir = qd::fuzz::ScratchDirectory("qd-dates-fuzz", qd::fuzz::Enter::kNo);
  static const std::string input = dir + "/dates.qd";
  static const std::string saved = dir + "/again.qd";
  static qd::DatesFile file;
  static qd::ReminderTable loaded;
  static qd::ReminderTable again;
  WriteInput(input, data, size);
  try {
    file.OpenForReading(input);
    qd::LoadTable(file, loaded);
  } catch (const qd::Fault&) {
    file.CloseFile();
    return 0;
  }
  file.CloseFile();
  bool sawEnd = false;
  try {
    // A file of its own: a save reaches only the file its object loaded.
    qd::DatesFile copy;
    qd::SaveTable(copy, loaded, saved);
    copy.OpenForReading(saved);
    // A full table is followed by its END as well.
    sawEnd = qd::LoadTable(copy, again);
    copy.CloseFile();
  } catch (const qd::Fault& fault) {
    RoundTripBroken(fault.what(), again.count);
  }
  if (!sawEnd) RoundTripBroken("no END after the saved records", again.count);
  if (again.count != loaded.count) RoundTripBroken("record count", again.count);
  for (int slot = 1; slot <= loaded.count; ++slot) {
    if (!(again.slots[slot] == loaded.slots[slot])) RoundTripBroken("texts", slot);
  }
  return 0;
}
