// FNV-1a, 64 bits: a hash that is the same on every machine and in every
// release, for what is kept (journal checksums) and what others keep (UIDs).
#pragma once

#include <cstdint>
#include <string_view>

namespace qd {

class Fnv1a {
 public:
  void Add(std::uint8_t byte) {
    value_ ^= byte;
    value_ *= 0x100000001B3ULL;
  }
  void Add(std::string_view bytes) {
    for (const char byte : bytes) Add(static_cast<std::uint8_t>(byte));
  }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0xCBF29CE484222325ULL;
};

}  // namespace qd
