// Fuzzes the sync's reading and changing of calendar items: any bytes give
// an item that is read or left alone, and leaving out occurrences of an item
// that is read gives an item in which they are gone and the rest stay.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "icalendar/calendar_import.h"
#include "sync/sync_folder.h"
#include "sync/sync_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const qd::DateWindow window = qd::ImportWindow({2024, 2, 29});
  const qd::FolderItem item = qd::ItemOfText("x.ics", text, window);
  if (!item.readable) {
    if (!item.occurrences.empty()) std::abort();
    return 0;
  }
  // The first occurrence of a series, if any, is left out.
  std::vector<std::string> keys;
  for (const qd::ItemOccurrence& occurrence : item.occurrences) {
    if (!occurrence.key.empty()) {
      keys.push_back(occurrence.key);
      break;
    }
  }
  if (keys.empty()) return 0;
  const std::optional<std::string> changed = qd::WithoutOccurrences(text, keys, 0);
  if (!changed || changed->empty()) return 0;
  const qd::FolderItem after = qd::ItemOfText("x.ics", *changed, window);
  if (!after.readable) std::abort();
  for (const qd::ItemOccurrence& occurrence : after.occurrences) {
    if (occurrence.key == keys[0]) std::abort();
  }
  // Every other occurrence stays.
  size_t others = 0;
  for (const qd::ItemOccurrence& occurrence : item.occurrences) others += occurrence.key != keys[0];
  if (after.occurrences.size() != others) std::abort();
  return 0;
}
