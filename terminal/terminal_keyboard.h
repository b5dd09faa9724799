// The keyboard of a Unix terminal (or of a redirected standard input): reads
// the input descriptor without ever blocking in Poll and hands out PC key texts.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "console/keyboard.h"
#include "terminal/key_decoder.h"

namespace qd {

class TerminalKeyboard : public Keyboard {
 public:
  // Reads keys from `fd`; `isTerminal` false means redirected input, taken byte by byte.
  TerminalKeyboard(int fd, bool isTerminal);

  // The next key text typed (or the next byte of redirected input), or "" at once when none.
  std::string Poll(bool& ended) override;
  // Sleeps in poll(2) until input comes, a held Esc falls due, or `timeout` passes.
  bool AwaitInput(std::chrono::milliseconds timeout) override;
  // Throws away every key typed ahead on the terminal (redirected input is left alone).
  void Discard() override;
  // True when the input is a file or pipe rather than a terminal.
  bool Redirected() const override { return !isTerminal_; }

  // Asks the terminal on `outFd` where its cursor is and waits up to `timeout`
  // for the answer (row, column, 1-based); keys typed meanwhile stay queued.
  std::optional<std::pair<int, int>> QueryCursor(int outFd, std::chrono::milliseconds timeout);

  // Sets what runs each time the program looks for a key (in Poll and before
  // Wait sleeps): the place where what signals noted is taken care of.
  void SetOnLook(std::function<void()> onLook) { onLook_ = std::move(onLook); }

 private:
  // The time since this keyboard was made, as the decoder takes it.
  KeyDecoder::Elapsed Now() const;
  // Reads what is waiting on the terminal (never blocks) and queues the keys it completes.
  void ReadTerminal();
  // Moves every key the decoder has completed into the queue.
  void DrainDecoder();

  int fd_;
  bool isTerminal_;
  bool ended_ = false;
  std::chrono::steady_clock::time_point start_;
  KeyDecoder decoder_;
  std::deque<std::string> keys_;
  std::optional<std::pair<int, int>> report_;
  std::function<void()> onLook_;
};

}  // namespace qd
