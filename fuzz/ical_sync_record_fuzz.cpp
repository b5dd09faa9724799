// Fuzzes the reading of the record of the last sync: any bytes are refused
// or give a record that reads back the same once written.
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
  if (qd::SyncRecordText(*record, dates, folder) != text) std::abort();
  return 0;
}
