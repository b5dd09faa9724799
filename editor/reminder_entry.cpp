// The entry of new reminders, slot by slot, and the checks of a typed date.
#include <string>
#include <string_view>

#include "console/line_entry.h"
#include "console/reminder_line.h"
#include "core/calendar.h"
#include "core/conversions.h"
#include "core/faults.h"
#include "editor/editor.h"

namespace qd {

namespace {

// The pieces of a typed mm-dd-yyyy date, each read as a number only when a
// check asks for it, so that a piece that cannot be read fails its own check.
class DatePieces {
 public:
  explicit DatePieces(std::string_view text) : text_(text) {}

  std::size_t Length() const { return text_.size(); }
  double Month() const { return TextToNumber(LeftText(text_, 2)); }
  double Day() const { return TextToNumber(MidText(text_, 4, 2)); }
  double Year() const { return TextToNumber(RightText(text_, 4)); }
  // The first character of the month and of the day alone.
  double MonthTens() const { return TextToNumber(MidText(text_, 1, 1)); }
  double DayTens() const { return TextToNumber(MidText(text_, 4, 1)); }
  bool Separated() const { return MidText(text_, 3, 1) == "-" && MidText(text_, 6, 1) == "-"; }

 private:
  std::string_view text_;
};

// One date check: when it fails, and what the user is told then.
struct DateCheck {
  bool (*fails)(const DatePieces& date);
  std::string_view message;
};

// Strictly in this order: the first check that fails is the one reported.
constexpr DateCheck kDateChecks[] = {
    {[](const DatePieces& d) { return d.Length() != 10; },
     "You Have Entered The Date In The Wrong Format - Please Try Again."},
    {[](const DatePieces& d) { return d.Year() < 1989 || d.Year() > 9999; },
     "The Year You Entered Is An Impossible Entry."},
    {[](const DatePieces& d) { return d.Month() < 1 || d.Month() > 12; },
     "The Month You Entered Is An Impossible Entry."},
    {[](const DatePieces& d) { return d.Month() < 10 && d.MonthTens() != 0; },
     "You Have To Enter The Zero In Front Of The Single Digit Months."},
    {[](const DatePieces& d) { return d.Day() < 1 || d.Day() > 31; },
     "You Have To Enter A Date Between 1 and 31."},
    {[](const DatePieces& d) { return d.Day() < 10 && d.DayTens() != 0; },
     "You Have To Enter The Zero In Front Of The Single Digit Days."},
    {[](const DatePieces& d) { return !d.Separated(); },
     "You Have To Separate Each Number With A [-]."},
    // A day past the month's end would be kept but never shown: no screen lists
    // it. Checked last, so that a date typed wrong keeps its own message.
    {[](const DatePieces& d) {
       return d.Day() > ListedMonthLength(d.Year(), static_cast<int>(d.Month()));
     },
     "There Is No Such Day In The Month And Year You Entered."},
};

// Whether `check` fails for `date`. A piece that makes the number reading
// fault (such as "19.%") fails the check that reads it: it is a date typed
// wrong, to be asked again, not a reason to end the program.
bool CheckFails(const DateCheck& check, const DatePieces& date) {
  try {
    return check.fails(date);
  } catch (const Fault& fault) {
    if (fault.number() != kOverflow && fault.number() != kTypeMismatch) throw;
    return true;
  }
}

}  // namespace

bool Editor::CheckDateText(std::string_view dateText) {
  console_.SetColor(Color::kMagenta, Color::kBlack);
  console_.PrintLine("");
  const DatePieces date(dateText);
  for (const DateCheck& check : kDateChecks) {
    if (CheckFails(check, date)) {
      console_.PrintLine(check.message);
      return false;
    }
  }
  return true;
}

void Editor::EnterReminders() {
  int slot = reminders_.count + 1;
  while (slot <= kMaxReminders) {
    Reminder& reminder = reminders_.slots[slot];
    console_.ClearScreen();

    // The date, asked again below the message of a failed check.
    for (;;) {
      console_.SetColor(Color::kLightRed, Color::kBlack);
      console_.PrintLine("");
      console_.PrintLine("Enter Date For Message. Format:(mm-dd-yyyy)");
      reminder.dateText = EnterText(console_, "Enter <Menu> To Return To Menu: ");
      if (UpperText(reminder.dateText) == "MENU") {
        // The slot being typed was never confirmed, so it is not kept.
        reminders_.count = slot - 1;
        return;
      }
      if (CheckDateText(reminder.dateText)) break;
    }

    for (;;) {
      console_.SetColor(Color::kBrightWhite, Color::kBlack);
      console_.PrintLine("");
      reminder.name = EnterText(console_, "Who This Message Is For. (Max. 10 Char.): ");
      if (reminder.name.size() <= kMaxNameLength) break;
      console_.PrintLine("The Name You Entered Is Too Long - Please Try Again.");
    }

    for (;;) {
      console_.SetColor(Color::kLightBlue, Color::kBlack);
      console_.PrintLine("");
      console_.PrintLine(
          "Now Enter Your Message Or Push [ENTER] To Use Prior Message. (Max. 70 Char.): ");
      reminder.message = EnterText(console_, "");
      if (reminder.message.size() <= kMaxMessageLength) break;
      console_.PrintLine("The Message You Entered Is Too Long - Please Enter A Shorter One.");
    }
    // Slot 0 always holds empty texts, so slot 1 keeps an empty message.
    if (reminder.message.empty()) reminder.message = reminders_.slots[slot - 1].message;

    console_.ClearScreen();
    console_.PrintLine("");
    console_.SetColor(Color::kBrightWhite, Color::kBlack);
    console_.PrintLine(reminder.dateText);
    PrintNameAndMessage(console_, reminder);
    console_.SetColor(Color::kYellow, Color::kBlack);
    console_.PrintLine("");

    // N asks for the same slot again on a cleared screen.
    if (AskYesNo([this] { console_.PrintText("Is This Correct? (Y/N): "); })) {
      console_.ClearScreen();
      // Saved at once, so that a break, a hang-up or a kill at the next
      // prompt keeps every reminder confirmed. The save may bring in records
      // another program added meanwhile: the next slot follows the table.
      reminders_.count = slot;
      SaveReminders();
      slot = reminders_.count + 1;
    }
  }
  // Every slot now holds a confirmed record.
  reminders_.count = kMaxReminders;
  SaveReminders();
}

}  // namespace qd
