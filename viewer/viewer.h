// The daily viewer: a series of passes that show the title and today's
// reminders, then the command prompt with its clock, the upcoming list and
// the date and time correction. The screens hand over to one another through
// a state that StartViewer's loop acts on, so no screen calls the next one
// and the stack stays flat however often the user goes round.
#pragma once

#include <string>

#include "console/console.h"
#include "store/dates_file.h"

namespace qd {

class Viewer {
 public:
  explicit Viewer(Console& console);
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;
  ~Viewer() = default;

  // --- Routines -------------------------------------------------------------

  // Runs passes until the program ends: the program's entry.
  void StartViewer();
  // Prints the title block with today's date.
  void ShowTitle();
  // Reads the dates file and lists today's reminders; the file stays open, its
  // bytes in memory, for the upcoming list until the next pass.
  void ScanToday();
  // Prints the closing lines of today's list and hands over to the prompt.
  void TodaySummary();
  // Waits for a key at the bottom of a full page, then clears the screen.
  void PagePause();
  // Reports a fault, closes the file and ends the program.
  void TerminateOnError();
  // Shows the prompt, waits for a key with the clock running, and dispatches it.
  void CommandPrompt();
  // Draws the time of day at row 1, columns 65 to 74.
  void DrawClock();
  // Lists the reminders of the rest of this month or of a chosen month.
  void ShowUpcoming();
  // Sets monthName and monthLength for listedMonth and listedYear.
  void SetMonthInfo();
  // Lets the user correct the system date and time, then starts a new pass.
  void CorrectDateTime();

  // --- Program-wide values --------------------------------------------------

  float todayDay = 0;
  float todayMonth = 0;
  float todayYear = 0;
  float foundToday = 0;
  float nextNumber = 1;
  float pageLines = 0;
  float recordCount = 0;
  float pollCount = 0;
  float listedMonth = 0;
  float listedYear = 0;
  std::string yearText = "0";
  std::string monthName;
  float monthLength = 0;
  float startDay = 1;
  float foundListed = 0;
  float bothSteps = 0;

 private:
  // What StartViewer's loop runs next.
  enum class Screen { kPass, kPrompt, kUpcoming, kCorrection, kEnd };

  // Steps 1 to 8 of a pass: the handler, today's date, the title, the list.
  void BeginPass();
  // Closes the file, leaves the cursor on row 25 and ends the program.
  [[noreturn]] void EndViewer();
  // Asks for the month of a selected-month list until it lies from 1 to 12.
  void AskListedMonth();
  // Asks for the year of a selected-month list until it lies from 1989 to 9999.
  void AskListedYear();
  // Runs `command` and asks about the value `current` reads, until the user says Y.
  void CorrectUntilConfirmed(std::string_view command, std::string (Console::*current)());

  Console& console_;
  DatesFile datesFile_;
  Screen next_ = Screen::kPass;
};

}  // namespace qd
