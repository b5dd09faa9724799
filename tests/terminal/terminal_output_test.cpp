#include "terminal/terminal_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace qd {
namespace {

// A pseudo-terminal in raw mode whose far end the test reads when it wants to.
struct Pty {
  Pty() {
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) master = slave = -1;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // Reads from the far end until `size` bytes have come (or it fails).
  std::string Read(size_t size) const {
    std::string got;
    char block[4096];
    while (got.size() < size) {
      const ssize_t n = read(master, block, sizeof block);
      if (n <= 0) break;
      got.append(block, static_cast<size_t>(n));
    }
    return got;
  }
  int master = -1;
  int slave = -1;
};

// Bytes that show where each piece went: "0000001 0000002 ...".
std::string Numbered(size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    char piece[16];
    std::snprintf(piece, sizeof piece, "%07d ", i);
    text += piece;
  }
  text.resize(size);
  return text;
}

TEST(TerminalOutput, WhatTheTerminalCannotTakeYetWaitsAndArrivesInOrder) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  TerminalOutput output(pty.slave);
  // Far more than a pseudo-terminal holds: Send comes back without a reader.
  const std::string text = Numbered(100 * 1024);
  ASSERT_TRUE(output.Send(text.substr(0, 60 * 1024)));
  ASSERT_TRUE(output.Send(text.substr(60 * 1024)));
  EXPECT_GT(output.Waiting(), 0u) << "the terminal took everything: the test proves nothing";
  EXPECT_LT(output.Waiting(), text.size()) << "nothing was written at once";

  std::string got;
  std::thread reader([&] { got = pty.Read(text.size()); });
  EXPECT_TRUE(output.Drain());
  reader.join();
  EXPECT_EQ(output.Waiting(), 0u);
  EXPECT_EQ(got, text);
}

TEST(TerminalOutput, PumpWritesWhatTheTerminalTakesWithoutWaiting) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  TerminalOutput output(pty.slave);
  const std::string text = Numbered(64 * 1024);
  ASSERT_TRUE(output.Send(text));
  const size_t waiting = output.Waiting();
  ASSERT_GT(waiting, 0u);
  // The terminal is still full: a pump returns at once, with at most what
  // the terminal has made room for meanwhile sent.
  output.Pump();
  EXPECT_LE(output.Waiting(), waiting);
  // Once the far end has read some, pumps send more. The terminal passes the
  // room on in its own time, so the pumps go on until it has (or a deadline).
  const std::string first = pty.Read(4096);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (output.Waiting() >= waiting && std::chrono::steady_clock::now() < deadline) {
    pollfd room{pty.slave, POLLOUT, 0};
    poll(&room, 1, 100);
    output.Pump();
  }
  EXPECT_LT(output.Waiting(), waiting);
  std::string rest;
  std::thread reader([&] { rest = pty.Read(text.size() - first.size()); });
  EXPECT_TRUE(output.Drain());
  reader.join();
  EXPECT_EQ(first + rest, text);
}

TEST(TerminalOutput, NoMoreThanTheLimitWaits) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  TerminalOutput output(pty.slave);
  const std::string text = Numbered(3 * TerminalOutput::kMaxWaiting);
  std::string got;
  std::thread reader([&] { got = pty.Read(text.size()); });
  for (size_t at = 0; at < text.size(); at += 16 * 1024) {
    ASSERT_TRUE(output.Send(text.substr(at, 16 * 1024)));
    EXPECT_LE(output.Waiting(), TerminalOutput::kMaxWaiting);
  }
  EXPECT_TRUE(output.Drain());
  reader.join();
  EXPECT_EQ(got, text);
}

TEST(TerminalOutput, AnOutputThatIsNoTerminalIsWrittenWholeAtEachSend) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const std::string text = Numbered(200 * 1024);  // more than a pipe holds
  std::string got;
  std::thread reader([&] {
    char block[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], block, sizeof block)) > 0) got.append(block, size_t(n));
  });
  {
    TerminalOutput output(pipeFds[1]);
    EXPECT_TRUE(output.Send(text));
    EXPECT_EQ(output.Waiting(), 0u);
  }
  close(pipeFds[1]);
  reader.join();
  close(pipeFds[0]);
  EXPECT_EQ(got, text);
}

TEST(TerminalOutput, AGoneTerminalFailsTheSendAndEveryOneAfter) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  TerminalOutput output(pty.slave);
  close(pty.master);  // the terminal hangs up
  pty.master = -1;
  EXPECT_FALSE(output.Send("lost"));
  EXPECT_FALSE(output.Send("lost too"));
  EXPECT_FALSE(output.Drain());
  EXPECT_EQ(output.Waiting(), 0u);
}

}  // namespace
}  // namespace qd
