// A plain reading of the item rules over a whole file held in memory, to
// check the item reader against, and ways to run the item reader itself over
// bytes in memory: through a file read in blocks of any size, and in place.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/faults.h"
#include "os/file_io.h"
#include "store/item_format.h"

namespace qd::test {

// The items read from a file, up to the fault that stopped the reading.
struct ItemReading {
  std::vector<std::string> items;
  int fault = 0;
  bool operator==(const ItemReading&) const = default;
};

// Every item of `file` by the item rules, read until the first fault.
inline ItemReading ReadItemsByTheRules(std::string_view file) {
  constexpr size_t kMaxItem = 32767;
  // A Ctrl-Z is the end of the file; bytes 0 vanish wherever they stand.
  std::string bytes(file.substr(0, file.find('\x1a')));
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
  size_t p = 0;
  auto at = [&](size_t i) { return i < bytes.size() ? bytes[i] : '\x1a'; };
  const auto end = '\x1a';
  ItemReading reading;
  for (;;) {
    while (at(p) == ' ') ++p;
    if (at(p) == end) {
      reading.fault = kInputPastEndOfFile;
      return reading;
    }
    std::string item;
    if (at(p) == '"') {
      // Quoted: every byte to the next lone quote; "" "@ "Z stand for " 0 26.
      for (++p; at(p) != end; ++p) {
        if (at(p) != '"') {
          item += at(p);
        } else if (at(p + 1) == '"' || at(p + 1) == '@' || at(p + 1) == 'Z') {
          item += at(p + 1) == '"' ? '"' : at(p + 1) == '@' ? '\0' : '\x1a';
          ++p;
        } else {
          ++p;
          break;
        }
      }
      while (at(p) == ' ') ++p;
      if (at(p) == ',') {
        ++p;
      } else if (at(p) == '\r') {
        p += at(p + 1) == '\n' ? 2 : 1;
      }
    } else {
      // Unquoted: the bytes up to a comma or CR (with its LF); a lone LF and a CR after it vanish.
      std::string raw;
      for (; at(p) != end; ++p) {
        if (at(p) == ',') {
          ++p;
          break;
        }
        if (at(p) == '\r') {
          p += at(p + 1) == '\n' ? 2 : 1;
          break;
        }
        if (at(p) == '\n') {
          if (at(p + 1) == '\r') ++p;
          continue;
        }
        raw += at(p);
      }
      const size_t first = raw.find_first_not_of(" \t");
      if (first == std::string::npos) {
        item.clear();
      } else if (raw[first] == '"' && raw.substr(0, first).find(' ') == std::string::npos) {
        // A quote after nothing but tabs: the text up to the next quote.
        const size_t close = raw.find('"', first + 1);
        item = raw.substr(first + 1, close == std::string::npos ? close : close - first - 1);
      } else {
        item = raw.substr(first, raw.find_last_not_of(' ') - first + 1);
      }
    }
    if (item.size() > kMaxItem) {
      reading.fault = kOutOfStringSpace;
      return reading;
    }
    reading.items.push_back(std::move(item));
  }
}

// Every item that `reader` gives, until the first fault; a second read after
// that fault must fault the same way.
inline ItemReading ReadAllItems(ItemReader& reader) {
  ItemReading reading;
  try {
    for (;;) reading.items.push_back(reader.ReadItem());
  } catch (const Fault& fault) {
    reading.fault = fault.number();
  }
  if (reading.fault == kInputPastEndOfFile) {
    try {
      reader.ReadItem();
      reading.fault = -1;  // the end was not final
    } catch (const Fault& fault) {
      if (fault.number() != kInputPastEndOfFile) reading.fault = -fault.number();
    }
  }
  return reading;
}

// Every item of `file` as ItemReader reads it in blocks of `blockSize` bytes,
// until the first fault; a second read after that fault must fault the same way.
inline ItemReading ReadItemsWithReader(std::string_view file, size_t blockSize) {
  const int fd = memfd_create("dates.qd", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  if (!qd::WriteAll(fd, file)) {
    close(fd);
    throw std::runtime_error("writing the memory file failed");
  }
  lseek(fd, 0, SEEK_SET);
  ItemReader reader(fd, blockSize);
  ItemReading reading = ReadAllItems(reader);
  close(fd);
  return reading;
}

// Every item of `file` as ItemReader reads it from memory, until the first
// fault; a second read after that fault must fault the same way. The bytes
// are a copy of their own, with nothing after them, so that a read past
// their end shows.
inline ItemReading ReadItemsFromMemory(std::string_view file) {
  const std::vector<char> bytes(file.begin(), file.end());
  ItemReader reader(std::string_view(bytes.data(), bytes.size()));
  return ReadAllItems(reader);
}

// Every item of `file` as ItemReader::ReadItemInPlace gives it, from memory
// or (with a `blockSize`) from a file read in blocks, until the first fault
// as ReadAllItems reads them. The items are taken as they were given only
// once the last has been read: each must stay as it was while the reader lives.
inline ItemReading ReadItemsInPlace(std::string_view file, size_t blockSize = 0) {
  const std::vector<char> bytes(file.begin(), file.end());
  const int fd = blockSize > 0 ? memfd_create("dates.qd", MFD_CLOEXEC) : -1;
  if (blockSize > 0) {
    if (fd < 0) throw std::runtime_error("memfd_create failed");
    if (!qd::WriteAll(fd, file)) {
      close(fd);
      throw std::runtime_error("writing the memory file failed");
    }
    lseek(fd, 0, SEEK_SET);
  }
  const auto reader =
      blockSize > 0 ? std::make_unique<ItemReader>(fd, blockSize)
                    : std::make_unique<ItemReader>(std::string_view(bytes.data(), bytes.size()));
  std::vector<std::string_view> given;
  ItemReading reading;
  try {
    for (;;) given.push_back(reader->ReadItemInPlace());
  } catch (const Fault& fault) {
    reading.fault = fault.number();
  }
  if (reading.fault == kInputPastEndOfFile) {
    try {
      reader->ReadItemInPlace();
      reading.fault = -1;  // the end was not final
    } catch (const Fault& fault) {
      if (fault.number() != kInputPastEndOfFile) reading.fault = -fault.number();
    }
  }
  for (const std::string_view item : given) reading.items.emplace_back(item);
  if (fd >= 0) close(fd);
  return reading;
}

}  // namespace qd::test
