// Fuzzes the reading of a sync's cache of its reads: any bytes give an empty
// cache or one that is written back as those very bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sync/item_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string zone = "TZ=UTC0";
  const std::string dates = "/home/ann/dates.qd";
  const std::string folder = "/home/ann/cal";
  const qd::ItemCache cache = qd::ItemCache::Read(text, zone, dates, folder);
  if (cache.empty()) return 0;
  if (cache.Text(zone, dates, folder) != text) std::abort();
  return 0;
}
