// The item reader against a plain reading of the rules over the whole file:
// over an open file at block sizes that put block ends everywhere and over
// the file's bytes in memory, its items copied and given in place.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/faults.h"
#include "store/item_format.h"
#include "support/item_format_reference.h"
#include "support/screen_check.h"

namespace qd {
namespace {

using namespace std::string_literals;
using test::ItemReading;
using test::ReadItemsByTheRules;
using test::ReadItemsFromMemory;
using test::ReadItemsInPlace;
using test::ReadItemsWithReader;

// Block sizes from a byte at a time to the reader's own.
constexpr size_t kBlockSizes[] = {1, 2, 3, 5, 8, 64, ItemReader::kBlockSize};

// A reading spelled out, for failure messages.
std::string Shown(const ItemReading& reading) {
  std::string shown = "[";
  for (const std::string& item : reading.items) shown += "\"" + test::Printable(item) + "\" ";
  return shown + "] fault " + std::to_string(reading.fault);
}

// Expects the reader to read `file` as the rules do at every block size and
// from memory, its items copied and given in place.
void ExpectReadAsTheRulesSay(const std::string& file) {
  const ItemReading expected = ReadItemsByTheRules(file);
  for (const size_t blockSize : kBlockSizes) {
    const ItemReading read = ReadItemsWithReader(file, blockSize);
    ASSERT_EQ(Shown(read), Shown(expected))
        << "file \"" << test::Printable(file) << "\", blocks of " << blockSize;
    ASSERT_EQ(Shown(ReadItemsInPlace(file, blockSize)), Shown(expected))
        << "file \"" << test::Printable(file) << "\", blocks of " << blockSize << ", in place";
  }
  ASSERT_EQ(Shown(ReadItemsFromMemory(file)), Shown(expected))
      << "file \"" << test::Printable(file) << "\", from memory";
  ASSERT_EQ(Shown(ReadItemsInPlace(file)), Shown(expected))
      << "file \"" << test::Printable(file) << "\", from memory, in place";
}

// The reference itself, on cases whose items are known.
TEST(ItemRulesReferenceTest, ReadsKnownCases) {
  EXPECT_EQ(ReadItemsByTheRules("a,b\r\nc"), (ItemReading{{"a", "b", "c"}, kInputPastEndOfFile}));
  EXPECT_EQ(ReadItemsByTheRules("\t\"ab\"cd, \"x\"\"y\"  \r\n"),
            (ItemReading{{"ab", "x\"y"}, kInputPastEndOfFile}));
  EXPECT_EQ(ReadItemsByTheRules("a\n\rb \t \r\n\x1a"
                                "c"),
            (ItemReading{{"ab \t"}, kInputPastEndOfFile}));
  EXPECT_EQ(ReadItemsByTheRules(std::string(32768, 'x')), (ItemReading{{}, kOutOfStringSpace}));
}

TEST(ItemReaderTest, TrickyFilesReadAsTheRulesSay) {
  const std::vector<std::string> files = {
      "",
      "   ",
      "\0\0\0"s,
      "END\r\n",
      "  END  \r\n\"END\"\r\nEND",
      "a,b,,c,",
      "\r\n\r\n\r",
      "a\r\rb\r\n\n",
      "ab\ncd\r\nx",
      "ab\n\rcd\r\n",
      "ab\n\r\ncd\r\n",
      "a\n\n\rb\n",
      "\n  ab\r\n",
      "\n\"ab\"cd\r\n",
      "\n\t\"ab\"cd\r\n",
      "a \n b\r\n",
      "a  \n  \r\n",
      "\t  a b \t  \r\n",
      "\t\t\"ab c\"xyz,next",
      "\t\"ab  \r\nx",
      "\t \"ab\" \r\n",
      " \t\"ab\"\r\n",
      "a\"b\"\r\n",
      "\"a,b\r\nc\"\r\nd\r\n",
      "\"  a \t \"\r\n",
      "\"a\"   ,b\r\n",
      "\"a\"  \r\nb",
      "\"a\"\rb",
      "\"a\"b,c",
      "\"a\" \"b\"",
      "\"ab\r\ncd",
      "\"\"\r\nx",
      "\"\"\"",
      "\"a\"\"",
      "\"a\"\"b\"@c\"Zd\"\r\n",
      "\"a\"\0\"b\""s,
      "\"a\"\0@\"\0Z\""s,
      "a\0b\r\n\0\"c\0d\"\r\n"s,
      "a\r\0\nb"s,
      "a\n\0\rb\r\n"s,
      "a\r\nb\x1a"
      "c\r\n",
      "\"ab\x1a"
      "cd\"",
      "\x1a"
      "abc",
      "\xe9\xff\x80\r\n\x7f,\x01",
      "12-24-1999\r\nName\r\nA message, with a comma\r\nEND\r\n",
  };
  for (const std::string& file : files) ExpectReadAsTheRulesSay(file);
}

TEST(ItemReaderTest, ItemsAtTheTextLimitReadAsTheRulesSay) {
  const std::string full(32767, 'a');
  const std::vector<std::string> files = {
      full + "\r\n",
      full + "a\r\n",
      "\"" + full + "\"",
      "\"" + full + "a\"",
      "\"" + full.substr(1) + "\"\"\"",
      full + "     ,",
      full + "   \n  \r\nb",
      full + std::string(100, '\0') + "\n\n",
      full.substr(1) + " a",
      "\t\t\"" + full + "\"" + full + full,
      "   \t" + full + "\t",
      std::string(70000, ' ') + "a",
      std::string(70000, '\n') + "a\r\n",
  };
  for (const std::string& file : files) {
    const ItemReading expected = ReadItemsByTheRules(file);
    // Block ends fall on and around the limit at these sizes.
    for (const size_t blockSize :
         {size_t{7}, size_t{4096}, size_t{32767}, ItemReader::kBlockSize}) {
      ASSERT_EQ(ReadItemsWithReader(file, blockSize), expected)
          << "file of " << file.size() << " bytes, blocks of " << blockSize;
    }
    ASSERT_EQ(ReadItemsFromMemory(file), expected)
        << "file of " << file.size() << " bytes, from memory";
    ASSERT_EQ(ReadItemsInPlace(file), expected)
        << "file of " << file.size() << " bytes, from memory, in place";
  }
}

TEST(ItemReaderTest, RandomFilesReadAsTheRulesSay) {
  // The bytes the rules treat apart, and a few ordinary ones.
  const std::string alphabet = "ab ,\t\r\n\"@Z\x1a"s + '\0';
  std::mt19937 random(20261224);
  std::uniform_int_distribution<size_t> length(0, 40);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 5000; ++round) {
    std::string file(length(random), ' ');
    for (char& c : file) c = alphabet[pick(random)];
    ExpectReadAsTheRulesSay(file);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace qd
