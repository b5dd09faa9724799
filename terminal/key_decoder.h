// The key decoder: turns the bytes a terminal sends for key presses into the
// key texts of the PC keyboard (one character, or 0 and a scan code).
//
// It is pure: bytes and the elapsed time come in as inputs, so the wait that
// tells a lone Esc from the start of a sequence is decided without a clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qd {

class KeyDecoder {
 public:
  // Time since any fixed origin the caller chooses; only differences matter.
  using Elapsed = std::chrono::nanoseconds;

  // How long an Esc (or an unfinished sequence) waits for its next byte.
  static constexpr std::chrono::milliseconds kEscapeWait{50};

  // What the bytes at the front of the input amount to.
  enum class Answer {
    Key,           // a complete key: `text` holds its key text
    Partial,       // the start of a key: wait for more bytes
    Discard,       // bytes that give no key: drop `length` bytes
    CursorReport,  // a cursor position report: `row` and `column`
  };

  struct Match {
    Answer answer = Answer::Partial;
    size_t length = 0;  // bytes taken from the front (not used for Partial)
    std::string text;
    int row = 0;
    int column = 0;
  };

  // Adds bytes that arrived at `now`.
  void Feed(std::string_view bytes, Elapsed now);

  // The next complete key text, or "" when none is complete at `now`.
  std::string Take(Elapsed now);

  // The cursor position report (row, column, 1-based) decoded since the last call, if any.
  std::optional<std::pair<int, int>> TakeCursorReport();

  // Sets whether CSI row;col R is read as a cursor position report rather than a key.
  void ExpectCursorReport(bool expected) { expectReport_ = expected; }

  // When the unfinished bytes held turn into a key or are dropped, if any are held.
  std::optional<Elapsed> Deadline() const;

  // True while bytes are held that have not yet given a key.
  bool Holding() const { return !held_.empty(); }

  // Forgets all bytes held and any report not yet taken.
  void Clear();

  // Decodes the key at the front of `bytes`; `waitedOut` says no further byte is coming soon.
  Match Scan(std::string_view bytes, bool waitedOut) const;

 private:
  std::string held_;
  Elapsed lastByte_{};
  bool expectReport_ = false;
  bool skipping_ = false;  // dropping the rest of an overlong sequence
  std::optional<std::pair<int, int>> report_;
};

}  // namespace qd
