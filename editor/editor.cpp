// The editor's frame: the program run, the title, the first-run question,
// loading the dates file, the one-key answer and the fault handler.
#include "editor/editor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "core/conversions.h"
#include "core/faults.h"

namespace qd {

namespace {

// One text of the title screen, placed at its row and column.
struct TitleText {
  int row;
  int column;
  Color color;
  std::string_view text;
};

constexpr TitleText kTitle[] = {
    {10, 33, Color::kBrightWhite, "QUILL-DAYSTONE"},
    {11, 34, Color::kBrightWhite, "DATE ENTERER"},
    {12, 30, Color::kYellow, "By: Tobias Harrowgate"},
    {13, 34, Color::kLightGreen, "Version 1.1"},
};

}  // namespace

Editor::Editor(Console& console) : console_(console) {
  console_.AtEnd(datesFile_.Closer());
  // While a save waits for the disk, the screen goes on being drawn.
  datesFile_.SetDiskWait([&console] { console.SendPendingOutput(); });
}

void Editor::StartEditor() {
  console_.ErrorTrap([this] { ErrorExit(); });
  console_.ClearScreen();
  console_.KeyLegendOff();
  TitleScreen();
  FirstRunQuestion();
  MainMenu();
  console_.EndProgram();
}

void Editor::TitleScreen() {
  for (const TitleText& title : kTitle) {
    console_.SetColor(title.color, Color::kBlack);
    console_.Locate(title.row, title.column);
    console_.PrintLine(title.text);
  }
  console_.Pause(kCountingPause);
  console_.ClearScreen();
  console_.SetColor(Color::kBrightWhite, Color::kBlack);
}

void Editor::FirstRunQuestion() {
  // Each question is asked again below the echo of any key but Y and N.
  if (!AskYesNo([this] {
        console_.PrintText("Is This Your First Time Running Quill-Daystone. (Y/N): ");
      })) {
    console_.ClearScreen();
    LoadReminders();
    return;
  }
  if (AskYesNo([this] {
        console_.PrintLine("");
        console_.PrintLine("If you answer YES, then all of the previous dates will be deleted.");
        console_.PrintText(" ARE YOU SURE? (Y/N): ");
      })) {
    console_.ClearScreen();
    reminders_.count = 0;
    // The save that replaces a file of reminders keeps a copy of them first,
    // so that this answer can be taken back.
    datesFile_.StartEmptied();
    // A first run where there is no file yet makes one, holding END alone,
    // so the viewer finds it; a file that is there is kept until a save.
    if (!DatesFileExists()) SaveReminders();
    return;
  }
  // The questions stay on the screen until the menu clears it.
  LoadReminders();
}

void Editor::LoadReminders() {
  datesFile_.CloseFile();
  datesFile_.OpenForReading(kDatesFileName);
  if (LoadTable(datesFile_, reminders_)) {
    datesFile_.CloseFile();
    return;
  }
  // A thousand records without "END": keep those and drop whatever followed.
  reminders_.count = kMaxReminders;
  SaveReminders();
}

std::string Editor::WaitKey() {
  lastKey_.clear();
  lastKey_ = console_.NextKey();
  console_.PrintLine(lastKey_);
  return lastKey_;
}

void Editor::ErrorExit() {
  console_.SetColor(Color::kLightRed, Color::kBlack);
  console_.Beep();
  console_.PrintLine("");
  console_.PrintLine("There Has Been An Error - Program Terminated");
  console_.SetColor(Color::kBrightWhite, Color::kBlack);
  console_.EndProgram();
}

bool Editor::DatesFileExists() const {
  const std::string name = ResolveDatesName(kDatesFileName);
  struct stat status {};
  if (stat(name.c_str(), &status) == 0) return true;
  const int error = errno;
  if (error != ENOENT) {
    RaiseFault(FaultForErrno(error), "FirstRunQuestion", name + ": " + std::strerror(error));
  }
  return false;
}

bool Editor::Answered(char answer) const {
  return UpperText(lastKey_) == std::string(1, answer);
}

bool Editor::AskYesNo(const std::function<void()>& ask) {
  do {
    ask();
    WaitKey();
  } while (!Answered('Y') && !Answered('N'));
  return Answered('Y');
}

}  // namespace qd
