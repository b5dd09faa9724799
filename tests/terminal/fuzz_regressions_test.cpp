// Inputs the fuzz targets found faults with, kept as plain unit tests.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/key_text.h"
#include "terminal/key_decoder.h"

namespace qd {
namespace {

using namespace std::chrono_literals;

// Every key complete at `now`.
std::vector<std::string> TakeAll(KeyDecoder& decoder, KeyDecoder::Elapsed now) {
  std::vector<std::string> keys;
  for (std::string key = decoder.Take(now); !key.empty(); key = decoder.Take(now)) {
    keys.push_back(key);
  }
  return keys;
}

// Byte runs where a sequence breaks off early or runs on too long, with the keys they give.
struct RunCase {
  std::string bytes;
  std::vector<std::string> keys;
};

const RunCase kRunCases[] = {
    // Too long already in its parameters: dropped up to and with its final byte.
    {"\x1b[1" + std::string(34, '2') + std::string(25, '/') + "2" + std::string(24, '/') + "Rx",
     {"x"}},
    // Broken off early by a parameter byte after the intermediates, which starts the keys
    // after it, however long the bytes run on.
    {"\x1b[1" + std::string(16, '/') + "1" + std::string(18, '/') + "\x1e",
     [] {
       std::vector<std::string> keys{"1"};
       for (int n = 0; n < 18; ++n) keys.push_back("/");
       keys.push_back("\x1e");
       return keys;
     }()},
};

TEST(FuzzRegressions, LongRunsGiveTheSameKeysWholeOrInChunks) {
  for (const RunCase& run : kRunCases) {
    KeyDecoder whole;
    whole.Feed(run.bytes, 0ms);
    EXPECT_EQ(TakeAll(whole, 0ms), run.keys) << run.bytes.size() << " bytes";
    for (size_t chunk : {1u, 2u, 7u, 20u, 33u, 40u}) {
      KeyDecoder split;
      std::vector<std::string> keys;
      for (size_t at = 0; at < run.bytes.size(); at += chunk) {
        split.Feed(run.bytes.substr(at, chunk), 0ms);
        for (std::string& key : TakeAll(split, 0ms)) keys.push_back(std::move(key));
      }
      EXPECT_EQ(keys, run.keys) << run.bytes.size() << " bytes in chunks of " << chunk;
      EXPECT_FALSE(split.Holding());
    }
  }
}

TEST(FuzzRegressions, QuietTimeEndsTheDroppingOfAnOverlongSequence) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[" + std::string(40, '1'), 0ms);
  EXPECT_TRUE(TakeAll(decoder, 0ms).empty());
  // The sequence never ended; keys typed after a pause are keys, the first not its final byte.
  decoder.Feed("ab", 500ms);
  EXPECT_EQ(TakeAll(decoder, 500ms), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace qd
