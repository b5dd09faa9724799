// Turns fuzz input bytes into a headless key script: each byte is one
// character key, except that byte 0 introduces a key without a character
// (an editing key, a function key, any raw scan code) or an idle poll.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "console/console.h"
#include "headless/headless.h"

namespace qd::fuzz {

// The scan codes line entry and the menus act on, so that a short input reaches them.
inline constexpr std::array<uint8_t, 32> kInterestingScans = {
    75, 77, 71,  79,  83, 82, 115, 116, 117, 72, 80, 73, 81, 119, 118, 59,
    60, 68, 133, 134, 84, 94, 104, 135, 140, 3,  16, 30, 44, 255, 1,   0,
};

// The scan selector that stands for a few idle polls (no key waiting).
inline constexpr uint8_t kIdleSelector = 0xFE;

// Scripts the keys of `keys` on `keyboard`, at most `maxKeys` of them; runs
// `afterEach` (when given) after every key is taken. Returns the keys scripted.
inline int ScriptKeys(HeadlessKeyboard& keyboard, std::string_view keys, int maxKeys,
                      const std::function<void()>& afterEach = {}) {
  int scripted = 0;
  for (std::size_t i = 0; i < keys.size() && scripted < maxKeys; ++i) {
    const auto byte = static_cast<uint8_t>(keys[i]);
    if (byte != 0) {
      keyboard.Key(std::string(1, static_cast<char>(byte)));
    } else {
      const uint8_t selector = i + 1 < keys.size() ? static_cast<uint8_t>(keys[++i]) : 0;
      if (selector == kIdleSelector) {
        keyboard.Idle(3);
        continue;
      }
      keyboard.Key(
          ScanKey(selector < kInterestingScans.size() ? kInterestingScans[selector] : selector));
    }
    ++scripted;
    if (afterEach) keyboard.Then(afterEach);
  }
  return scripted;
}

}  // namespace qd::fuzz
