// The reminder editor: start-up and loading, the main menu and saving, the
// entry of new reminders, the list view and the clean-up of past reminders.
//
// The routines are written as the editor's own steps over its program-wide
// values: the reminder table, the last key text and the one dates file.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "store/dates_file.h"

namespace qd {

// Stands in for the count to 3000 after the title and after the clean-up.
inline constexpr std::chrono::seconds kCountingPause{1};

class Editor {
 public:
  explicit Editor(Console& console);
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;
  ~Editor() = default;

  // The program's entry, as StartViewer is the viewer's: fault route, title,
  // first-run question, menu, program end.
  void StartEditor();

  // --- Start-up (editor.cpp) -------------------------------------------------

  // Shows the title in the middle of the screen for a moment.
  void TitleScreen();
  // Asks whether this is the first run; starts empty or loads the dates file.
  void FirstRunQuestion();
  // Reads the dates file into the table; a full table is saved back at once.
  void LoadReminders();
  // Waits for one key, echoes it on its own line and keeps it as the last key text.
  std::string WaitKey();
  // The fault handler: reports the error and ends the program.
  [[noreturn]] void ErrorExit();

  // --- Menu and saving (main_menu.cpp) ---------------------------------------

  // Shows the menu and runs the chosen function until the user quits.
  void MainMenu();
  // Rewrites the dates file from the table; the file is complete on return.
  void SaveReminders();

  // --- New reminders (reminder_entry.cpp) ------------------------------------

  // Fills the free slots one after another until the keyword or a full table.
  void EnterReminders();
  // Checks a typed date, printing the message of the first check that fails; true when it passed.
  bool CheckDateText(std::string_view dateText);

  // --- List view (reminder_list.cpp) -----------------------------------------

  // Pages through every record, seven to a page.
  void ListReminders();

  // --- Clean-up (reminder_cleanup.cpp) ---------------------------------------

  // Confirms today's date and removes every record dated before it.
  void CleanReminders();

 private:
  // True when the dates file is there (any spelling of its name).
  bool DatesFileExists() const;
  // True when the last key, upper-cased, is the one-letter `answer`.
  bool Answered(char answer) const;
  // Puts a question by `ask` and waits for its key (WaitKey) until the key
  // is Y or N, each key echoed on its line; true for Y.
  bool AskYesNo(const std::function<void()>& ask);
  // Prints `count` dots of the clean-up, each as an item of its own.
  void PrintDots(int count);

  Console& console_;
  DatesFile datesFile_;
  ReminderTable reminders_;
  std::string lastKey_;
};

}  // namespace qd
