// Feeds byte streams to the key decoder twice: each burst whole, and the same
// bursts cut into chunks that arrive a little apart. Both runs must give the
// same keys, every key text must be one character or 0 and a scan code, and
// nothing may stay held once the Esc wait has run out.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

using Elapsed = qd::KeyDecoder::Elapsed;
using std::chrono::milliseconds;

// One burst: bytes typed close together, and where the split run cuts them.
struct Burst {
  std::string bytes;
  std::vector<std::size_t> cuts;  // chunk lengths of the split run (sum = bytes.size())
  std::vector<Elapsed> gaps;      // the time before each chunk after the first (< Esc wait)
  Elapsed pauseAfter{};           // the quiet time after the burst (>= Esc wait)
};

// Stops the run with a message (and the keys that differ).
[[noreturn]] void Broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "key decoder: %s %s\n", what, detail.c_str());
  std::abort();
}

// The bytes of a key text, as hexadecimal, for reports.
std::string Hex(std::string_view text) {
  std::string out;
  char buf[4];
  for (unsigned char c : text) {
    std::snprintf(buf, sizeof buf, "%02x ", c);
    out += buf;
  }
  return out;
}

// Checks the form of one key text.
void CheckKeyText(const std::string& key) {
  if (key.size() == 1) return;
  if (key.size() == 2 && key[0] == '\0') return;
  Broken("malformed key text", Hex(key));
}

// Takes every key complete at `now`.
void Drain(qd::KeyDecoder& decoder, Elapsed now, std::vector<std::string>& keys) {
  for (int guard = 0;; ++guard) {
    if (guard > 100000) Broken("Take never runs dry");
    std::string key = decoder.Take(now);
    if (key.empty()) return;
    CheckKeyText(key);
    keys.push_back(std::move(key));
  }
}

// Lets the quiet time after a burst pass: the held bytes turn into keys or are dropped.
void WaitOut(qd::KeyDecoder& decoder, Elapsed& now, Elapsed pause, std::vector<std::string>& keys) {
  if (auto deadline = decoder.Deadline(); deadline && *deadline < now) {
    Broken("deadline before the last byte");
  }
  now += pause;
  Drain(decoder, now, keys);
  if (decoder.Holding()) Broken("bytes still held after the Esc wait");
}

// Reads the bursts from the input: a header byte per burst (expectations,
// pause), a length byte, the bytes, then per chunk a cut length and a gap.
std::vector<Burst> ReadBursts(const uint8_t* data, std::size_t size, bool& expectReport) {
  std::vector<Burst> bursts;
  std::size_t at = 0;
  auto next = [&](uint8_t fallback) -> uint8_t { return at < size ? data[at++] : fallback; };
  expectReport = (next(0) & 1) != 0;
  while (at < size) {
    Burst burst;
    const uint8_t pause = next(0);
    burst.pauseAfter = milliseconds(qd::KeyDecoder::kEscapeWait.count() + pause);
    const std::size_t length = next(0);
    for (std::size_t i = 0; i < length && at < size; ++i) burst.bytes += static_cast<char>(next(0));
    std::size_t left = burst.bytes.size();
    while (left > 0) {
      const uint8_t cut = next(0);
      const std::size_t chunk = cut == 0 ? left : std::min<std::size_t>(left, cut & 0x3F);
      const std::size_t taken = chunk == 0 ? 1 : chunk;
      burst.cuts.push_back(taken);
      left -= taken;
      // Gaps below the Esc wait, so that the split run's held bytes never time out.
      burst.gaps.push_back(milliseconds((cut >> 6) * 16));
    }
    bursts.push_back(std::move(burst));
  }
  return bursts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  bool expectReport = false;
  const std::vector<Burst> bursts = ReadBursts(data, size, expectReport);

  // The split run: chunks a little apart, keys taken after every chunk.
  qd::KeyDecoder split;
  split.ExpectCursorReport(expectReport);
  std::vector<std::string> splitKeys;
  std::vector<Elapsed> burstEnds;  // when the last byte of each burst came
  Elapsed now{milliseconds(1000)};
  for (const Burst& burst : bursts) {
    std::size_t from = 0;
    for (std::size_t c = 0; c < burst.cuts.size(); ++c) {
      if (c > 0) now += burst.gaps[c];
      split.Feed(std::string_view(burst.bytes).substr(from, burst.cuts[c]), now);
      from += burst.cuts[c];
      Drain(split, now, splitKeys);
    }
    burstEnds.push_back(now);
    WaitOut(split, now, burst.pauseAfter, splitKeys);
  }

  // The whole run: each burst fed at once, when the split run's last chunk came.
  qd::KeyDecoder whole;
  whole.ExpectCursorReport(expectReport);
  std::vector<std::string> wholeKeys;
  for (std::size_t b = 0; b < bursts.size(); ++b) {
    now = burstEnds[b];
    whole.Feed(bursts[b].bytes, now);
    Drain(whole, now, wholeKeys);
    WaitOut(whole, now, bursts[b].pauseAfter, wholeKeys);
  }

  if (splitKeys != wholeKeys) {
    std::string detail = "\nwhole:";
    for (const auto& k : wholeKeys) detail += " [" + Hex(k) + "]";
    detail += "\nsplit:";
    for (const auto& k : splitKeys) detail += " [" + Hex(k) + "]";
    Broken("split and whole feeds differ", detail);
  }

  // Clear forgets everything.
  split.Feed("\x1b[", now);
  split.Clear();
  if (split.Holding() || split.TakeCursorReport()) Broken("Clear kept something");
  return 0;
}
