// The upcoming list: the choice of period, the month and year questions, the
// month table, and the list of this pass's records (read again from the bytes
// today's list read) that fall into the chosen month.
#include <array>
#include <string_view>

#include "console/line_entry.h"
#include "console/reminder_line.h"
#include "core/calendar.h"
#include "core/conversions.h"
#include "viewer/viewer.h"

namespace qd {

namespace {

constexpr float kUpcomingPage = 7;  // listed reminders shown between two page pauses
constexpr std::string_view kUnderline =
    "_____________________________________________________________________________";

struct MonthRow {
  float number;
  std::string_view name;
};

constexpr float kFebruary = 2;

constexpr std::array<MonthRow, 12> kMonths{{
    {1, "January"},
    {2, "February"},
    {3, "March"},
    {4, "April"},
    {5, "May"},
    {6, "June"},
    {7, "July"},
    {8, "August"},
    {9, "September"},
    {10, "October"},
    {11, "November"},
    {12, "December"},
}};

// True when the year answer's value lies outside 1989 to 9999.
bool YearOutOfRange(std::string_view yearText) {
  double year = 0;
  try {
    year = TextToNumber(yearText);
  } catch (const Fault&) {
    // An answer such as "19.5%" cannot be converted ("Type mismatch"); it is a
    // wrong answer like any other, not a reason to end the viewer.
    return true;
  }
  return year < 1989 || year > 9999;
}

}  // namespace

void Viewer::ShowUpcoming() {
  console_.ClearScreen();
  console_.SetColor(Color::kBrightWhite);
  console_.PrintLine("1.> Reminders For The Rest Of This Month.");
  console_.PrintLine("2.> Reminders For A Selected Month.");
  std::string period;
  do {
    period = console_.NextKey();
  } while (period != "1" && period != "2");
  const bool restOfMonth = period == "1";
  if (restOfMonth) {
    listedMonth = todayMonth;
    listedYear = todayYear;
  } else {
    AskListedMonth();
    AskListedYear();
  }
  SetMonthInfo();

  console_.ClearScreen();
  console_.SetColor(Color::kYellow);
  foundListed = 0;
  pageLines = 0;
  console_.PrintLine("");
  console_.PrintText(restOfMonth ? "Messages that will be coming up during the rest of "
                                 : "Messages that will be coming up for the month of ");
  console_.PrintText(monthName);
  console_.PrintText(" (");
  console_.PrintNumber(listedYear);
  console_.PrintLine(")...");
  startDay = restOfMonth ? todayDay : 1;
  console_.PrintLine("");

  // The records of this pass, read again from the bytes that today's list read.
  datesFile_.ReadAgain();
  for (int i = 1; static_cast<float>(i) <= recordCount; ++i) {
    const std::string_view dateText = datesFile_.ReadItemInPlace();
    const std::string_view name = datesFile_.ReadItemInPlace();
    const std::string_view message = datesFile_.ReadItemInPlace();
    // The parts are read by position, so 3-15-1990 is month 3, day 5.
    const auto month = static_cast<float>(TextToNumber(LeftText(dateText, 2)));
    const auto day = static_cast<float>(TextToNumber(MidText(dateText, 4, 2)));
    const auto year = static_cast<float>(TextToNumber(RightText(dateText, 4)));
    const bool dayListed = day >= startDay && day <= monthLength && IsWholeNumber(day);
    if (month != listedMonth || year != listedYear || !dayListed) continue;
    if (foundListed == 0) {
      console_.SetColor(Color::kLightGreen);
      console_.PrintLine("MESSAGES");
      console_.PrintLine("--------");
    }
    console_.SetColor(Color::kBrightWhite);
    console_.PrintLine(dateText);
    PrintNameAndMessage(console_, name, message);
    foundListed = 1;
    pageLines += 1;
    console_.PrintLine("");
    if (pageLines == kUpcomingPage) {
      PagePause();
      pageLines = 0;
    }
  }

  console_.SetColor(Color::kDarkGrey);
  if (foundListed == 1) {
    console_.PrintLine(kUnderline);
    console_.PrintLine("");
  }
  console_.SetColor(Color::kBrightWhite);
  console_.PrintText(foundListed == 0 ? "There are no messages entered for the month of "
                                      : "That is all of the messages entered for the month of ");
  console_.PrintText(monthName);
  console_.PrintLine("...");
  console_.PrintLine("");
  next_ = Screen::kPrompt;
}

void Viewer::AskListedMonth() {
  console_.PrintLine("");
  listedMonth = 0;
  while (listedMonth < 1 || listedMonth > 12) {
    listedMonth = EnterNumber(console_, "What month do you want to list? (1-12): ");
  }
}

void Viewer::AskListedYear() {
  console_.PrintLine("");
  yearText = "0";
  while (YearOutOfRange(yearText)) {
    yearText = EnterText(
        console_, "What year do you want to search for? (1989 - 9999 / [ENTER] this year): ");
    if (yearText.empty()) yearText = NumberToText(todayYear);
  }
  listedYear = static_cast<float>(TextToNumber(yearText));
}

void Viewer::SetMonthInfo() {
  // Every value that names no other month, fractions included, is February.
  const MonthRow* row = &kMonths[1];
  for (const MonthRow& month : kMonths) {
    if (month.number != kFebruary && listedMonth == month.number) {
      row = &month;
      break;
    }
  }
  monthName = row->name;
  // The month lengths are the programs' own, which the editor's entry keeps to too.
  monthLength = static_cast<float>(ListedMonthLength(listedYear, static_cast<int>(row->number)));
}

}  // namespace qd
