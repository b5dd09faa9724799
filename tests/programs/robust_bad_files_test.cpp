// Damaged and unusual dates files in both programs: for each file, what the
// viewer lists (or its error message), whether the editor loads it or ends
// with its error message, and what the file holds afterwards. Every run must
// end by itself: with status 0, or with status 1 after its error message.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "headless/headless.h"
#include "support/scratch_directory.h"
#include "viewer/viewer.h"

namespace qd {
namespace {

using namespace std::string_literals;

constexpr std::string_view kViewerError = "*** There Has Been An Error, Program Terminated ***";
constexpr std::string_view kEditorError = "There Has Been An Error - Program Terminated";
constexpr std::string_view kToday = "12-25-1999";  // the headless clock's date

// `lines`, each ended by CR LF.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Records 1..count, dated today where `today(n)` holds and 01-01-2000 elsewhere.
template <typename Today>
std::vector<std::string> RecordLines(int count, Today today) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) {
    lines.push_back(today(n) ? std::string(kToday) : "01-01-2000");
    lines.push_back("Name" + std::to_string(n));
    lines.push_back("Note " + std::to_string(n));
  }
  return lines;
}

// The five thousand records of the large file: today's are 1, 1000, 1001 and 5000.
bool LargeFileToday(int n) {
  return n == 1 || n == 1000 || n == 1001 || n == 5000;
}

// `lines` followed by "END".
std::vector<std::string> Ended(std::vector<std::string> lines) {
  lines.push_back("END");
  return lines;
}

// Deterministic noise: every byte value but CR, comma, double quote and
// Ctrl-Z, so that the noise is one single item whatever the seed.
std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < size) {
    const auto c = static_cast<unsigned char>(random() & 0xFF);
    if (c == '\r' || c == ',' || c == '"' || c == 26) continue;
    bytes += static_cast<char>(c);
  }
  return bytes;
}

// Fully random bytes (CR, comma and Ctrl-Z included) from a fixed seed.
std::string RawNoise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

struct BadFile {
  std::string name;
  std::string bytes;
  // The viewer: the list lines of today's reminders it prints, then either
  // its error message or the summary.
  std::vector<std::string> viewerListed;
  bool viewerError;
  // The editor, given "N" (load) and then `editorKeys`.
  std::string editorKeys;
  bool editorError;
  // What dates.qd holds after the editor: `bytes` itself when empty.
  std::string editorFileAfter;
};

void PrintTo(const BadFile& file, std::ostream* os) {
  *os << file.name;
}

std::vector<BadFile> BadFiles() {
  const std::string longName(32768, 'x');
  const std::string longestName(32767, 'y');
  std::vector<BadFile> files = {
      {"Empty", "", {}, true, "4\r", true, ""},
      {"LfOnlyLines", "12-25-1999\nAnn\nHi\nEND\n", {}, true, "4\r", true, ""},
      {"CrOnlyLines", "12-25-1999\rAnn\rHi\rEND\r", {" 1 > Ann - Hi"}, false, "4\r", false, ""},
      {"NoEnd",
       CrLf({"12-25-1999", "Ann", "Hi", "01-01-2000", "Bob", "Later"}),
       {" 1 > Ann - Hi"},
       true,
       "4\r",
       true,
       ""},
      {"CutInsideARecord", CrLf({"12-25-1999", "Ann"}), {}, true, "4\r", true, ""},
      {"ItemOverTheTextLimit",
       CrLf({"12-25-1999", longName, "Hi", "END"}),
       {},
       true,
       "4\r",
       true,
       ""},
      {"ItemAtTheTextLimit",
       CrLf({"01-01-2000", longestName, "Hi", "END"}),
       {},
       false,
       "4\r",
       false,
       ""},
      // Bytes 0 vanish on loading; the next save writes the texts without them.
      {"NulBytes",
       "12-25-\0"
       "1999\r\nA\0nn\r\n\0Hi\r\nEND\r\n"s,
       {" 1 > Ann - Hi"},
       false,
       "1\rMENU\r4\r",
       false,
       CrLf({"12-25-1999", "Ann", "Hi", "END"})},
      // Ctrl-Z is the end of the file: before "END" the load runs out.
      {"CtrlZBeforeEnd",
       CrLf({"12-25-1999", "Ann", "Hi"}) + "\x1a" + CrLf({"END"}),
       {" 1 > Ann - Hi"},
       true,
       "4\r",
       true,
       ""},
      {"CtrlZInsideAnItem", "12-25-1999\r\nAn\x1an\r\nHi\r\nEND\r\n", {}, true, "4\r", true, ""},
      {"CtrlZAfterEnd",
       CrLf({"12-25-1999", "Ann", "Hi", "END"}) + "\x1a" + RawNoise(64, 7),
       {" 1 > Ann - Hi"},
       false,
       "1\rMENU\r4\r",
       false,
       CrLf({"12-25-1999", "Ann", "Hi", "END"})},
      // The first thousand records count; the editor rewrites the file with them at once.
      {"FiveThousandRecords",
       CrLf(Ended(RecordLines(5000, LargeFileToday))),
       {" 1 > Name1 - Note 1", " 2 > Name1000 - Note 1000"},
       false,
       "4\r",
       false,
       CrLf(Ended(RecordLines(1000, LargeFileToday)))},
      {"FiveThousandRecordsWithoutEnd",
       CrLf(RecordLines(5000, LargeFileToday)),
       {" 1 > Name1 - Note 1", " 2 > Name1000 - Note 1000"},
       false,
       "4\r",
       false,
       CrLf(Ended(RecordLines(1000, LargeFileToday)))},
      {"BinaryNoise", Noise(4096, 20261224), {}, true, "4\r", true, ""},
      {"BinaryNoiseWithEnd", Noise(4096, 4242) + "\r\nEND\r\n", {}, true, "4\r", true, ""},
  };
  return files;
}

// The lines of a transcript (CR LF ends).
std::vector<std::string> Lines(const std::string& transcript) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = transcript.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(transcript.substr(start, end - start));
  }
  if (start < transcript.size()) lines.push_back(transcript.substr(start));
  return lines;
}

// The lines of a viewer transcript that list a reminder (" n > name - message").
std::vector<std::string> ListedLines(const std::string& transcript) {
  std::vector<std::string> listed;
  for (const std::string& line : Lines(transcript)) {
    const size_t mark = line.find(" > ");
    if (mark != std::string::npos && mark >= 2 && line[0] == ' ' &&
        line.find_first_not_of("0123456789", 1) == mark) {
      listed.push_back(line);
    }
  }
  return listed;
}

bool Holds(const std::string& transcript, std::string_view text) {
  return transcript.find(text) != std::string::npos;
}

class BadFileTest : public ::testing::TestWithParam<BadFile> {
 protected:
  void SetUp() override {
    scratch_.emplace("/tmp/qd-robust", test::ScratchDirectory::Enter::kYes);
    ASSERT_TRUE(scratch_->made());
    std::ofstream("dates.qd", std::ios::binary) << GetParam().bytes;
  }

  void TearDown() override {
    // No temporary file of a save is left beside the dates file.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      EXPECT_EQ(entry.path().filename(), "dates.qd") << "left behind";
    }
    scratch_.reset();
  }

  static std::string FileBytes() {
    std::ifstream in("dates.qd", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::optional<test::ScratchDirectory> scratch_;
};

TEST_P(BadFileTest, Viewer) {
  const BadFile& file = GetParam();
  HeadlessRig rig;
  rig.display.redirected = true;  // the printed text is kept as a transcript
  rig.keys.Type("x");             // ends the viewer at the prompt, if it gets there
  Viewer viewer(rig.console);
  EXPECT_EQ(rig.console.Run([&viewer] { viewer.StartViewer(); }),
            file.viewerError ? kFailureStatus : 0);
  const std::string& out = rig.display.transcript;
  EXPECT_EQ(ListedLines(out), file.viewerListed);
  EXPECT_EQ(Holds(out, kViewerError), file.viewerError) << out.substr(0, 2000);
  if (file.viewerError) {
    EXPECT_EQ(rig.display.bells, 1);
    EXPECT_FALSE(Holds(out, "<Press Any Key To Continue")) << "the prompt came after the error";
  } else {
    EXPECT_TRUE(Holds(out, file.viewerListed.empty() ? "There Are No Messages Today."
                                                     : "That Is All Of The Messages For Today."));
    EXPECT_EQ(rig.keys.KeysLeft(), 0) << "the prompt never came";
  }
  EXPECT_EQ(FileBytes(), file.bytes) << "the viewer changed the file";
}

TEST_P(BadFileTest, Editor) {
  const BadFile& file = GetParam();
  HeadlessRig rig;
  rig.display.redirected = true;  // the printed text is kept as a transcript
  rig.keys.Type("N" + file.editorKeys);
  Editor editor(rig.console);
  EXPECT_EQ(rig.console.Run([&editor] { editor.StartEditor(); }),
            file.editorError ? kFailureStatus : 0);
  const std::string& out = rig.display.transcript;
  EXPECT_EQ(Holds(out, kEditorError), file.editorError) << out.substr(0, 2000);
  if (file.editorError) {
    EXPECT_FALSE(Holds(out, "Enter Choice")) << "the menu came after the error";
  } else {
    EXPECT_TRUE(Holds(out, " 4.>  Quit"));
    EXPECT_EQ(rig.keys.KeysLeft(), 0) << "the editor did not take all its keys";
  }
  const std::string& after = file.editorFileAfter.empty() ? file.bytes : file.editorFileAfter;
  EXPECT_TRUE(FileBytes() == after)
      << "dates.qd holds " << FileBytes().size() << " bytes, not " << after.size();
}

INSTANTIATE_TEST_SUITE_P(Files, BadFileTest, ::testing::ValuesIn(BadFiles()),
                         [](const ::testing::TestParamInfo<BadFile>& test) {
                           return test.param.name;
                         });

// The noise really is one item without a separator, so that the outcome
// above follows from the item rules and not from chance.
TEST(BadFileFixtures, NoiseHoldsNoSeparator) {
  for (const unsigned seed : {20261224u, 4242u}) {
    const std::string noise = Noise(4096, seed);
    EXPECT_EQ(noise.find_first_of(std::string("\r,\"\x1a", 4)), std::string::npos);
    EXPECT_EQ(noise.size(), 4096u);
  }
}

// Many seeds of fully random bytes: whatever comes, both programs end by
// themselves, with status 1 after their error message and 0 otherwise, and
// the viewer never changes the file; the editor leaves it as it was unless it
// loaded it (then it may rewrite 1000+ records).
TEST(RandomFiles, BothProgramsEndByThemselvesWithTheStatusOfTheirEnd) {
  const test::ScratchDirectory scratch("/tmp/qd-robust", test::ScratchDirectory::Enter::kYes);
  ASSERT_TRUE(scratch.made());
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string bytes = RawNoise(64 + seed * 97, seed);
    std::ofstream("dates.qd", std::ios::binary | std::ios::trunc) << bytes;
    {
      HeadlessRig rig;
      rig.display.redirected = true;  // the printed text is kept as a transcript
      rig.keys.Type("x");
      Viewer viewer(rig.console);
      const int status = rig.console.Run([&viewer] { viewer.StartViewer(); });
      const bool error = Holds(rig.display.transcript, kViewerError);
      const bool prompt = Holds(rig.display.transcript, "<Press Any Key To Continue");
      EXPECT_NE(error, prompt) << "the viewer must end in exactly one of error and prompt";
      EXPECT_EQ(status, error ? kFailureStatus : 0);
    }
    {
      HeadlessRig rig;
      rig.display.redirected = true;  // the printed text is kept as a transcript
      rig.keys.Type("N4\r");
      Editor editor(rig.console);
      const int status = rig.console.Run([&editor] { editor.StartEditor(); });
      const bool error = Holds(rig.display.transcript, kEditorError);
      const bool menu = Holds(rig.display.transcript, "Enter Choice");
      EXPECT_NE(error, menu) << "the editor must end in exactly one of error and menu";
      EXPECT_EQ(status, error ? kFailureStatus : 0);
      std::ifstream in("dates.qd", std::ios::binary);
      const std::string after(std::istreambuf_iterator<char>(in), {});
      if (error) {
        EXPECT_TRUE(after == bytes) << "the file changed although the load failed";
      }
    }
  }
}

}  // namespace
}  // namespace qd

namespace qd {
namespace {

// dates.qd linked to a device: /dev/zero never ends and its bytes 0 are all
// dropped, so reading it would never finish; /dev/null must not be replaced
// by a save. Both programs end with their error message instead.
TEST(DeviceFiles, AreRefusedByBothPrograms) {
  const test::ScratchDirectory scratch("/tmp/qd-robust", test::ScratchDirectory::Enter::kYes);
  ASSERT_TRUE(scratch.made());
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    SCOPED_TRACE(device);
    std::filesystem::remove("dates.qd");
    std::filesystem::create_symlink(device, "dates.qd");
    {
      HeadlessRig rig;
      rig.display.redirected = true;
      rig.keys.Type("x");
      Viewer viewer(rig.console);
      EXPECT_EQ(rig.console.Run([&viewer] { viewer.StartViewer(); }), kFailureStatus);
      EXPECT_TRUE(Holds(rig.display.transcript, kViewerError));
    }
    for (const char* keys : {"N4\r", "YY1\rMENU\r4\r"}) {
      HeadlessRig rig;
      rig.display.redirected = true;
      rig.keys.Type(keys);
      Editor editor(rig.console);
      EXPECT_EQ(rig.console.Run([&editor] { editor.StartEditor(); }), kFailureStatus);
      EXPECT_TRUE(Holds(rig.display.transcript, kEditorError)) << keys;
    }
    EXPECT_TRUE(std::filesystem::is_symlink("dates.qd"));
    EXPECT_TRUE(std::filesystem::is_character_file(device));
  }
}

}  // namespace
}  // namespace qd
