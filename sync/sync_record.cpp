// One line a header, item or pair (RecordLine); the last line counts the
// items and pairs and holds the checksum of the lines before it, so that any
// damage shows.
#include "sync/sync_record.h"

#include "sync/record_lines.h"
#include "sync/sync_checksum.h"

namespace qd {
namespace {

// Turns a sync record into text and back. The writer puts three header lines first, then items,
// then pairs, and closes with a line computed from all that text. Both readers first have that
// last line checked, and look at the fields only when the checksum matches. The sync reads just
// the header to learn which paths a record belongs to, then the whole record with those paths. A
// change to the fields of a line must be made in the writer and in both readers.
constexpr std::string_view kFirstLine = "quill-daystone sync record 2";
// The first line of a record written before the items' meaning was kept; still read.
constexpr std::string_view kFirstLineWithoutMeaning = "quill-daystone sync record 1";

}  // namespace

// The hash takes both paths as given, so a trailing slash changes the name's hash though not its
// readable part.
std::string SyncRecordName(const std::string& datesPath, const std::string& folderPath) {
  std::string folder = folderPath;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const size_t slash = folder.rfind('/');
  if (slash != std::string::npos) folder.erase(0, slash + 1);
  std::string safe;
  for (const char c : folder) {
    // The cast is needed because isalnum is undefined for a negative char. Bytes are judged
    // singly: "My Cal" becomes "My_Cal".
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    if (safe.size() < 40) safe += plain ? c : '_';
  }
  // Nothing is left of an empty path or of "/", whose only slash is cut off with what precedes it.
  if (safe.empty()) safe = "folder";
  // The zero byte, which no path can contain, keeps "ab" with "c" apart from "a" with "bc".
  const std::string hash = ItemChecksum(datesPath + '\0' + folderPath).substr(0, 16);
  return "sync-" + safe + "-" + hash + ".record";
}

std::string SyncRecordText(const SyncRecord& record, const std::string& datesPath,
                           const std::string& folderPath) {
  std::string text = std::string(kFirstLine) + "\n";
  text += RecordLine({"dates", datesPath});
  text += RecordLine({"folder", folderPath, record.folderIdentity});
  for (const RecordedItem& item : record.items) {
    text += RecordLine({"item", item.fileName, item.uid, item.checksum, item.meaning});
  }
  for (const RecordedPair& pair : record.pairs) {
    text += RecordLine({"pair", pair.fileName, pair.key, pair.reminder.dateText, pair.reminder.name,
                        pair.reminder.message});
  }
  // The checksum is taken before this line is appended, so it covers the text up to and including
  // the newline before "end".
  text += RecordLine({"end", std::to_string(record.items.size()),
                      std::to_string(record.pairs.size()), ItemChecksum(text)});
  return text;
}

namespace {

// The lines of `text` before its last, when the last is an "end" line whose
// checksum they match; nothing otherwise.
std::optional<std::string_view> IntactBody(std::string_view text) {
  // The search starts before the final newline, to find the one that ends the line before. In
  // "a\nend\n" (6 bytes) it starts at 4 and finds 1: the body is "a\n", the last line "end". The
  // size test keeps the subtraction from wrapping.
  const size_t last = text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string_view::npos;
  if (last == std::string_view::npos || text.back() != '\n') return std::nullopt;
  const std::string_view body = text.substr(0, last + 1);
  const auto end = RecordFields(text.substr(last + 1, text.size() - last - 2));
  if (!end || end->size() != 4 || (*end)[0] != "end" || (*end)[3] != ItemChecksum(body)) {
    return std::nullopt;
  }
  return body;
}

}  // namespace

std::optional<RecordHeader> ReadRecordHeader(std::string_view whole) {
  // A header is trusted only in a record that is whole: damage to the paths
  // must not make one of this dates file's records pass for another's.
  const std::optional<std::string_view> body = IntactBody(whole);
  if (!body) return std::nullopt;
  std::string_view text = *body;
  std::vector<std::vector<std::string>> lines;
  while (lines.size() < 3) {
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    auto fields = RecordFields(text.substr(0, newline));
    if (!fields) return std::nullopt;
    lines.push_back(std::move(*fields));
    text.remove_prefix(newline + 1);
  }
  const bool now = lines[0].size() == 1 && lines[0][0] == kFirstLine;
  const bool earlier = lines[0].size() == 1 && lines[0][0] == kFirstLineWithoutMeaning;
  // The folder line has three fields in the present form and two in the earlier one, which had no
  // identity.
  if ((!now && !earlier) || lines[1].size() != 2 || lines[1][0] != "dates" ||
      lines[2].size() != (now ? 3U : 2U) || lines[2][0] != "folder") {
    return std::nullopt;
  }
  return RecordHeader{lines[1][1], lines[2][1], now ? lines[2][2] : std::string()};
}

// Looks at the two ends only, so a match doesn't prove that the content is a record.
bool IsRecordName(std::string_view name) {
  return name.starts_with("sync-") && name.ends_with(".record");
}

std::optional<SyncRecord> ReadSyncRecord(std::string_view text, const std::string& datesPath,
                                         const std::string& folderPath) {
  const std::optional<std::string_view> intact = IntactBody(text);
  if (!intact) return std::nullopt;
  const std::string_view body = *intact;
  // IntactBody has already parsed this same line into four fields, which is why the result is used
  // below without a test.
  const auto end = RecordFields(text.substr(body.size(), text.size() - body.size() - 1));
  SyncRecord record;
  std::string_view rest = body;
  int line = 0;
  bool withMeaning = true;
  while (!rest.empty()) {
    const size_t newline = rest.find('\n');
    const std::string_view content = rest.substr(0, newline);
    // The body ends with a newline, so one is found for each line and the addition cannot wrap.
    rest.remove_prefix(newline + 1);
    const auto fields = RecordFields(content);
    if (!fields) return std::nullopt;
    const std::vector<std::string>& f = *fields;
    // The first three lines are known by position and go on to the next line; later ones leave the
    // switch and are told apart by their first field.
    switch (line++) {
      case 0:
        withMeaning = content == kFirstLine;
        if (!withMeaning && content != kFirstLineWithoutMeaning) return std::nullopt;
        continue;
      case 1:
        if (f.size() != 2 || f[0] != "dates" || f[1] != datesPath) return std::nullopt;
        continue;
      case 2:
        if (f.size() != (withMeaning ? 3U : 2U) || f[0] != "folder" || f[1] != folderPath) {
          return std::nullopt;
        }
        if (withMeaning) record.folderIdentity = f[2];
        continue;
      default:
        break;
    }
    // The size is tested first, so f[4] is read only where the line has five fields.
    if (f[0] == "item" && f.size() == (withMeaning ? 5U : 4U) && !f[1].empty() &&
        IsChecksumText(f[3]) && (!withMeaning || f[4].empty() || IsChecksumText(f[4]))) {
      record.items.push_back({f[1], f[2], f[3], withMeaning ? f[4] : std::string()});
    } else if (f[0] == "pair" && f.size() == 6 && !f[1].empty()) {
      record.pairs.push_back({f[1], f[2], Reminder{f[3], f[4], f[5]}});
    } else {
      return std::nullopt;
    }
  }
  // Fewer than three lines means an incomplete header. The counts are compared as text, so "07"
  // does not match 7.
  if (line < 3 || (*end)[1] != std::to_string(record.items.size()) ||
      (*end)[2] != std::to_string(record.pairs.size())) {
    return std::nullopt;
  }
  return record;
}

}  // namespace qd
