/*
 * Checks the display used when output goes to a file or pipe, with a callback in place of the real
 * write. Printed text and bells are collected and handed over at a flush, at the finish or on
 * destruction, while screen operations such as cells and scrolling leave no bytes. Finishing also
 * closes an open last line. A failing callback sets errno, from which the fault number and detail
 * are made.
 */
#include "terminal/transcript_display.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/faults.h"

namespace qd {
namespace {

// A transcript display writing into memory; `fail` makes the next writes fail with `error`.
struct Rig {
  Rig()
      : display([this](std::string_view bytes) {
          // Failed attempts count too, so a test can tell that no second write was tried.
          ++writes;
          if (fail) {
            errno = error;
            return false;
          }
          written += bytes;
          return true;
        }) {}

  std::string written;
  int writes = 0;
  bool fail = false;
  int error = ENOSPC;
  // Declared last and so destroyed first: a write made by its destructor still finds the members
  // above alive.
  TranscriptDisplay display;
};

TEST(TranscriptDisplay, WritesThePrintedBytesAsTheyAreAndNothingForCells) {
  Rig rig;
  rig.display.Clear(0x07);
  rig.display.PutCell(1, 1, Cell{'X', 7});
  rig.display.ScrollUp(0x07);
  rig.display.SetCursor(3, 3, CursorShape::Underline);
  rig.display.Transcript("ECHO \x01\xB4\xC3\r\n");
  rig.display.Bell();
  // The explicit length keeps the NUL byte, at which a plain C string would end.
  rig.display.Transcript(std::string_view("\0;", 2));
  rig.display.Flush();
  EXPECT_EQ(rig.written, std::string("ECHO \x01\xB4\xC3\r\n\a\0;", 13));
  EXPECT_TRUE(rig.display.Redirected());
}

TEST(TranscriptDisplay, CollectsUntilFlushAndWritesOnceThere) {
  Rig rig;
  for (int i = 0; i < 100; ++i) rig.display.Transcript("line\r\n");
  EXPECT_EQ(rig.writes, 0);
  rig.display.Flush();
  rig.display.Flush();
  // The second flush has nothing collected and must not call the writer.
  EXPECT_EQ(rig.writes, 1);
  EXPECT_EQ(rig.written.size(), 600u);
}

TEST(TranscriptDisplay, WritesWhatIsLeftAtTheEnd) {
  // Declared outside the block because the display writes into it while being destroyed.
  std::string written;
  {
    TranscriptDisplay display([&](std::string_view bytes) {
      written += bytes;
      return true;
    });
    display.Transcript("last words\r\n");
  }
  EXPECT_EQ(written, "last words\r\n");
}

// At the end a last line without its line end gets one, so that what comes
// after the program in a file or a shell starts on a line of its own.
TEST(TranscriptDisplay, TheEndClosesALastLineThatIsOpen) {
  const struct {
    const char* what;
    std::vector<std::string> printed;
    std::string written;
  } cases[] = {
      {"an open question", {"Menu\r\n", "Choice: ? "}, "Menu\r\nChoice: ? \r\n"},
      {"a closed line", {"last line\r\n"}, "last line\r\n"},
      {"the bell after a closed line", {"line\r\n", "\a"}, "line\r\n\a"},
      {"nothing printed", {}, ""},
      {"a line end printed alone", {"text", "\r\n"}, "text\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    for (const std::string& bytes : c.printed) {
      if (bytes == "\a") {
        rig.display.Bell();
      } else {
        rig.display.Transcript(bytes);
      }
    }
    // The buffer is empty after this, so Finish must remember from earlier output whether the last
    // line is open.
    rig.display.Flush();
    EXPECT_TRUE(rig.display.Finish());
    EXPECT_EQ(rig.written, c.written);
    EXPECT_TRUE(rig.display.Finish());  // a second end adds nothing
    EXPECT_EQ(rig.written, c.written);
  }
}

TEST(TranscriptDisplay, AnEndWhoseWriteFailsSaysSo) {
  Rig rig;
  // The line is left open so that Finish still has a line end to write, and that write is the one
  // that fails.
  rig.display.Transcript("Choice: ? ");
  rig.display.Flush();
  rig.fail = true;
  errno = 0;
  EXPECT_FALSE(rig.display.Finish());
  EXPECT_EQ(errno, ENOSPC);
  const Fault fault = OutputFault(errno);
  EXPECT_EQ(fault.number(), kDiskFull);
  EXPECT_EQ(fault.detail(), "standard output: No space left on device");
}

TEST(TranscriptDisplay, AFailedWriteIsOneFaultAndLaterOutputIsDropped) {
  const struct {
    int error;
    int fault;
  } cases[] = {{ENOSPC, kDiskFull}, {EFBIG, kDiskFull}, {EPIPE, kDeviceIOError}};
  for (const auto& c : cases) {
    Rig rig;
    rig.fail = true;
    rig.error = c.error;
    rig.display.Transcript("text");
    try {
      rig.display.Flush();
      ADD_FAILURE() << "no fault for errno " << c.error;
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.number(), c.fault) << "errno " << c.error;
      EXPECT_EQ(fault.detail(), std::string("standard output: ") + std::strerror(c.error));
    }
    rig.display.Transcript("more");
    EXPECT_NO_THROW(rig.display.Flush());
    EXPECT_NO_THROW(rig.display.Finish());
    // The one write is the failed one; the later text never reached the callback.
    EXPECT_EQ(rig.writes, 1);
  }
}

}  // namespace
}  // namespace qd
