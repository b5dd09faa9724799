// The three-way merge of reminder lists: a table of cases written as letters
// (each letter a record, equal letters equal records), and the rules that
// must hold for any lists: the multiset counts, and the results when one
// side changed nothing.
#include "store/reminder_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace qd {
namespace {

// The records spelled by `letters`: record X is dated 01-01-2000, named X.
std::vector<Reminder> Records(const std::string& letters) {
  std::vector<Reminder> records;
  for (const char letter : letters) {
    records.push_back({"01-01-2000", std::string(1, letter), "for " + std::string(1, letter)});
  }
  return records;
}

// The letters of `records`.
std::string Letters(const std::vector<Reminder>& records) {
  std::string letters;
  for (const Reminder& record : records) letters += record.name;
  return letters;
}

struct MergeCase {
  const char* what;
  const char* base;
  const char* mine;
  const char* theirs;
  const char* merged;
};

const MergeCase kCases[] = {
    {"nothing changed", "ABC", "ABC", "ABC", "ABC"},
    {"only mine added", "AB", "ABX", "AB", "ABX"},
    {"only theirs added", "AB", "AB", "ABY", "ABY"},
    {"both added at the end: theirs first, saved first", "AB", "ABX", "ABY", "ABYX"},
    {"mine added in the middle", "AB", "AXB", "ABY", "AXBY"},
    {"mine added at the front", "AB", "XAB", "ABY", "XABY"},
    {"into an empty file that theirs filled", "", "X", "AB", "ABX"},
    {"mine removed, theirs added", "ABC", "AC", "ABCY", "ACY"},
    {"theirs removed, mine added", "ABC", "ABCX", "AC", "ACX"},
    {"mine added after a record theirs removed", "ABC", "ABXC", "AC", "AXC"},
    {"both removed the same record", "ABC", "AC", "AC", "AC"},
    {"both removed different records", "ABC", "AC", "AB", "A"},
    {"mine removed everything, theirs added", "AB", "", "ABY", "Y"},
    {"theirs removed everything, mine added", "AB", "ABX", "", "X"},
    {"both added the same record: there twice", "A", "AX", "AX", "AXX"},
    {"mine added a twin of a record", "AX", "AXX", "AX", "AXX"},
    {"mine added a twin of one theirs removed", "AX", "AXX", "A", "AX"},
    {"mine removed the second twin", "AXA", "AX", "AXAY", "AXY"},
    {"mine removed the first twin", "AXA", "XA", "AXAY", "XAY"},
    {"mine removed one twin, theirs both", "XX", "X", "", ""},
    {"mine removed both twins, theirs one", "XAX", "A", "XA", "A"},
    {"mine moved a record", "AB", "BA", "AB", "BA"},
    {"mine moved a record that theirs removed", "AB", "BA", "B", "B"},
    {"theirs moved a record that mine removed", "AB", "A", "BA", "A"},
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, GivesTheMergedList) {
  const MergeCase& c = GetParam();
  EXPECT_EQ(Letters(MergeReminders(Records(c.base), Records(c.mine), Records(c.theirs))), c.merged);
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MergeCase>& test) {
                           std::string name;
                           bool upper = true;
                           for (const char* p = test.param.what; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) {
                               name += upper ? static_cast<char>(std::toupper(*p)) : *p;
                               upper = false;
                             } else {
                               upper = true;
                             }
                           }
                           return name;
                         });

// Records that differ in one field only are different records.
TEST(MergeRecordsTest, WholeRecordsAreCompared) {
  const std::vector<Reminder> base = {{"01-01-2000", "Ann", "Call"}};
  const std::vector<Reminder> mine = {{"01-01-2000", "Ann", "Call back"}};
  const std::vector<Reminder> theirs = {{"01-01-2000", "Ann", "Call"},
                                        {"01-02-2000", "Ann", "Call"}};
  const std::vector<Reminder> merged = MergeReminders(base, mine, theirs);
  const std::vector<Reminder> expected = {{"01-01-2000", "Ann", "Call back"},
                                          {"01-02-2000", "Ann", "Call"}};
  EXPECT_EQ(merged, expected);
}

// Counts of each letter in `letters`.
std::map<char, int> Counts(const std::string& letters) {
  std::map<char, int> counts;
  for (const char letter : letters) ++counts[letter];
  return counts;
}

// For any lists: each record as often as theirs + mine - base (never below
// none); theirs unchanged gives mine, mine unchanged gives theirs.
TEST(MergeRulesTest, HoldForRandomLists) {
  std::mt19937 random(20240601);
  auto list = [&random](size_t most) {
    std::uniform_int_distribution<size_t> size(0, most);
    std::uniform_int_distribution<int> letter(0, 3);
    std::string letters;
    for (size_t n = size(random); n > 0; --n) letters += static_cast<char>('A' + letter(random));
    return letters;
  };
  // Removes and adds a few letters of `letters`.
  auto edit = [&random, &list](std::string letters) {
    std::uniform_int_distribution<int> coin(0, 2);
    std::string edited;
    for (const char letter : letters) {
      if (coin(random) != 0) edited += letter;
      if (coin(random) == 0) edited += list(2);
    }
    return edited;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string base = list(8);
    const std::string mine = edit(base);
    const std::string theirs = edit(base);
    SCOPED_TRACE("base " + base + ", mine " + mine + ", theirs " + theirs);
    const std::string merged =
        Letters(MergeReminders(Records(base), Records(mine), Records(theirs)));
    const auto b = Counts(base), m = Counts(mine), t = Counts(theirs), r = Counts(merged);
    for (char letter = 'A'; letter <= 'D'; ++letter) {
      const auto count = [letter](const std::map<char, int>& counts) {
        const auto found = counts.find(letter);
        return found == counts.end() ? 0 : found->second;
      };
      ASSERT_EQ(count(r), std::max(0, count(t) + count(m) - count(b))) << "count of " << letter;
    }
    ASSERT_EQ(Letters(MergeReminders(Records(base), Records(mine), Records(base))), mine);
    ASSERT_EQ(Letters(MergeReminders(Records(base), Records(base), Records(theirs))), theirs);
  }
}

// `letters` without those that are not in `wanted`.
std::string Only(const std::string& letters, const std::string& wanted) {
  std::string kept;
  for (const char letter : letters) {
    if (wanted.find(letter) != std::string::npos) kept += letter;
  }
  return kept;
}

// With records all different: the merge keeps the order of theirs among
// theirs' records and the order of mine among mine's, whatever each did.
TEST(MergeRulesTest, KeepTheOrderOfBothSides) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coin(0, 2);
  for (int round = 0; round < 3000; ++round) {
    std::string base = "ABCDEFGH";
    std::shuffle(base.begin(), base.end(), random);
    base.resize(static_cast<size_t>(coin(random) * 3 + 2));
    // Each side drops some records and puts records of its own anywhere.
    auto edit = [&](const std::string& own) {
      std::string edited;
      size_t next = 0;
      for (const char letter : base) {
        if (coin(random) == 0 && next < own.size()) edited += own[next++];
        if (coin(random) != 0) edited += letter;
      }
      if (coin(random) == 0 && next < own.size()) edited += own[next++];
      return edited;
    };
    const std::string mine = edit("abcdefgh"), theirs = edit("12345678");
    SCOPED_TRACE("base " + base + ", mine " + mine + ", theirs " + theirs);
    const std::string merged =
        Letters(MergeReminders(Records(base), Records(mine), Records(theirs)));
    ASSERT_EQ(Only(merged, theirs), Only(theirs, merged));
    ASSERT_EQ(Only(merged, mine), Only(mine, merged));
  }
}

}  // namespace
}  // namespace qd
