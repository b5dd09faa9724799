/*
 * Collects display bytes and hands them to a sink in larger pieces, at a Flush or once the buffer
 * reaches its limit. After a failed sink call later bytes are dropped.
 */
#include "common/transcript_display.h"

#include <cerrno>

#include "common/faults.h"

namespace qd {

namespace {

// Past this much the collected bytes go out without waiting for a Flush.
constexpr std::size_t kBufferLimit = 64 * 1024;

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
  Append("\a");
}

void TranscriptDisplay::Transcript(std::string_view bytes) {
  Append(bytes);
}

void TranscriptDisplay::Flush() {
  if (failed_ || out_.empty()) return;
  const bool written = sink_(out_);
  out_.clear();
  if (!written) {
    // Set before the fault, so that a later Finish leaves the sink alone.
    failed_ = true;
    const int error = errno;
    RaiseFault(FaultForErrno(error), "standard output");
  }
}

void TranscriptDisplay::Finish() {
  if (failed_ || out_.empty()) return;
  // A failure is only noted here, since the destructor must not throw.
  failed_ = !sink_(out_);
  out_.clear();
}

}  // namespace qd
