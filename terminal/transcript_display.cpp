/*
 * Collects printed bytes and bells in one buffer that goes to the sink at a Flush, at 64 KB or at
 * the end; once a write has failed, later bytes are dropped.
 */
#include "terminal/transcript_display.h"

#include <cerrno>
#include <cstring>

#include "core/faults.h"
#include "terminal/terminal_sequences.h"

namespace qd {

namespace {

// Past this much the collected bytes go out without waiting for a Flush.
constexpr std::size_t kBufferLimit = std::size_t{64} * 1024;

}  // namespace

TranscriptDisplay::TranscriptDisplay(Sink sink) : sink_(std::move(sink)) {}

TranscriptDisplay::~TranscriptDisplay() {
  Finish();
}

void TranscriptDisplay::Append(std::string_view bytes) {
  if (failed_) return;
  out_ += bytes;
  if (out_.size() >= kBufferLimit) Flush();
}

void TranscriptDisplay::Bell() {
  Append(sequences::kBell);
}

void TranscriptDisplay::Transcript(std::string_view bytes) {
  // An empty text leaves the flag as it was: "abc" and then "" still gets its line end from
  // Finish.
  if (!bytes.empty()) lineOpen_ = bytes.back() != '\n';
  Append(bytes);
}

void TranscriptDisplay::Flush() {
  if (failed_ || out_.empty()) return;
  const bool written = sink_(out_);
  out_.clear();
  if (!written) {
    failed_ = true;
    throw OutputFault(errno);
  }
}

bool TranscriptDisplay::Finish() {
  // The fault of this failure was already thrown by Flush, so the end does not report it twice.
  if (failed_) return true;
  if (lineOpen_) {
    out_ += sequences::kLineEnd;
    lineOpen_ = false;
  }
  if (out_.empty()) return true;
  failed_ = !sink_(out_);
  out_.clear();
  return !failed_;
}

Fault OutputFault(int error) {
  return Fault(FaultForErrno(error), "standard output")
      .WithDetail(std::string("standard output: ") + std::strerror(error));
}

}  // namespace qd
