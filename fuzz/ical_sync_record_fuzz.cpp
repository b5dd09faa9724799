// Fuzzes the reading of the record of the last sync: any bytes are refused
// or give a record that reads back the same once written (and, for a record
// of the form written now, is written as those very bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sync/sync_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string dates = "/home/ann/dates.qd";
  const std::string folder = "/home/ann/cal";
  const std::optional<qd::SyncRecord> record = qd::ReadSyncRecord(text, dates, folder);
  if (!record) return 0;
  const std::string written = qd::SyncRecordText(*record, dates, folder);
  if (qd::ReadSyncRecord(written, dates, folder) != record) std::abort();
  if (text.starts_with("quill-daystone sync record 2\n") && written != text) std::abort();
  return 0;
}
