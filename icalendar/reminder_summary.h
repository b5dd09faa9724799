// How a reminder's name and message stand in a calendar event: the SUMMARY
// that people read, and the properties of their own that keep them exact.
#pragma once

#include <string>
#include <string_view>

namespace qd {

// The properties that hold the name and the message as they are in the dates file.
inline constexpr char kNameProperty[] = "X-QUILL-DAYSTONE-NAME";
inline constexpr char kMessageProperty[] = "X-QUILL-DAYSTONE-MESSAGE";

// How an exported text of blanks alone stands as a value that libical keeps
// (it drops a value of blanks alone): an escaped line end, which no exported
// text holds.
inline constexpr char kBlankTextValue[] = "\\n";

// What stands between the name and the message in a SUMMARY.
inline constexpr std::string_view kSummarySeparator = " - ";

// The SUMMARY of a reminder: "name - message", or the message alone when the name is empty.
inline std::string SummaryOf(std::string_view name, std::string_view message) {
  if (name.empty()) return std::string(message);
  std::string summary(name);
  summary += kSummarySeparator;
  summary += message;
  return summary;
}

}  // namespace qd
