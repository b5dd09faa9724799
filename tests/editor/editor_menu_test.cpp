// The editor's main menu: its screen, the choices, and the save after entry.
#include <string>
#include <vector>

#include "editor_fixture.h"

namespace qd {
namespace {

using test::ExpectedRow;

const std::vector<ExpectedRow> kMenuScreen = {
    {1, " 1.>  Enter New Reminders", 15},
    {2, " 2.>  View Previously Entered Reminders", 15},
    {3, " 3.>  Clean Up Reminder File", 15},
    {4, " 4.>  Quit", 15},
    {6, "Enter Choice: ? ", 15},
};

using EditorMenuTest = EditorTest;

TEST_F(EditorMenuTest, ShowsItsFourChoicesAndAsksOnRow6) {
  rig.keys.Type("YY");
  EXPECT_EQ(RunEditor(), 0);
  test::ExpectScreen(rig.console, kMenuScreen);
  test::ExpectCursor(rig.console, 6, 17);
}

// A choice, then "4" and one key more: what is left shows whether the choice
// quit at once or showed the menu again.
struct ChoiceCase {
  const char* title;
  const char* choice;
  bool quits;
  friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.title; }
};

class MenuChoiceTest : public EditorTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(MenuChoiceTest, QuitsOrShowsTheMenuAgainWithoutAMessage) {
  // A file the fresh start leaves alone: none of these choices saves.
  const std::string old = SavedDates(NumberedRecords(1));
  WriteDatesFile(old);
  rig.keys.Type("YY");
  rig.keys.Type(std::string(GetParam().choice) + "\r");
  if (!GetParam().quits) ExpectScreenHere(kMenuScreen);
  rig.keys.Type("4\rZ");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(rig.keys.KeysLeft(), GetParam().quits ? 3 : 1);
  // The last ClearScreen of the menu left an empty screen behind.
  test::ExpectScreen(rig.console, {});
  EXPECT_EQ(DatesFileBytes(), old);
}

INSTANTIATE_TEST_SUITE_P(Choices, MenuChoiceTest,
                         ::testing::Values(ChoiceCase{"Zero", "0", false},
                                           ChoiceCase{"Five", "5", false},
                                           ChoiceCase{"MinusOne", "-1", false},
                                           ChoiceCase{"TwoAndAHalf", "2.5", false},
                                           ChoiceCase{"FourPointZero", "4.0", true}),
                         [](const auto& test) { return std::string(test.param.title); });

TEST_F(EditorMenuTest, EnteringNothingAfterAFreshStartReplacesTheFileByEnd) {
  WriteDatesFile(SavedDates(NumberedRecords(3)));
  rig.keys.Type("YY1\rMENU\r4\r");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(DatesFileBytes(), "END\r\n");
}

TEST_F(EditorMenuTest, QuittingWritesNothing) {
  WriteDatesFile("END");
  rig.keys.Type("N4\r");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(DatesFileBytes(), "END");  // not rewritten with its CR LF
}

// The list and the clean-up leave colour 14 set; the menu draws in 15 again.
TEST_F(EditorMenuTest, ComesBackInColour15AfterTheListAndTheCleanUp) {
  rig.keys.Type("YY2\rx");
  ExpectScreenHere(kMenuScreen);
  rig.keys.Type("3\rYY");
  ExpectScreenHere(kMenuScreen);
  EXPECT_EQ(RunEditor(), 0);
}

}  // namespace
}  // namespace qd
