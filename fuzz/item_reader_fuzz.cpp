// Reads arbitrary bytes with the item reader, over a file in its own blocks
// and in small blocks chosen by the first byte and from memory, its items
// copied and given in place, and checks that each gives the items and the
// fault of a plain reading of the rules.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "store/item_format.h"
#include "tests/support/item_format_reference.h"

namespace {

// Reports a reading that differs from the rules' and stops the run: in
// blocks of `blockSize` bytes (0: from memory), its items copied or in place.
[[noreturn]] void Differs(size_t blockSize, bool inPlace) {
  const char* const items = inPlace ? "in place" : "copied";
  if (blockSize == 0) {
    std::fprintf(stderr, "item reader differs from the rules from memory, items %s\n", items);
  } else {
    std::fprintf(stderr, "item reader differs from the rules in blocks of %zu bytes, items %s\n",
                 blockSize, items);
  }
  std::abort();
}

}  // namespace

// Compares the reader with the rules over the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  const qd::test::ItemReading expected = qd::test::ReadItemsByTheRules(file);
  for (const size_t blockSize : {size_t{1} + data[0] % 32, qd::ItemReader::kBlockSize}) {
    if (!(qd::test::ReadItemsWithReader(file, blockSize) == expected)) Differs(blockSize, false);
    if (!(qd::test::ReadItemsInPlace(file, blockSize) == expected)) Differs(blockSize, true);
  }
  if (!(qd::test::ReadItemsFromMemory(file) == expected)) Differs(0, false);
  if (!(qd::test::ReadItemsInPlace(file) == expected)) Differs(0, true);
  return 0;
}
