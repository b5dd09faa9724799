// The viewer's passes: the loop of screens, the title, today's reminders with
// their summary, the page pause, the end sequence and the error handler.
#include "viewer/viewer.h"

#include "console/reminder_line.h"
#include "core/conversions.h"

namespace qd {

namespace {

constexpr float kTodayPage = 20;  // today's reminders shown between two page pauses
constexpr int kPauseRow = 22;     // the page pause's first row
constexpr std::string_view kUnderline =
    "_____________________________________________________________________________";
constexpr std::string_view kErrorMessage = "*** There Has Been An Error, Program Terminated ***";

}  // namespace

Viewer::Viewer(Console& console) : console_(console) {
  console_.AtEnd(datesFile_.Closer());
  // While a cut-short save is undone, the screen goes on being drawn.
  datesFile_.SetDiskWait([&console] { console.SendPendingOutput(); });
}

// ---------------------------------------------------------------------------
// The loop of screens

void Viewer::StartViewer() {
  next_ = Screen::kPass;
  for (;;) {
    switch (next_) {
      case Screen::kPass:
        BeginPass();
        break;
      case Screen::kPrompt:
        CommandPrompt();
        break;
      case Screen::kUpcoming:
        ShowUpcoming();
        break;
      case Screen::kCorrection:
        CorrectDateTime();
        break;
      case Screen::kEnd:
        EndViewer();
    }
  }
}

void Viewer::BeginPass() {
  console_.ErrorTrap([this] { TerminateOnError(); });
  datesFile_.CloseFile();
  todayDay = static_cast<float>(TextToNumber(MidText(console_.SystemDateText(), 4, 2)));
  todayMonth = static_cast<float>(TextToNumber(LeftText(console_.SystemDateText(), 2)));
  todayYear = static_cast<float>(TextToNumber(RightText(console_.SystemDateText(), 4)));
  foundToday = 0;
  nextNumber = 1;
  console_.ClearScreen();
  console_.KeyLegendOff();
  ShowTitle();
  ScanToday();
  TodaySummary();
}

void Viewer::EndViewer() {
  datesFile_.CloseFile();
  console_.PrintLine("");
  console_.Locate(25, 1);
  console_.EndProgram();
}

// ---------------------------------------------------------------------------
// Title and today's reminders

void Viewer::ShowTitle() {
  console_.SetColor(Color::kBrightWhite);
  console_.PrintLine("*** QUILL-DAYSTONE ***");
  console_.PrintLine("By: Tobias Harrowgate");
  console_.PrintLine("Version 1.3");
  console_.PrintLine("");
  console_.SetColor(Color::kYellow);
  console_.PrintText("Please Wait While Calendar Is Checked For <");
  console_.PrintText(console_.SystemDateText());
  console_.PrintLine(">...");
  console_.PrintLine("");
}

void Viewer::ScanToday() {
  // The file stays open, its bytes in memory, until the next pass: the
  // upcoming list reads the same records from them again.
  datesFile_.OpenForReading("DATES.QD");
  pageLines = 0;
  for (int i = 1; i <= kMaxReminders; ++i) {
    console_.SetColor(Color::kLightGreen);
    const std::string_view dateText = datesFile_.ReadItemInPlace();
    if (dateText == "END") {
      recordCount = static_cast<float>(i - 1);
      return;
    }
    const std::string_view name = datesFile_.ReadItemInPlace();
    const std::string_view message = datesFile_.ReadItemInPlace();
    // Each test takes the date afresh, as the list may run across midnight.
    if (console_.SystemDateText() == dateText && foundToday == 0) {
      console_.PrintLine("MESSAGES");
      console_.PrintLine("--------");
    }
    if (console_.SystemDateText() != dateText) continue;
    console_.SetColor(Color::kBrightWhite);
    console_.PrintNumber(nextNumber);
    console_.PrintText("> ");
    PrintNameAndMessage(console_, name, message);
    foundToday = 1;
    nextNumber += 1;
    pageLines += 1;
    if (pageLines == kTodayPage) {
      PagePause();
      pageLines = 0;
    }
  }
  recordCount = kMaxReminders;
}

void Viewer::TodaySummary() {
  console_.PrintLine("");
  console_.SetColor(Color::kDarkGrey);
  if (foundToday != 0) {
    console_.PrintLine(kUnderline);
    console_.PrintLine("");
  }
  console_.SetColor(Color::kBrightWhite);
  if (foundToday == 0) {
    console_.PrintLine("There Are No Messages Today.");
  } else {
    console_.PrintLine("That Is All Of The Messages For Today.");
    console_.PrintLine("");
  }
  next_ = Screen::kPrompt;
}

void Viewer::PagePause() {
  // The pause stands on rows 22 and 23; a list that has reached them has the
  // pause below its last row instead (the screen scrolls), not over it.
  if (console_.CursorRow() < kPauseRow) console_.Locate(kPauseRow, 1);
  console_.SetColor(Color::kYellow);
  console_.PrintLine("");
  console_.PrintLine("                       <Press Any Key To Continue>");
  console_.NextKey();
  console_.ClearScreen();
}

void Viewer::TerminateOnError() {
  console_.PrintLine("");
  console_.SetColor(Color::kLightRed);
  console_.Beep();
  console_.PrintLine(kErrorMessage);
  console_.SetColor(Color::kBrightWhite);
  datesFile_.CloseFile();
  console_.EndProgram();
}

}  // namespace qd
