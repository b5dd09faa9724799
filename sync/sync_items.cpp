#include "sync/sync_items.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <random>

#include "core/characters.h"
#include "core/conversions.h"
#include "icalendar/calendar_export.h"
#include "icalendar/calendar_import.h"
#include "icalendar/calendar_parse.h"
#include "icalendar/event_dates.h"
#include "os/file_io.h"
#include "sync/item_meaning.h"
#include "sync/sync_checksum.h"

namespace qd {
namespace {

// How often a new item's name is drawn again when it is taken.
constexpr int kNameAttempts = 8;

// A new UID: 128 random bits.
std::string NewUid() {
  std::random_device random;
  std::string uid;
  char part[16];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    uid += part;
  }
  return uid + "@quill-daystone";
}

// One line of an item's text, with its line end.
struct TextLine {
  std::string_view text;  // without the line end
  size_t start = 0;
  size_t end = 0;  // after the line end
};

std::vector<TextLine> LinesOf(std::string_view text) {
  std::vector<TextLine> lines;
  for (size_t at = 0; at < text.size();) {
    size_t newline = text.find('\n', at);
    const size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view content =
        text.substr(at, (newline == std::string_view::npos ? end : newline) - at);
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    lines.push_back({content, at, end});
    at = end;
  }
  return lines;
}

// The line end of `line` in `text`: "\r\n", "\n", or nothing at the end.
std::string_view LineEndOf(std::string_view text, const TextLine& line) {
  const size_t contentEnd = line.start + line.text.size();
  return text.substr(contentEnd, line.end - contentEnd);
}

// The EXDATE line (without its line end) that leaves out the occurrence `key`.
std::string ExceptionLine(const std::string& key) {
  const std::string value = key.substr(2);
  return (key[0] == 'D' ? "EXDATE;VALUE=DATE:" : "EXDATE:") + value;
}

// `stamp` as an iCalendar time in UTC: 20261228T080000Z.
std::string UtcText(std::time_t stamp) {
  return icaltime_as_ical_string(
      icaltime_from_timet_with_zone(stamp, 0, icaltimezone_get_utc_timezone()));
}

// A property of an event that a new revision of it sets (RFC 5545 3.8.7:
// SEQUENCE, LAST-MODIFIED, DTSTAMP; a to-do's STATUS when it is done), in the
// place of the old one.
struct Mark {
  std::string_view name;
  std::string line;  // without its line end
  bool written = false;
};

// The marks of a new revision of an event whose highest SEQUENCE is
// `sequence`, made at `stamp`.
std::vector<Mark> RevisionMarks(int sequence, std::time_t stamp) {
  // A SEQUENCE at the top of its range stays there.
  const int next = sequence == std::numeric_limits<int>::max() ? sequence : sequence + 1;
  const std::string when = UtcText(stamp);
  return {{"SEQUENCE", "SEQUENCE:" + std::to_string(next)},
          {"LAST-MODIFIED", "LAST-MODIFIED:" + when},
          {"DTSTAMP", "DTSTAMP:" + when}};
}

// Appends to `result` the text from `copied` to the END line of the event
// `event`, with each of `marks` in the place of the property of its name
// (or before the END line), and the lines `added` before the END line;
// `copied` is then that END line.
void AppendRevision(std::string_view text, const std::vector<TextLine>& lines,
                    const EventLines& event, const std::vector<std::string>& added,
                    std::vector<Mark> marks, std::string_view lineEnd, std::string& result,
                    size_t& copied) {
  int depth = 0;  // inside the event's own components (an alarm)
  for (size_t at = event.begin + 1; at < event.end;) {
    // One property: its line and the folded lines that go on with it.
    std::string unfolded(lines[at].text);
    size_t next = at + 1;
    while (next < event.end && !lines[next].text.empty() &&
           IsSpaceOrTab(lines[next].text.front())) {
      unfolded.append(lines[next].text.substr(1));
      ++next;
    }
    const std::string name =
        UpperText(std::string_view(unfolded).substr(0, unfolded.find_first_of(";:")));
    if (name == "BEGIN") ++depth;
    if (name == "END") --depth;
    const auto mark = std::find_if(marks.begin(), marks.end(),
                                   [&name](const Mark& one) { return one.name == name; });
    if (depth == 0 && mark != marks.end()) {
      // The first in the place of the old one, and a second of the same name
      // (which some read instead of the first) gone.
      result.append(text.substr(copied, lines[at].start - copied));
      if (!mark->written) result += mark->line + std::string(LineEndOf(text, lines[next - 1]));
      mark->written = true;
      copied = lines[next - 1].end;
    }
    at = next;
  }
  const size_t endLine = lines[event.end].start;
  result.append(text.substr(copied, endLine - copied));
  for (const std::string& line : added) result += line + std::string(lineEnd);
  for (const Mark& mark : marks) {
    if (!mark.written) result += mark.line + std::string(lineEnd);
  }
  copied = endLine;
}

// The highest SEQUENCE of `event`; 0 when it has none.
int SequenceOf(icalcomponent* event) {
  int highest = 0;
  bool first = true;
  for (icalproperty* sequence = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY);
       sequence != nullptr;
       sequence = icalcomponent_get_next_property(event, ICAL_SEQUENCE_PROPERTY)) {
    const int value = icalproperty_get_sequence(sequence);
    highest = first ? value : std::max(highest, value);
    first = false;
  }
  return highest;
}

// The meaning (MeaningChecksum) of an item's text this writer made.
std::string MeaningOfText(std::string_view text) {
  try {
    return MeaningChecksum(ParseCalendars(text));
  } catch (const CalendarError&) {
    return "";
  }
}

}  // namespace

std::string ItemFileName(std::string_view uid) {
  std::string name;
  for (const char c : uid) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::strchr("-_.@+", c) != nullptr;
    name += safe && c != '\0' ? c : '_';
  }
  if (name.empty() || name.front() == '.') name.insert(0, "_");
  return name + ".ics";
}

std::optional<std::string> WithoutOccurrences(std::string_view text,
                                              const std::vector<std::string>& keys,
                                              std::time_t stamp) {
  // The events in order, as libical reads them: which is the series, and
  // which instance each of the others stands for.
  struct EventFacts {
    bool master = false;
    std::string replaces;
    int sequence = 0;  // the highest SEQUENCE of a series, 0 when it has none
  };
  std::vector<EventFacts> facts;
  try {
    const std::vector<IcalComponentPtr> calendars = ParseCalendars(text);
    for (icalcomponent* event : ItemEvents(calendars)) {
      icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
      EventFacts one;
      one.master = id == nullptr;
      if (id != nullptr)
        one.replaces = OccurrenceKey(icalproperty_get_datetime_with_component(id, event));
      one.sequence = SequenceOf(event);
      facts.push_back(one);
    }
  } catch (const CalendarError&) {
    return std::nullopt;
  }
  // The same events in the text: the lines of each.
  const std::optional<std::vector<EventLines>> found = EventLinesOf(text);
  if (!found || found->size() != facts.size() || found->empty()) return std::nullopt;
  const std::vector<EventLines>& events = *found;
  const std::vector<TextLine> lines = LinesOf(text);
  // The new lines end as the item's own END line does.
  std::string_view lineEnd = LineEndOf(text, lines[events.front().end]);
  if (lineEnd.empty()) lineEnd = "\r\n";
  std::string result;
  size_t copied = 0;
  bool left = false;
  for (size_t e = 0; e < events.size(); ++e) {
    const bool gone =
        !facts[e].master && std::find(keys.begin(), keys.end(), facts[e].replaces) != keys.end();
    if (gone) {
      result.append(text.substr(copied, lines[events[e].begin].start - copied));
      copied = lines[events[e].end].end;
      continue;
    }
    left = true;
    if (facts[e].master && !keys.empty()) {
      std::vector<std::string> exceptions;
      exceptions.reserve(keys.size());
      for (const std::string& key : keys) exceptions.push_back(ExceptionLine(key));
      AppendRevision(text, lines, events[e], exceptions, RevisionMarks(facts[e].sequence, stamp),
                     lineEnd, result, copied);
    }
  }
  result.append(text.substr(copied));
  if (!left) return std::string();
  return result;
}

std::optional<std::string> AsCompleted(std::string_view text, std::time_t stamp) {
  int sequence = 0;
  try {
    const std::vector<IcalComponentPtr> calendars = ParseCalendars(text);
    const std::vector<icalcomponent*> events = ItemEvents(calendars);
    if (events.size() != 1 || icalcomponent_isa(events[0]) != ICAL_VTODO_COMPONENT ||
        IsRecurring(events[0])) {
      return std::nullopt;
    }
    sequence = SequenceOf(events[0]);
  } catch (const CalendarError&) {
    return std::nullopt;
  }
  const std::optional<std::vector<EventLines>> found = EventLinesOf(text);
  if (!found || found->size() != 1) return std::nullopt;
  const std::vector<TextLine> lines = LinesOf(text);
  std::string_view lineEnd = LineEndOf(text, lines[found->front().end]);
  if (lineEnd.empty()) lineEnd = "\r\n";
  std::vector<Mark> marks = RevisionMarks(sequence, stamp);
  const std::string when = UtcText(stamp);
  marks.push_back({"STATUS", "STATUS:COMPLETED"});
  marks.push_back({"COMPLETED", "COMPLETED:" + when});
  marks.push_back({"PERCENT-COMPLETE", "PERCENT-COMPLETE:100"});
  std::string result;
  size_t copied = 0;
  AppendRevision(text, lines, found->front(), {}, std::move(marks), lineEnd, result, copied);
  result.append(text.substr(copied));
  return result;
}

RecordedItem ItemWriter::Create(const Reminder& reminder, std::time_t stamp,
                                const std::optional<ReminderAlarm>& alarm) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string uid = NewUid();
    const std::optional<std::string> text = ReminderItemText(reminder, uid, stamp, alarm);
    if (!text) throw FolderWriteError("the record of " + reminder.dateText + " names no day");
    const std::string name = ItemFileName(uid);
    std::string temporary;
    FileDescriptor fd(CreateTemporary(dirFd_, name, 0666, temporary));
    const bool made = fd.valid();
    bool ok = made && WriteAll(fd.get(), *text) && SyncFile(fd.get());
    ok = fd.Close() == 0 && ok;
    if (ok && RenameNoReplace(dirFd_, temporary, name)) {
      written_ = true;
      return {name, uid, ItemChecksum(*text), MeaningChecksum(ParseCalendars(*text))};
    }
    const int error = errno;
    // Only a file this writer made goes; one left behind is the next sync's to remove.
    const bool discarded = !made || unlinkat(dirFd_, temporary.c_str(), 0) == 0;
    if (!ok || error != EEXIST) throw FolderWriteError(std::strerror(error));
    if (!discarded) throw FolderWriteError(temporary + ": " + std::strerror(errno));
  }
  throw FolderWriteError("no free name for a new item");
}

bool ItemWriter::StillAsRead(const ReadItem& read) const {
  FileDescriptor fd(
      openat(dirFd_, read.item.fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_dev != read.device || st.st_ino != read.inode) return false;
  const std::optional<std::string> bytes = ReadWhole(fd.get(), kMaxItemBytes);
  return bytes && *bytes == read.bytes;
}

std::optional<std::string> ItemWriter::ReadBack(const std::string& name) const {
  const FileDescriptor fd(
      openat(dirFd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  return ReadWhole(fd.get(), kMaxItemBytes);
}

std::string ItemWriter::Keep(const std::string& temporary, const std::string& name) {
  // The item's name cut where the whole would be too long for a name.
  constexpr size_t kMaxName = 255;
  constexpr size_t kAttemptRoom = 2;
  const std::string suffix = ".kept-" + UtcText(stamp_) + "-" + std::to_string(getpid());
  const std::string base =
      "." + name.substr(0, kMaxName - 1 - suffix.size() - kAttemptRoom) + suffix;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string kept = attempt == 0 ? base : base + "." + std::to_string(attempt);
    if (RenameNoReplace(dirFd_, temporary, kept)) {
      kept_.push_back(kept);
      return kept;
    }
    if (errno != EEXIST) break;
  }
  throw FolderWriteError("cannot keep the version of " + name + " that another program wrote, " +
                         "now " + temporary + ": " + std::strerror(errno));
}

ItemWriter::Outcome ItemWriter::Remove(const ReadItem& read, bool wholeItem,
                                       const std::vector<std::string>& keys,
                                       std::string& checksum) {
  if (!StillAsRead(read)) return Outcome::kChangedMeanwhile;
  if (wholeItem) {
    // A to-do is done, never deleted: its reminder gone means that.
    if (const std::optional<std::string> done = AsCompleted(read.bytes, stamp_)) {
      return Replace(read, *done, checksum);
    }
    return Delete(read);
  }
  const std::optional<std::string> text = WithoutOccurrences(read.bytes, keys, stamp_);
  if (!text) return Outcome::kChangedMeanwhile;
  if (text->empty()) return Delete(read);
  return Replace(read, *text, checksum);
}

ItemWriter::Outcome ItemWriter::Delete(const ReadItem& read) {
  const std::string& name = read.item.fileName;
  // Moved aside first, so that what goes is what was read: an item that
  // someone replaced in the meantime is put back.
  AtStep(Step::kChecked);
  std::string aside;
  for (int attempt = 0;; ++attempt) {
    aside = TemporaryName(name, getpid(), static_cast<unsigned long>(attempt));
    if (RenameNoReplace(dirFd_, name, aside)) break;
    if (errno == ENOENT) return Outcome::kChangedMeanwhile;
    // EEXIST: a file of an earlier process of this number has the name.
    if (errno != EEXIST || attempt + 1 == kNameAttempts) {
      throw FolderWriteError(name + ": " + std::strerror(errno));
    }
  }
  written_ = true;
  AtStep(Step::kMoved);
  const std::optional<std::string> was = ReadBack(aside);
  if (was && *was == read.bytes) {
    if (unlinkat(dirFd_, aside.c_str(), 0) != 0) {
      throw FolderWriteError(name + ": " + std::strerror(errno));
    }
    return Outcome::kDeleted;
  }
  // Another program's version, or one that cannot be read: back under its
  // name, or kept beside it when a newer one has taken the name meanwhile.
  if (RenameNoReplace(dirFd_, aside, name)) return Outcome::kChangedMeanwhile;
  const int error = errno;
  const std::string kept = Keep(aside, name);
  if (error != EEXIST) {
    throw FolderWriteError("cannot put " + name + " back: " + std::strerror(error) +
                           "; what it held is kept as " + kept);
  }
  return Outcome::kChangedMeanwhile;
}

ItemWriter::Outcome ItemWriter::Replace(const ReadItem& read, const std::string& text,
                                        std::string& checksum) {
  const std::string& name = read.item.fileName;
  // The new version keeps the item's permission bits.
  struct stat st {};
  if (fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Outcome::kChangedMeanwhile;
    throw FolderWriteError(name + ": " + std::strerror(errno));
  }
  std::string temporary;
  FileDescriptor fd(CreateTemporary(dirFd_, name, 0666, temporary));
  const bool made = fd.valid();
  bool ok = made && fchmod(fd.get(), st.st_mode & 07777) == 0 && WriteAll(fd.get(), text) &&
            SyncFile(fd.get());
  ok = fd.Close() == 0 && ok;
  if (ok) AtStep(Step::kChecked);
  // Swapped in, so that what was there can still be looked at: an item that
  // someone replaced in the meantime is put back.
  const bool swapped =
      ok && renameat2(dirFd_, temporary.c_str(), dirFd_, name.c_str(), RENAME_EXCHANGE) == 0;
  if (!swapped) {
    int error = errno;
    if (ok && (error == EINVAL || error == ENOSYS)) {
      // A file system that cannot swap: the check above is the last word.
      if (renameat(dirFd_, temporary.c_str(), dirFd_, name.c_str()) == 0) {
        written_ = true;
        checksum = ItemChecksum(text);
        lastMeaning_ = MeaningOfText(text);
        return Outcome::kChanged;
      }
      error = errno;
    }
    // Only this writer's own file goes; one left behind is the next sync's to remove.
    if (made) unlinkat(dirFd_, temporary.c_str(), 0);
    // Removed since it was checked: as its remover left it.
    if (ok && error == ENOENT) return Outcome::kChangedMeanwhile;
    throw FolderWriteError(name + ": " + std::strerror(error));
  }
  written_ = true;
  AtStep(Step::kMoved);
  const std::optional<std::string> was = ReadBack(temporary);
  if (was && *was == read.bytes) {
    if (unlinkat(dirFd_, temporary.c_str(), 0) != 0) {
      throw FolderWriteError(name + ": " + std::strerror(errno));
    }
    checksum = ItemChecksum(text);
    lastMeaning_ = MeaningOfText(text);
    return Outcome::kChanged;
  }
  // Another program's version, or one that cannot be read: swapped back.
  // What then comes out is this writer's own text, unless the other program
  // wrote the item once more meanwhile: that version is kept.
  if (renameat2(dirFd_, temporary.c_str(), dirFd_, name.c_str(), RENAME_EXCHANGE) == 0) {
    const std::optional<std::string> back = ReadBack(temporary);
    if (!back || *back != text) {
      Keep(temporary, name);
    } else if (unlinkat(dirFd_, temporary.c_str(), 0) != 0) {
      throw FolderWriteError(name + ": " + std::strerror(errno));
    }
    return Outcome::kChangedMeanwhile;
  }
  const int error = errno;
  const std::string kept = Keep(temporary, name);
  // Removed meanwhile, this writer's text with it: the other version stays kept.
  if (error == ENOENT) return Outcome::kChangedMeanwhile;
  throw FolderWriteError("cannot put " + name + " back: " + std::strerror(error) +
                         "; what it held is kept as " + kept);
}

void ItemWriter::Finish() {
  if (written_ && !SyncFolder(dirFd_)) {
    throw FolderWriteError(std::string("its new names were not put on disk: ") +
                           std::strerror(errno));
  }
}

}  // namespace qd
