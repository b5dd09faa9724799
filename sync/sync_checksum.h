// The checksum by which a sync tells whether a calendar item changed since
// the last sync: SHA-256 of its bytes, so that no two contents that differ
// can pass for the same item by chance.
#pragma once

#include <string>
#include <string_view>

namespace qd {

// The SHA-256 of `bytes` in 64 lower-case hexadecimal digits.
std::string ItemChecksum(std::string_view bytes);

// As ItemChecksum; with `portable`, by the rounds written out in C++ even
// where the processor has instructions for them (so that tests check both).
std::string ItemChecksum(std::string_view bytes, bool portable);

}  // namespace qd
