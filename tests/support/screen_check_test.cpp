/*
 * Tests the screen checks by running them against a small painted screen and looking at the
 * failures they report. FailuresOf catches those failures, so a check that is meant to fail does
 * not fail the test around it. The fixture paints the same screen before each test, and the tests
 * rely on its exact texts, colours and final cursor position.
 */
#include "support/screen_check.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "headless/headless.h"

namespace qd::test {
namespace {

// The messages of the failures that `check` reports, caught instead of failing this test.
std::vector<std::string> FailuresOf(const std::function<void()>& check) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // The reporter catches failures only while it lives, which is why it has a block of its own;
    // after the block, assertions report to the running test again.
    check();
  }
  std::vector<std::string> messages;
  for (int i = 0; i < results.size(); ++i)
    messages.push_back(results.GetTestPartResult(i).message());
  return messages;
}

// A screen with a yellow title on row 1 and a grey, partly red line on row 3.
class ScreenCheck : public ::testing::Test {
 protected:
  // This leaves "ab" as 7 on 0, "cd" as 12 on 1, and the cursor at row 3, column 5, just after the
  // last character.
  void SetUp() override {
    Console& c = rig.console;
    c.SetColor(14, 0);
    c.Locate(1, 1);
    c.PrintText("TITLE");
    c.Locate(3, 1);
    c.SetColor(7, 0);
    c.PrintText("ab");
    c.SetColor(12, 1);
    c.PrintText("cd");
  }
  HeadlessRig rig;
};

TEST_F(ScreenCheck, MatchingExpectationsPass) {
  // Each screen matches in a different way: a foreground for the whole text, trailing blanks, a
  // map shorter than the text, and '.' cells. "77" covers only "ab", so the red cells go
  // unchecked; "..C" with background 1 checks just the "c".
  const std::vector<std::vector<ExpectedRow>> matching = {
      {{1, "TITLE", 14}, {3, "abcd"}},
      {{1, "TITLE   "}, {3, "abcd", kAnyColor}},
      {{1, "TITLE", 14}, ColorMap(3, "abcd", "77")},
      {{1, "TITLE"}, ColorMap(3, "abcd", "..C", 1)},
  };
  for (const auto& rows : matching) {
    auto failures = FailuresOf([&] { ExpectScreen(rig.console, rows); });
    // The streamed part is evaluated only if the expectation fails, so failures[0] is not read
    // from an empty vector.
    EXPECT_TRUE(failures.empty()) << failures[0];
  }
  EXPECT_TRUE(FailuresOf([&] { ExpectRows(rig.console, {{3, "abcd"}}); }).empty());
  EXPECT_TRUE(FailuresOf([&] { ExpectCursor(rig.console, 3, 5); }).empty());
}

TEST_F(ScreenCheck, MismatchesAreReportedWithWhatDiffers) {
  struct Case {
    std::function<void(const Console&)> check;
    // Each of these texts must occur in the single message that the check produces.
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      // Text that differs: both rows side by side, marked.
      {[](const Console& c) {
         ExpectScreen(c, {{1, "TITEL"}, {3, "abcd"}});
       },
       {"!  1  | TITEL", "| TITLE"}},
      // A row not named must be blank for ExpectScreen.
      {[](const Console& c) {
         ExpectScreen(c, {{1, "TITLE"}});
       },
       {"!  3  |", "| abcd"}},
      // A shorter expectation: the rest of the row must be blank.
      {[](const Console& c) {
         ExpectRows(c, {{3, "ab"}});
       },
       {"!  3  | ab"}},
      // Colours, grouped into runs of cells.
      {[](const Console& c) {
         ExpectRows(c, {{1, "TITLE", 15}});
       },
       {"row 1, columns 1-5 \"TITLE\": expected fg 15 bg 0, actual fg 14 bg 0"}},
      {[](const Console& c) { ExpectRows(c, {ColorMap(3, "abcd", "7C..")}); },
       {"row 3, column 2 \"b\": expected fg 12 bg 0, actual fg 7 bg 0"}},
      {[](const Console& c) {
         // "ab" really is 7 on 0 and gives no run; "c" and "d" differ in the same way and merge
         // into columns 3-4.
         ExpectRows(c, {{3, "abcd", 7}});
       },
       {"columns 3-4 \"cd\": expected fg 7 bg 0, actual fg 12 bg 1"}},
      {[](const Console& c) {
         // 30 is 14 plus 16, so the colour is right and only the blink bit differs.
         ExpectRows(c, {{1, "TITLE", 30}});
       },
       {"expected fg 14 bg 0 blink, actual fg 14 bg 0"}},
      // Mistakes in the expectation itself.
      {[](const Console& c) { ExpectRows(c, {ColorMap(3, "abcd", "7x")}); },
       {"colour map character 'x'"}},
      {[](const Console& c) {
         ExpectRows(c, {{26, ""}});
       },
       {"row 26 is not a screen row"}},
      {[](const Console& c) {
         ExpectRows(c, {{3, "abcd"}, {3, "abcd"}});
       },
       {"row 3 is named twice"}},
      // The cursor, with the screen for context.
      {[](const Console& c) { ExpectCursor(c, 1, 1); },
       {"Cursor at row 3, column 5; expected row 1, column 1", " 3 |abcd"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto failures = FailuresOf([&] { cases[i].check(rig.console); });
    // CheckRows puts all it finds into one failure, hence exactly one. The assertion must be fatal
    // because failures[0] is read next.
    ASSERT_EQ(failures.size(), 1u) << "case " << i;
    for (const auto& text : cases[i].mentions) {
      EXPECT_NE(failures[0].find(text), std::string::npos)
          << "case " << i << " lacks \"" << text << "\" in:\n"
          << failures[0];
    }
  }
}

TEST_F(ScreenCheck, CodesOutsideAsciiAreStatedAsEscapesAndShownReadably) {
  rig.console.Locate(5, 1);
  // The blank after \xB4 also ends the escape, which would otherwise take in any hex digits that
  // follow.
  rig.console.PrintText("\xB4 x \xC3\x01");
  EXPECT_TRUE(FailuresOf([&] { ExpectRows(rig.console, {{5, "\xB4 x \xC3\x01"}}); }).empty());
  auto failures = FailuresOf([&] { ExpectRows(rig.console, {{5, "\xB4 y \xC3\x01"}}); });
  ASSERT_EQ(failures.size(), 1u);
  // The expected text has a "y" here, so a match with "x" can only come from the column showing
  // the actual screen.
  EXPECT_NE(failures[0].find("| \\xB4 x \\xC3\\x01"), std::string::npos) << failures[0];
  // Built from single characters, the string keeps its zero code; a plain literal would end there.
  EXPECT_EQ(Printable(std::string{'a', '\0', '\\', '\x7F'}), "a\\x00\\\\\\x7F");
}

TEST_F(ScreenCheck, ScreenTextHasTwentyFiveTrimmedRows) {
  auto rows = ScreenText(rig.console);
  // Fatal, because the lines below index the rows.
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], "TITLE");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2], "abcd");
}

}  // namespace
}  // namespace qd::test
