// The display for a standard output that is not a terminal: what the program
// prints goes out as a byte stream (code page 437 bytes as they are, line
// ends CR LF, the bell as byte 7); the screen itself is not shown.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "console/display.h"
#include "core/faults.h"

namespace qd {

class TranscriptDisplay : public Display {
 public:
  // Receives the collected bytes; false (with errno set) when they could not be written.
  using Sink = std::function<bool(std::string_view)>;

  explicit TranscriptDisplay(Sink sink);
  TranscriptDisplay(const TranscriptDisplay&) = delete;
  TranscriptDisplay& operator=(const TranscriptDisplay&) = delete;
  // Writes what is left, as Finish does.
  ~TranscriptDisplay() override;

  // The screen is not shown: cells, scrolling, clearing and the cursor send nothing.
  void PutCell(int, int, Cell) override {}
  void ScrollUp(uint8_t) override {}
  void Clear(uint8_t) override {}
  void SetCursor(int, int, CursorShape) override {}
  // Adds the bell, byte 7.
  void Bell() override;
  // Adds printed bytes as they are.
  void Transcript(std::string_view bytes) override;
  // Writes what has been collected; the first failed write is a fault
  // (OutputFault).
  void Flush() override;
  bool Redirected() const override { return true; }
  // Writes what is left at the program's end, with a line end after a last
  // line that has none, so that what follows in a file or a shell starts on a
  // line of its own. False (with errno set) when that write failed.
  bool Finish();

 private:
  // Adds `bytes` to what is collected, writing out a large collection at once.
  void Append(std::string_view bytes);

  Sink sink_;
  std::string out_;
  // After a failed write the output is gone: later bytes are dropped.
  bool failed_ = false;
  // True when printed bytes follow the last line end.
  bool lineOpen_ = false;
};

// The fault of a standard output whose write failed with `error`, with the
// system's words for it as the detail ("standard output: No space left on device").
Fault OutputFault(int error);

}  // namespace qd
