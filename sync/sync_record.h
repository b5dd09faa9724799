// The record of the last sync between a dates file and a calendar folder:
// each item of the folder as it was (file name, UID, checksum of its bytes)
// and each pair of a record of the dates file with an item, or with one
// occurrence of a recurring item. It lives in the user's state folder, one
// file per dates file and folder, whose header names both.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reminder.h"

namespace qd {

struct RecordedItem {
  std::string fileName;
  std::string uid;
  std::string checksum;  // ItemChecksum of its bytes
  // MeaningChecksum of what of it makes records; empty in a record written
  // before it was kept, where the bytes' checksum decides alone.
  std::string meaning;
  auto operator<=>(const RecordedItem&) const = default;
};

struct RecordedPair {
  std::string fileName;  // the item's
  std::string key;       // the occurrence (OccurrenceKey); empty for an item that does not recur
  Reminder reminder;     // the paired record of the dates file, its three fields
  auto operator<=>(const RecordedPair&) const = default;
};

struct SyncRecord {
  // The folder's device and inode ("DEV:INO"), by which a record follows its
  // folder to a new name; empty in a record written before it was kept.
  std::string folderIdentity;
  std::vector<RecordedItem> items;
  std::vector<RecordedPair> pairs;
  bool operator==(const SyncRecord&) const = default;
};

// The name of the record of the sync of the dates file `datesPath` with the
// folder `folderPath` (both whole paths): "sync-", the folder's name in safe
// characters, a short hash of both paths, ".record".
std::string SyncRecordName(const std::string& datesPath, const std::string& folderPath);

// The text of `record`, its header naming both paths, its last line a
// checksum of all before it.
std::string SyncRecordText(const SyncRecord& record, const std::string& datesPath,
                           const std::string& folderPath);

// The paths a record's header names.
struct RecordHeader {
  std::string datesPath;
  std::string folderPath;
  std::string folderIdentity;  // SyncRecord::folderIdentity
};

// The header of the record `text`; nothing when the record is damaged (its
// checksum does not match) or has no header that can be read.
std::optional<RecordHeader> ReadRecordHeader(std::string_view text);

// Whether `name` has the form of SyncRecordName's names.
bool IsRecordName(std::string_view name);

// The record that `text` holds; nothing when it is damaged in any way or
// names other paths than these.
std::optional<SyncRecord> ReadSyncRecord(std::string_view text, const std::string& datesPath,
                                         const std::string& folderPath);

}  // namespace qd
