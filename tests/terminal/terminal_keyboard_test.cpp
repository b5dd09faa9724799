/*
 * Drives the keyboard through real descriptors: a raw pseudo-terminal whose master end plays the
 * person typing, and a pipe for redirected input. Bytes written to one end are fetched by polling,
 * which hands out one key at a time and reports the end of input through a flag, while a separate
 * wait sleeps until polling is worthwhile. On the terminal the bytes are decoded into keys, so the
 * tests also cover half-finished escape sequences, queued keys and cursor reports mixed with
 * typing. On the pipe they pass through raw. Time limits are loose upper bounds that tell a prompt
 * return from a full timeout.
 */
#include "terminal/terminal_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/key_text.h"

namespace qd {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

// A pseudo-terminal in raw mode: the test types on the master, the keyboard reads the slave.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // The slave can be opened only after it has been granted and unlocked, so these two calls come
    // before open.
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(slave_, &mode), 0);
    // Without raw mode the line discipline would hold bytes back until a line end, turn CR into
    // LF, and echo typed bytes to the master, where Output would read them.
    cfmakeraw(&mode);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &mode), 0);
  }

  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // Types `bytes` on the terminal.
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What the program wrote to the terminal, read until `wanted` bytes came or 2 s passed.
  std::string Output(size_t wanted) {
    std::string out;
    auto deadline = steady_clock::now() + 2s;
    // Waiting in slices of 100 ms lets the deadline be checked again. The result is shorter than
    // `wanted` after a timeout and can be longer, since a read takes up to 64 bytes.
    while (out.size() < wanted && steady_clock::now() < deadline) {
      pollfd entry{master_, POLLIN, 0};
      if (poll(&entry, 1, 100) <= 0) continue;
      char buffer[64];
      ssize_t count = read(master_, buffer, sizeof buffer);
      if (count > 0) out.append(buffer, static_cast<size_t>(count));
    }
    return out;
  }

  // -1 means not open. A test that closes the master itself sets this back to -1 so that TearDown
  // does not close the number again.
  int master_ = -1;
  int slave_ = -1;
};

// Polls `keyboard` (waiting in between) until `count` keys came, it ended, or 2 s passed.
std::vector<std::string> Collect(TerminalKeyboard& keyboard, size_t count, bool* ended = nullptr) {
  std::vector<std::string> keys;
  bool gone = false;
  auto deadline = steady_clock::now() + 2s;
  while (keys.size() < count && !gone && steady_clock::now() < deadline) {
    std::string key = keyboard.Poll(gone);
    // An empty key means that none is ready now, so the loop sleeps in AwaitInput instead of
    // polling without pause.
    if (key.empty()) {
      keyboard.AwaitInput(100ms);
    } else {
      keys.push_back(key);
    }
  }
  if (ended) *ended = gone;
  return keys;
}

TEST_F(PtyTest, TypedKeysArriveDecoded) {
  TerminalKeyboard keyboard(slave_, true);
  EXPECT_FALSE(keyboard.Redirected());
  // Eight keys in one write: a, Enter, Up (72), F1 (59), Ctrl-Left (115), e acute as UTF-8 that
  // becomes code page 437 byte 82 hex, DEL that becomes backspace, and Esc with x as Alt-X (45).
  Type("a\r\x1b[A\x1bOP\x1b[1;5D\xC3\xA9\x7f\x1bx");
  std::vector<std::string> expected = {"a",          "\r",   ScanKey(72), ScanKey(59),
                                       ScanKey(115), "\x82", "\x08",      ScanKey(45)};
  EXPECT_EQ(Collect(keyboard, expected.size()), expected);
}

TEST_F(PtyTest, PollWithNothingTypedGivesNothingAtOnce) {
  TerminalKeyboard keyboard(slave_, true);
  bool ended = false;
  auto begin = steady_clock::now();
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(keyboard.Poll(ended), "");
  // Even 1 ms of waiting in each poll would add up to a full second and fail here.
  EXPECT_LT(steady_clock::now() - begin, 500ms);
  EXPECT_FALSE(ended);
}

TEST_F(PtyTest, LoneEscBecomesEscAfterItsWait) {
  TerminalKeyboard keyboard(slave_, true);
  Type("\x1b");
  auto begin = steady_clock::now();
  EXPECT_EQ(Collect(keyboard, 1), std::vector<std::string>{"\x1b"});
  auto took = steady_clock::now() - begin;
  // An Esc may be the start of a longer sequence, so it may not come out before the wait is over.
  // The 5 ms are slack for timing.
  EXPECT_GE(took, KeyDecoder::kEscapeWait - 5ms);
  EXPECT_LT(took, 1s);
}

TEST_F(PtyTest, WaitEndsAtTheEscDeadlineNotAtItsTimeout) {
  TerminalKeyboard keyboard(slave_, true);
  Type("\x1b");
  // Waiting first makes sure that the byte is there for the single Poll below to read.
  ASSERT_TRUE(keyboard.AwaitInput(2s));
  bool ended = false;
  // The poll reads the Esc into the decoder, where it waits for a following byte.
  ASSERT_EQ(keyboard.Poll(ended), "");
  auto begin = steady_clock::now();
  // No further byte comes, so true here means that the held Esc is due, not that the terminal has
  // input.
  EXPECT_TRUE(keyboard.AwaitInput(10s));
  EXPECT_LT(steady_clock::now() - begin, 1s);
  EXPECT_EQ(Collect(keyboard, 1), std::vector<std::string>{"\x1b"});
}

TEST_F(PtyTest, WaitReturnsWhenAByteArrives) {
  TerminalKeyboard keyboard(slave_, true);
  std::thread typist([this] { Type("k"); });
  auto begin = steady_clock::now();
  EXPECT_TRUE(keyboard.AwaitInput(10s));
  EXPECT_LT(steady_clock::now() - begin, 5s);
  typist.join();
  EXPECT_EQ(Collect(keyboard, 1), std::vector<std::string>{"k"});
}

TEST_F(PtyTest, WaitReturnsAtOnceWhileKeysAreQueued) {
  TerminalKeyboard keyboard(slave_, true);
  Type("ab");  // one write, read in one go: "b" waits in the keyboard, not on the terminal
  EXPECT_EQ(Collect(keyboard, 1), std::vector<std::string>{"a"});
  auto begin = steady_clock::now();
  // Nothing is left to read on the descriptor, so a wait that looked only there would sleep for
  // the whole 10 s.
  EXPECT_TRUE(keyboard.AwaitInput(10s));
  EXPECT_LT(steady_clock::now() - begin, 1s);
  bool ended = false;
  EXPECT_EQ(keyboard.Poll(ended), "b");
}

TEST_F(PtyTest, WaitTimesOutWithoutSpinning) {
  TerminalKeyboard keyboard(slave_, true);
  // This clock counts processor time, not elapsed time. A busy loop over the 200 ms would use
  // about 0.2 s of it, above the limit of 0.1.
  std::clock_t cpuBefore = std::clock();
  auto begin = steady_clock::now();
  EXPECT_FALSE(keyboard.AwaitInput(200ms));
  auto took = steady_clock::now() - begin;
  double cpuSeconds = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
  EXPECT_GE(took, 190ms);
  EXPECT_LT(cpuSeconds, 0.1);
}

TEST_F(PtyTest, DiscardDropsKeysTypedAhead) {
  TerminalKeyboard keyboard(slave_, true);
  // The unfinished sequence at the end checks that Discard also resets the decoder; otherwise the
  // later d would be taken as its final byte.
  Type("abc\x1b[");
  ASSERT_TRUE(keyboard.AwaitInput(2s));
  bool ended = false;
  EXPECT_EQ(keyboard.Poll(ended), "a");  // the rest is now read and queued
  keyboard.Discard();
  EXPECT_EQ(keyboard.Poll(ended), "");
  Type("d");
  EXPECT_EQ(Collect(keyboard, 1), std::vector<std::string>{"d"});
}

TEST_F(PtyTest, TerminalThatGoesAwayEndsInput) {
  TerminalKeyboard keyboard(slave_, true);
  Type("z");
  EXPECT_EQ(Collect(keyboard, 1), std::vector<std::string>{"z"});
  // Closing the master hangs up the slave, which must show as the end of input without a key.
  close(master_);
  master_ = -1;
  bool ended = false;
  EXPECT_TRUE(Collect(keyboard, 1, &ended).empty());
  EXPECT_TRUE(ended);
}

TEST_F(PtyTest, QueryCursorReadsTheReportAndKeepsKeys) {
  TerminalKeyboard keyboard(slave_, true);
  Type("x");
  // The terminal's side: answer the request once it has come.
  std::thread terminal([this] {
    if (Output(4) == "\x1b[6n") Type("y\x1b[12;34R");
  });
  // The slave serves as output too. This call blocks until the report comes, so the answer has to
  // be typed from another thread.
  auto position = keyboard.QueryCursor(slave_, 2s);
  terminal.join();
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(*position, (std::pair{12, 34}));
  // x was typed before the request and y just ahead of the report, so both must survive the query
  // in that order.
  EXPECT_EQ(Collect(keyboard, 2), (std::vector<std::string>{"x", "y"}));
  // Afterwards the same bytes are a key again (Ctrl-F3), not a report.
  Type("\x1b[1;5R");
  EXPECT_EQ(Collect(keyboard, 1), std::vector<std::string>{ScanKey(96)});
}

TEST_F(PtyTest, QueryCursorGivesUpWhenNoReportComes) {
  TerminalKeyboard keyboard(slave_, true);
  auto begin = steady_clock::now();
  EXPECT_EQ(keyboard.QueryCursor(slave_, 100ms), std::nullopt);
  EXPECT_GE(steady_clock::now() - begin, 90ms);
  // The request went out even though no answer came.
  EXPECT_EQ(Output(4), "\x1b[6n");
}

TEST_F(PtyTest, EveryLookForAKeyRunsTheLookHookFirst) {
  TerminalKeyboard keyboard(slave_, true);
  int looks = 0;
  keyboard.SetOnLook([&] {
    // What the hook does before a wait counts for that wait: here it types a key.
    if (++looks == 2) Type("k");
  });
  bool ended = false;
  // The count goes to 1 here, 2 at the wait and 3 at the last poll: one run of the hook for each
  // call.
  EXPECT_EQ(keyboard.Poll(ended), "");
  EXPECT_EQ(looks, 1);
  const auto begin = steady_clock::now();
  EXPECT_TRUE(keyboard.AwaitInput(10s));
  EXPECT_LT(steady_clock::now() - begin, 5s) << "the hook ran after the wait";
  EXPECT_EQ(looks, 2);
  EXPECT_EQ(keyboard.Poll(ended), "k");
  EXPECT_EQ(looks, 3);
}

// A pipe standing in for redirected standard input.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(ends_), 0); }
  void TearDown() override {
    for (int fd : ends_) {
      if (fd >= 0) close(fd);
    }
  }
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    // The reader sees the end of input only once the write end is closed.
    close(ends_[1]);
    ends_[1] = -1;
  }
  int ends_[2] = {-1, -1};
};

TEST_F(PipeTest, RedirectedInputGivesRawBytesOneByOneThenEnds) {
  TerminalKeyboard keyboard(ends_[0], false);
  EXPECT_TRUE(keyboard.Redirected());
  bool ended = false;
  EXPECT_EQ(keyboard.Poll(ended), "");  // nothing sent yet: no wait, not ended
  EXPECT_FALSE(ended);
  const std::string bytes = "a\x1b[A\x7f\xC3\xA9\r";
  Send(bytes);
  CloseWriter();
  for (char expected : bytes) {
    EXPECT_EQ(keyboard.Poll(ended), std::string(1, expected));
    // The writer has already closed, but the end may not be reported while bytes are still unread.
    EXPECT_FALSE(ended);
  }
  EXPECT_EQ(keyboard.Poll(ended), "");
  EXPECT_TRUE(ended);
  EXPECT_EQ(keyboard.Poll(ended), "");
  EXPECT_TRUE(ended);
}

TEST_F(PipeTest, RedirectedInputIsNotDiscardedNorQueried) {
  TerminalKeyboard keyboard(ends_[0], false);
  Send("q");
  keyboard.Discard();
  EXPECT_EQ(keyboard.QueryCursor(ends_[1], 1s), std::nullopt);
  EXPECT_TRUE(keyboard.AwaitInput(1s));
  bool ended = false;
  EXPECT_EQ(keyboard.Poll(ended), "q");
}

}  // namespace
}  // namespace qd
