// The entry of new reminders: the screens of one slot, the date checks, the
// limits of name and message, the confirmation, the keyword and a full table.
#include <filesystem>
#include <string>
#include <vector>

#include "core/faults.h"
#include "editor_fixture.h"

namespace qd {
namespace {

using test::ExpectedRow;

// Typed answers are appended straight to these prompts to form an expected row, as in kDatePrompt
// + "12-25-1999", so the blank after each "? " has to stay.
const std::string kDateHeading = "Enter Date For Message. Format:(mm-dd-yyyy)";
const std::string kDatePrompt = "Enter <Menu> To Return To Menu: ? ";
const std::string kNamePrompt = "Who This Message Is For. (Max. 10 Char.): ? ";
const std::string kMessageHeading =
    "Now Enter Your Message Or Push [ENTER] To Use Prior Message. (Max. 70 Char.): ";
const std::string kQuestion = "Is This Correct? (Y/N): ";
const std::string kError = "There Has Been An Error - Program Terminated";

// The keys that start with an empty table and choose entry.
void StartEntry(HeadlessKeyboard& keys) {
  // Two Y keys come before the menu choice here, where a start that loads dates.qd takes a single
  // N. The menu choice is read as a line, so it needs its Enter.
  keys.Type("YY1\r");
}

// The keys of one reminder typed and confirmed with Y.
void TypeReminder(HeadlessKeyboard& keys, const Reminder& r) {
  // Date, name and message are lines ended by Enter, while the confirmation is a single key and
  // takes none. An empty message sends a bare Enter, which makes the editor repeat the message of
  // the slot before. Afterwards the script stands at the next date prompt, or at the menu when the
  // reminder filled slot 1000.
  keys.Type(r.dateText + "\r" + r.name + "\r" + r.message + "\rY");
}

using EditorEntryTest = EditorTest;

TEST_F(EditorEntryTest, EntryScreenOfOneSlot) {
  StartEntry(rig.keys);
  // The message has no Enter, so line entry is still open when the keys run out and the screen
  // shows all three fields of the slot.
  rig.keys.Type("12-25-1999\rAnn\rHappy");
  rig.keys.Idle(1);  // lets line entry show the keys typed ahead
  // Running out of keys ends the editor with status 0 and leaves the last screen in place. That is
  // how a test can stop at a chosen prompt without going back to the menu to quit.
  EXPECT_EQ(RunEditor(), 0);
  test::ExpectScreen(rig.console, {
                                      {2, kDateHeading, 12},
                                      {3, kDatePrompt + "12-25-1999", 12},
                                      {6, kNamePrompt + "Ann", 15},
                                      {8, kMessageHeading, 9},
                                      {9, "? Happy", 9},
                                  });
}

TEST_F(EditorEntryTest, ConfirmationScreenOfOneSlot) {
  StartEntry(rig.keys);
  rig.keys.Type("12-25-1999\rAnn\rHappy Christmas\r");
  EXPECT_EQ(RunEditor(), 0);
  // The color map has one letter for each character of the row: three C for "Ann", three F for " -
  // " and fifteen A for "Happy Christmas". A change to the text needs the same change in the
  // length of the map.
  test::ExpectScreen(rig.console,
                     {
                         {2, "12-25-1999", 15},
                         test::ColorMap(3, "Ann - Happy Christmas", "CCCFFFAAAAAAAAAAAAAAA"),
                         {5, kQuestion, 14},
                     });
}

// A message that does not fit after the name goes to a row of its own.
TEST_F(EditorEntryTest, ConfirmationOfALongMessageTakesAnotherRow) {
  // The longest name and the longest message make 10 + 3 + 70 = 83 characters with the " - "
  // between them, too many for one row. The message moves to row 4 and the question from row 5 to
  // row 6, so one blank row still stands above it.
  const std::string message(70, 'm');
  StartEntry(rig.keys);
  rig.keys.Type("12-25-1999\rAbcdefghij\r" + message + "\r");
  EXPECT_EQ(RunEditor(), 0);
  test::ExpectScreen(rig.console, {
                                      {2, "12-25-1999", 15},
                                      test::ColorMap(3, "Abcdefghij - ", "CCCCCCCCCCFFF"),
                                      {4, message, 10},
                                      {6, kQuestion, 14},
                                  });
}

// One typed date and the message it earns ("" when it passes).
struct DateCase {
  // The title also becomes the test's name through the generator at the end of the instantiation,
  // so it must be unique in its suite and made of letters and digits only.
  const char* title;
  std::string date;
  std::string message;
  // GoogleTest finds this function by argument lookup and prints the title in its reports instead
  // of the whole struct.
  friend void PrintTo(const DateCase& c, std::ostream* os) { *os << c.title; }
};

const std::string kWrongFormat =
    "You Have Entered The Date In The Wrong Format - Please Try Again.";
const std::string kBadYear = "The Year You Entered Is An Impossible Entry.";
const std::string kBadMonth = "The Month You Entered Is An Impossible Entry.";
const std::string kMonthZero = "You Have To Enter The Zero In Front Of The Single Digit Months.";
const std::string kBadDay = "You Have To Enter A Date Between 1 and 31.";
const std::string kDayZero = "You Have To Enter The Zero In Front Of The Single Digit Days.";
const std::string kSeparator = "You Have To Separate Each Number With A [-].";
const std::string kNoSuchDay = "There Is No Such Day In The Month And Year You Entered.";

class DateCheckTest : public EditorTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateCheckTest, PassesOrAsksAgainBelowItsMessage) {
  StartEntry(rig.keys);
  rig.keys.Type(GetParam().date + "\r");
  EXPECT_EQ(RunEditor(), 0);
  // A date that passes leads to the name prompt on row 6 of the same screen.
  if (GetParam().message.empty()) {
    test::ExpectScreen(rig.console, {
                                        {2, kDateHeading, 12},
                                        {3, kDatePrompt + GetParam().date, 12},
                                        {6, kNamePrompt, 15},
                                    });
  } else {
    // A refused date does not clear the screen: the first prompt and its answer stay, the message
    // comes on row 5 and the heading and prompt are repeated from row 7.
    test::ExpectScreen(rig.console, {
                                        {2, kDateHeading, 12},
                                        {3, kDatePrompt + GetParam().date, 12},
                                        {5, GetParam().message, 5},
                                        {7, kDateHeading, 12},
                                        {8, kDatePrompt, 12},
                                    });
  }
  // The error exit rings the bell once, so no bell means that even a year such as "19.%" is
  // refused as ordinary bad input and does not end the editor.
  EXPECT_EQ(rig.display.bells, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, DateCheckTest,
    ::testing::Values(DateCase{"Christmas", "12-25-1999", ""},
                      DateCase{"FirstYear", "01-01-1989", ""},
                      DateCase{"LastYear", "12-31-9999", ""}, DateCase{"Empty", "", kWrongFormat},
                      DateCase{"SingleDigitMonth", "1-25-1999", kWrongFormat},
                      DateCase{"ElevenCharacters", "12-25-19999", kWrongFormat},
                      DateCase{"YearTooEarly", "01-01-1988", kBadYear},
                      DateCase{"YearNotANumber", "12-25-abcd", kBadYear},
                      DateCase{"YearFirstOfAll", "13-32-1988", kBadYear},
                      DateCase{"MonthThirteen", "13-01-2000", kBadMonth},
                      DateCase{"MonthZero", "00-10-1999", kBadMonth},
                      DateCase{"MonthBeforeDay", "13-32-1999", kBadMonth},
                      DateCase{"PaddedMonthBeforeSeparator", "1--05-1999", kMonthZero},
                      DateCase{"DayZero", "12-00-1999", kBadDay},
                      DateCase{"DayThirtyTwo", "12-32-1999", kBadDay},
                      DateCase{"PaddedDayBeforeSeparator", "12-5--1999", kDayZero},
                      DateCase{"Slashes", "12/25/1999", kSeparator},
                      DateCase{"OneSlash", "12-25/1999", kSeparator},
                      // Year pieces that make the number reading fault fail the year check.
                      DateCase{"YearPointAndMark", "12-25-19.%", kBadYear},
                      DateCase{"YearExponentAndMark", "12-25-1E2%", kBadYear},
                      DateCase{"FaultingYearBeforeBadMonth", "13-25-19.%", kBadYear}),
    [](const auto& test) { return std::string(test.param.title); });

// Days the month does not have: every one the editor took would be a
// reminder no screen lists. February has 29 days by the upcoming list's rule
// (multiples of 4 from 1984 to 9000), which is not the calendar's.
INSTANTIATE_TEST_SUITE_P(
    MonthLengths, DateCheckTest,
    ::testing::Values(
        DateCase{"April31", "04-31-2027", kNoSuchDay}, DateCase{"June31", "06-31-2027", kNoSuchDay},
        DateCase{"September31", "09-31-2027", kNoSuchDay},
        DateCase{"November31", "11-31-2027", kNoSuchDay},
        DateCase{"February30", "02-30-2028", kNoSuchDay},
        DateCase{"February31", "02-31-2028", kNoSuchDay},
        DateCase{"February29OfACommonYear", "02-29-2027", kNoSuchDay},
        DateCase{"February29Of1990", "02-29-1990", kNoSuchDay},
        DateCase{"February29After9000", "02-29-9004", kNoSuchDay},
        DateCase{"February29Of2028", "02-29-2028", ""},
        DateCase{"February29Of1992", "02-29-1992", ""},
        DateCase{"February29Of2100", "02-29-2100", ""},
        DateCase{"February29Of9000", "02-29-9000", ""}, DateCase{"February28", "02-28-2027", ""},
        DateCase{"January31", "01-31-2027", ""}, DateCase{"March31", "03-31-2027", ""},
        DateCase{"April30", "04-30-2027", ""}, DateCase{"May31", "05-31-2027", ""},
        DateCase{"June30", "06-30-2027", ""}, DateCase{"July31", "07-31-2027", ""},
        DateCase{"August31", "08-31-2027", ""}, DateCase{"September30", "09-30-2027", ""},
        DateCase{"October31", "10-31-2027", ""}, DateCase{"November30", "11-30-2027", ""},
        DateCase{"December31", "12-31-2027", ""},
        // A date typed wrong keeps its own message first.
        DateCase{"SlashAfterADayTooMany", "02-30/2028", kSeparator}),
    [](const auto& test) { return std::string(test.param.title); });

// A day the month does not have is asked again like any refused date; the
// real day typed then is the one kept.
TEST_F(EditorEntryTest, ADayTheMonthLacksIsAskedAgainAndTheRealDayIsSaved) {
  StartEntry(rig.keys);
  rig.keys.Type("02-29-2027\r");
  ExpectScreenHere({{2, kDateHeading, 12},
                    {3, kDatePrompt + "02-29-2027", 12},
                    {5, kNoSuchDay, 5},
                    {7, kDateHeading, 12},
                    {8, kDatePrompt, 12}});
  rig.keys.Type("04-31-2027\r");
  ExpectScreenHere({{2, kDateHeading, 12},
                    {3, kDatePrompt + "02-29-2027", 12},
                    {5, kNoSuchDay, 5},
                    {7, kDateHeading, 12},
                    {8, kDatePrompt + "04-31-2027", 12},
                    {10, kNoSuchDay, 5},
                    {12, kDateHeading, 12},
                    {13, kDatePrompt, 12}});
  TypeReminder(rig.keys, {"03-01-2027", "Ann", "Spring"});
  rig.keys.Type("MENU\r4\r");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(DatesFileBytes(), SavedDates({{"03-01-2027", "Ann", "Spring"}}));
}

// Files that already hold such days load and are kept as they are: only the
// entry refuses them.
TEST_F(EditorEntryTest, RecordsOfDaysTheMonthLacksStillLoadAndAreKept) {
  const std::vector<Reminder> loaded = {{"02-30-2027", "Old", "Thirtieth"},
                                        {"04-31-1999", "Odd", "Thirty-first"}};
  WriteDatesFile(SavedDates(loaded));
  rig.keys.Type("N1\r");
  TypeReminder(rig.keys, {"12-25-1999", "Bob", "Day"});
  rig.keys.Type("MENU\r4\r");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(DatesFileBytes(), SavedDates({loaded[0], loaded[1], {"12-25-1999", "Bob", "Day"}}));
}

// After a date that would fault, entry goes on and what is confirmed is saved.
TEST_F(EditorEntryTest, DateThatWouldFaultIsAskedAgainAndTheVisitIsSaved) {
  const Reminder first{"12-24-1999", "Ann", "Eve"};
  StartEntry(rig.keys);
  TypeReminder(rig.keys, first);
  // The refused date uses up no slot: the date typed after it belongs to the same reminder, so the
  // file ends with two records and no gap.
  rig.keys.Type("12-25-19.%\r12-25-1999\rBob\rDay\rY");
  rig.keys.Type("MENU\r4\r");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(rig.display.bells, 0);
  EXPECT_EQ(DatesFileBytes(), SavedDates({first, {"12-25-1999", "Bob", "Day"}}));
}

// A name and whether it is taken.
struct LimitCase {
  const char* title;
  // NameLimitTest types this as the name, MessageLimitTest as the message.
  std::string text;
  bool accepted;
  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.title; }
};

class NameLimitTest : public EditorTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(NameLimitTest, TakesTenCharactersAtMost) {
  StartEntry(rig.keys);
  rig.keys.Type("12-25-1999\r" + GetParam().text + "\r");
  EXPECT_EQ(RunEditor(), 0);
  // ExpectRows looks only at the rows it is given, so the blank ones are listed too. An empty row
  // 7 shows that an accepted name brought no message, and an empty row 10 that a refused one was
  // followed by the name prompt alone.
  if (GetParam().accepted) {
    test::ExpectRows(
        rig.console,
        {{6, kNamePrompt + GetParam().text, 15}, {7, ""}, {8, kMessageHeading, 9}, {9, "? ", 9}});
  } else {
    test::ExpectRows(rig.console, {{6, kNamePrompt + GetParam().text, 15},
                                   {7, "The Name You Entered Is Too Long - Please Try Again.", 15},
                                   {8, ""},
                                   {9, kNamePrompt, 15},
                                   {10, ""}});
  }
}

INSTANTIATE_TEST_SUITE_P(Names, NameLimitTest,
                         ::testing::Values(LimitCase{"Ten", "Abcdefghij", true},
                                           LimitCase{"Eleven", "Abcdefghijk", false},
                                           LimitCase{"Empty", "", true}),
                         [](const auto& test) { return std::string(test.param.title); });

class MessageLimitTest : public EditorTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(MessageLimitTest, TakesSeventyCharactersAtMost) {
  StartEntry(rig.keys);
  rig.keys.Type("12-25-1999\rAnn\r" + GetParam().text + "\r");
  EXPECT_EQ(RunEditor(), 0);
  if (GetParam().accepted) {
    // "Ann - " and 70 characters make 76, which still fits on row 3, so the question stays on row
    // 5.
    test::ExpectScreen(
        rig.console, {{2, "12-25-1999", 15}, {3, "Ann - " + GetParam().text}, {5, kQuestion, 14}});
  } else {
    test::ExpectRows(rig.console,
                     {{9, "? " + GetParam().text, 9},
                      {10, "The Message You Entered Is Too Long - Please Enter A Shorter One.", 9},
                      {11, ""},
                      {12, kMessageHeading, 9},
                      {13, "? ", 9},
                      {14, ""}});
  }
}

// The two lengths stand on either side of the limit: 70 is taken and 71 is refused.
INSTANTIATE_TEST_SUITE_P(Messages, MessageLimitTest,
                         ::testing::Values(LimitCase{"Seventy", std::string(70, 'm'), true},
                                           LimitCase{"SeventyOne", std::string(71, 'm'), false}),
                         [](const auto& test) { return std::string(test.param.title); });

// An empty message takes the one of the slot before: nothing for slot 1, the
// reminder confirmed just before, or the last record loaded.
TEST_F(EditorEntryTest, EmptyMessageOfTheFirstSlotStaysEmpty) {
  StartEntry(rig.keys);
  // The second Enter in a row is the empty message. With no slot before it there is nothing to
  // repeat, and the confirmation shows the name and " - " with nothing after them.
  rig.keys.Type("12-25-1999\rAnn\r\r");
  EXPECT_EQ(RunEditor(), 0);
  test::ExpectRows(rig.console, {test::ColorMap(3, "Ann - ", "CCCFFF")});
}

TEST_F(EditorEntryTest, EmptyMessageRepeatsTheOneConfirmedBefore) {
  StartEntry(rig.keys);
  TypeReminder(rig.keys, {"12-24-1999", "Ann", "Party"});
  TypeReminder(rig.keys, {"12-25-1999", "Bob", ""});
  rig.keys.Type("MENU\r4\r");
  EXPECT_EQ(RunEditor(), 0);
  // Reading the file shows that the repeated text is stored in Bob's own record and not merely
  // displayed.
  EXPECT_EQ(DatesFileBytes(),
            SavedDates({{"12-24-1999", "Ann", "Party"}, {"12-25-1999", "Bob", "Party"}}));
}

TEST_F(EditorEntryTest, EmptyMessageRepeatsTheLastRecordLoaded) {
  // The records loaded fill slots 1 and 2, so the new reminder takes slot 3 and an empty message
  // there finds "Message 2".
  WriteDatesFile(SavedDates(NumberedRecords(2)));
  rig.keys.Type("N1\r12-26-1999\rCat\r\r");
  EXPECT_EQ(RunEditor(), 0);
  test::ExpectRows(rig.console, {{3, "Cat - Message 2"}});
}

TEST_F(EditorEntryTest, NoAtTheConfirmationAsksForTheSameSlotAgain) {
  StartEntry(rig.keys);
  rig.keys.Type("12-24-1999\rAnn\rOne\rN");
  // The check is queued among the keys and runs when the script reaches it, after the N has been
  // taken and before the next date is typed. TearDown fails the test if the script never gets this
  // far.
  ExpectScreenHere({{2, kDateHeading, 12}, {3, kDatePrompt, 12}});
  TypeReminder(rig.keys, {"12-25-1999", "Bob", "Two"});
  rig.keys.Type("MENU\r4\r");
  EXPECT_EQ(RunEditor(), 0);
  // Only Bob is saved: the answers refused with N are overwritten by those of the second try.
  EXPECT_EQ(DatesFileBytes(), SavedDates({{"12-25-1999", "Bob", "Two"}}));
}

TEST_F(EditorEntryTest, OtherKeysAtTheConfirmationAskAgainBelow) {
  StartEntry(rig.keys);
  // Both x and Enter count as wrong answers here. After x the question returns on the next row,
  // after Enter two rows further down, which leaves row 7 blank.
  rig.keys.Type("12-25-1999\rAnn\rHi\rx\r");
  EXPECT_EQ(RunEditor(), 0);
  test::ExpectRows(
      rig.console,
      {{5, kQuestion + "x", 14}, {6, kQuestion, 14}, {7, ""}, {8, kQuestion, 14}, {9, ""}});
}

TEST_F(EditorEntryTest, YesClearsTheScreenForTheNextSlot) {
  StartEntry(rig.keys);
  // The small y confirms just as Y does.
  rig.keys.Type("12-25-1999\rAnn\rHi\ry");
  ExpectScreenHere({{2, kDateHeading, 12}, {3, kDatePrompt, 12}});
  EXPECT_EQ(RunEditor(), 0);
}

// Each Y is a save: the file holds every reminder confirmed so far while the
// next date is asked, and a N or an unfinished slot adds nothing.
TEST_F(EditorEntryTest, EachConfirmedReminderIsInTheFileAtTheNextDatePrompt) {
  const std::vector<Reminder> loaded = {{"01-01-2000", "Old", "Kept"}};
  const Reminder first{"12-24-1999", "Ann", "Eve"};
  const Reminder second{"12-25-1999", "Bob", "Day"};
  std::string file = SavedDates(loaded);
  file.resize(file.size() - 2);  // "END" without its CR LF: a save shows
  WriteDatesFile(file);
  std::vector<std::string> seen;
  // Each call queues a reading of dates.qd at that point of the script. The readings happen later,
  // inside RunEditor, so `seen` is held by reference and must outlive the run.
  const auto look = [&] { rig.keys.Then([&] { seen.push_back(DatesFileBytes()); }); };
  rig.keys.Type("N1\r");
  look();  // the first date prompt: nothing saved yet
  TypeReminder(rig.keys, first);
  look();
  rig.keys.Type("12-31-1999\rNo\rThanks\rN");
  look();  // answered N: the same slot again, nothing new
  TypeReminder(rig.keys, second);
  look();
  rig.keys.Type("01-02-2000\rCa");  // typed, never confirmed

  EXPECT_EQ(RunEditor(), 0);

  // One entry for each look, in script order. The first is the file exactly as written, with its
  // bare "END", which proves that loading and choosing entry save nothing. The third equals the
  // second because the answer was N.
  EXPECT_EQ(seen, (std::vector<std::string>{file, SavedDates({loaded[0], first}),
                                            SavedDates({loaded[0], first}),
                                            SavedDates({loaded[0], first, second})}));
  EXPECT_EQ(DatesFileBytes(), SavedDates({loaded[0], first, second}));
}

// A save that fails after a Y ends the editor at once with its error.
TEST_F(EditorEntryTest, ASaveAfterYesThatFailsEndsInTheErrorExit) {
  StartEntry(rig.keys);
  rig.keys.Type("12-25-1999\rAnn\rHi\r");
  // A folder takes the file's place before the answer: the save cannot write it.
  rig.keys.Then([] {
    // The name must be free before the folder can be created. remove only returns false when there
    // is no such file, so this step does not depend on whether the editor has already written one.
    std::filesystem::remove("dates.qd");
    std::filesystem::create_directory("dates.qd");
  });
  rig.keys.Type("Y");
  rig.keys.Type("12-26-1999\r");  // never read
  EXPECT_EQ(RunEditor(), kFailureStatus);
  EXPECT_EQ(rig.display.bells, 1);
  EXPECT_TRUE(Shows(Screen(), 2, 1, kError, 12));
  // The date typed after the Y is still waiting, so the editor stopped at the failed save and did
  // not go on to another prompt.
  EXPECT_GT(rig.keys.KeysLeft(), 0);
}

class KeywordTest : public EditorTest, public ::testing::WithParamInterface<const char*> {};

// The file ends in "END" without its CR LF, so the save after the visit shows.
TEST_P(KeywordTest, LeavesWithTheCountUnchangedAndSaves) {
  std::string file = SavedDates(NumberedRecords(2));
  file.resize(file.size() - 2);
  WriteDatesFile(file);
  // The string made first lets the + signs join text; "N1\r" and the parameter are both plain
  // character pointers and could not be added.
  rig.keys.Type(std::string("N1\r") + GetParam() + "\r4\r");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(DatesFileBytes(), SavedDates(NumberedRecords(2)));
}

INSTANTIATE_TEST_SUITE_P(Spellings, KeywordTest, ::testing::Values("menu", "Menu", "MENU"));

TEST_F(EditorEntryTest, FullTableSavesAndShowsTheMenuAtOnce) {
  std::string file = SavedDates(NumberedRecords(1000));
  WriteDatesFile(file);
  // With all 1000 slots taken, choice 1 has no slot to ask for and leads back to the menu, so the
  // next keys are a menu choice and not a date.
  rig.keys.Type("N1\r");
  ExpectScreenHere({{1, " 1.>  Enter New Reminders", 15},
                    {2, " 2.>  View Previously Entered Reminders", 15},
                    {3, " 3.>  Clean Up Reminder File", 15},
                    {4, " 4.>  Quit", 15},
                    {6, "Enter Choice: ? ", 15}});
  rig.keys.Type("4\r");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(DatesFileBytes(), file);
}

TEST_F(EditorEntryTest, ConfirmingSlot1000SavesAllAndReturnsToTheMenu) {
  std::vector<Reminder> records = NumberedRecords(999);
  WriteDatesFile(SavedDates(records));
  const Reminder last{"01-01-2000", "Zed", "Last"};
  rig.keys.Type("N1\r");
  // The Y fills slot 1000, the last one, and entry ends by itself. No MENU is typed, and the "4"
  // that follows is read by the menu.
  TypeReminder(rig.keys, last);
  ExpectScreenHere({{1, " 1.>  Enter New Reminders", 15},
                    {2, " 2.>  View Previously Entered Reminders", 15},
                    {3, " 3.>  Clean Up Reminder File", 15},
                    {4, " 4.>  Quit", 15},
                    {6, "Enter Choice: ? ", 15}});
  rig.keys.Type("4\r");
  EXPECT_EQ(RunEditor(), 0);
  records.push_back(last);
  EXPECT_EQ(DatesFileBytes(), SavedDates(records));
}

// How a visit to the entry screen is cut short.
struct CutCase {
  const char* title;
  // A plain function pointer is enough because the lambdas below capture nothing. It adds its
  // ending to the script after all the other keys.
  void (*cut)(HeadlessKeyboard& keys);
  bool errorMessage;
  int status;
  friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.title; }
};

class CutShortTest : public EditorTest, public ::testing::WithParamInterface<CutCase> {};

// Every reminder confirmed is in the file, the one of the second visit too;
// the one being typed when the visit was cut short is not.
TEST_P(CutShortTest, FileKeepsEveryConfirmedReminder) {
  const std::vector<Reminder> saved = {{"12-24-1999", "Ann", "Eve"}, {"12-25-1999", "Bob", "Day"}};
  StartEntry(rig.keys);
  TypeReminder(rig.keys, saved[0]);
  // Leaving and choosing entry again must continue after the reminders already confirmed, so Bob
  // goes to slot 2 and Ann is kept.
  rig.keys.Type("MENU\r1\r");
  TypeReminder(rig.keys, saved[1]);
  rig.keys.Type("12-26-1999\rCa");
  GetParam().cut(rig.keys);
  EXPECT_EQ(RunEditor(), GetParam().status);
  EXPECT_EQ(DatesFileBytes(), SavedDates(saved));
  EXPECT_EQ(rig.display.bells, GetParam().errorMessage ? 1 : 0);
  // The visit is cut while the name is being typed on row 6, so an error message lands on row 7.
  // Comparing with the expected flag also checks that the quiet endings print none there.
  EXPECT_EQ(rig.console.RowText(7).starts_with(kError), GetParam().errorMessage)
      << test::ScreenDump(rig.console);
}

// The fault is raised from a script step, so it strikes while the editor is waiting for a key, and
// it ends in the error exit. The end of input and the break key both finish with status 0, without
// bell or message.
INSTANTIATE_TEST_SUITE_P(
    Ends, CutShortTest,
    ::testing::Values(CutCase{"InputEnds", [](HeadlessKeyboard&) {}, false, 0},
                      CutCase{"KeyboardFault",
                              [](HeadlessKeyboard& keys) {
                                keys.Then([] { RaiseFault(kDeviceIOError, "keyboard"); });
                              },
                              true, kFailureStatus},
                      CutCase{"BreakKey", [](HeadlessKeyboard& keys) { keys.Type("\x03"); }, false,
                              0}),
    [](const auto& test) { return std::string(test.param.title); });

}  // namespace
}  // namespace qd
