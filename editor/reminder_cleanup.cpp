// The clean-up: confirm today's date, then remove every record dated before it.
#include <string_view>
#include <utility>

#include "core/conversions.h"
#include "editor/editor.h"

namespace qd {

namespace {

// The year, month and day of a date text; a piece that does not start with a
// number reads as 0.
struct DateParts {
  double year;
  double month;
  double day;
};

// Reads the parts of `dateText`. A stored piece that makes the number reading
// fault goes on to the fault handler: nothing has been written yet, so the
// dates file stays as the last save left it.
DateParts PartsOf(std::string_view dateText) {
  return {TextToNumber(RightText(dateText, 4)), TextToNumber(LeftText(dateText, 2)),
          TextToNumber(MidText(dateText, 4, 2))};
}

// True when `date` lies before `today`; a date of today is not past.
bool IsPast(const DateParts& date, const DateParts& today) {
  return date.year < today.year || (date.month < today.month && date.year == today.year) ||
         (date.day < today.day && date.month == today.month && date.year == today.year);
}

}  // namespace

void Editor::CleanReminders() {
  for (;;) {
    console_.ClearScreen();
    console_.SetColor(Color::kYellow, Color::kBlack);
    console_.PrintText(console_.SystemDateText());
    console_.PrintText(" <------ Is This The Correct Date For Today? (Y/N): ");
    WaitKey();
    if (Answered('Y')) break;
    if (Answered('N')) {
      console_.PrintLine("");
      console_.SetColor(Color::kBrightWhite, Color::kBlack);
      // The operating system's own date command; only the date it leaves set matters.
      console_.RunCommand("Date");
      break;
    }
  }

  // The colour left set by the date question (14, or 15 after the command) stays.
  if (!AskYesNo([this] {
        console_.ClearScreen();
        console_.PrintText("Do You Want To Continue With Reminder Clean? (Y/N): ");
      })) {
    return;
  }

  const DateParts today = PartsOf(console_.SystemDateText());
  // The records are examined scan after scan from slot 1, a new scan after
  // each removal, with a dot for every record examined. The records a new
  // scan passes again before it reaches new ground are the ones kept so far,
  // all of them known not to be past; so one walk through the table gives the
  // same examinations in the same order, the same dots and the same records,
  // with each record moved at most once instead of once per removal.
  int kept = 0;
  bool rescan = false;
  const int count = reminders_.count;
  for (int n = 1; n <= count; ++n) {
    if (rescan) PrintDots(kept);
    rescan = false;
    console_.PrintText(".");
    if (IsPast(PartsOf(reminders_.slots[n].dateText), today)) {
      rescan = true;
    } else if (++kept != n) {
      reminders_.slots[kept] = std::move(reminders_.slots[n]);
    }
  }
  // The last scan, after the last removal, passes the kept records once more.
  if (rescan) PrintDots(kept);
  reminders_.count = kept;

  SaveReminders();
  console_.PrintLine("");
  console_.PrintLine("");
  console_.PrintLine(" Your File Has Been Cleaned... Returning To Menu.");
  console_.Pause(kCountingPause);
}

void Editor::PrintDots(int count) {
  console_.PrintTextRepeated(".", count);
}

}  // namespace qd
