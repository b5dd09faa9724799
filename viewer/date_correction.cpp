// The date and time correction: the choice screen, the date and time steps
// with their Y/N questions, and the hand-over to a new pass.
#include "core/conversions.h"
#include "viewer/viewer.h"

namespace qd {

// Turns one key into at most two correction steps, the date before the time. Every accepted
// choice, 4 included, ends in a new pass, which takes today's date again and rereads the dates
// file.
void Viewer::CorrectDateTime() {
  console_.ClearScreen();
  console_.SetColor(Color::kYellow);
  console_.PrintLine("What Is Incorrect: ");
  console_.PrintLine("");
  console_.PrintText("   1) Date -------------------> ");
  console_.SetColor(Color::kLightRed);
  console_.PrintLine(console_.SystemDateText());
  console_.SetColor(Color::kYellow);
  console_.PrintText("   2) Time - (Appox. Time) ---> ");
  console_.SetColor(Color::kLightRed);
  console_.PrintLine(console_.SystemTimeText());
  console_.SetColor(Color::kYellow);
  console_.PrintLine("   3) Both Time and Date ");
  console_.PrintLine("   4) No Changes");

  bool dateStep = false;
  bool timeStep = false;
  for (;;) {
    const std::string choice = console_.NextKey();
    bothSteps = 0;
    if (choice == "1") {
      dateStep = true;
    } else if (choice == "2") {
      timeStep = true;
    } else if (choice == "3") {
      bothSteps = 1;
      dateStep = true;
    } else if (choice != "4") {
      console_.PrintLine("That Is Not A Valid Entry - Please Re-Enter Your Choice.");
      continue;
    }
    break;
  }
  if (dateStep) {
    CorrectUntilConfirmed("DATE", &Console::SystemDateText);
    // Choice 3 comes here with bothSteps at 1, so the time step follows once the date is
    // confirmed; choice 1 comes with 0 and gets no time step. Choice 2 skips this block and keeps
    // its own timeStep.
    timeStep = bothSteps == 1;
  }
  if (timeStep) CorrectUntilConfirmed("TIME", &Console::SystemTimeText);
  next_ = Screen::kPass;
}

// `current` is read afresh after each run of `command`, so the question shows the value as it then
// stands. N runs the command again, while a key other than Y or N only brings the hint and another
// wait.
void Viewer::CorrectUntilConfirmed(std::string_view command, std::string (Console::*current)()) {
  for (;;) {
    console_.PrintLine("");
    console_.RunCommand(command);
    console_.ClearScreen();
    console_.PrintLine("");
    console_.PrintText("[ ");
    console_.PrintText((console_.*current)());
    console_.PrintText(" ] <--- Is This Correct Now? (Y/N): ");
    for (;;) {
      const std::string answer = UpperText(console_.NextKey());
      if (answer == "Y") return;
      if (answer == "N") break;
      console_.PrintLine("Please Enter [ Y or N ].");
    }
  }
}

}  // namespace qd
