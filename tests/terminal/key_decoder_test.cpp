/*
 * Feeds byte strings to a key decoder and compares the key texts that come out. Bytes go in
 * through Feed with a time, and keys come out one at a time through Take, where an empty string
 * means that nothing is ready yet. Times are plain arguments, so a wait is tested by asking with a
 * later time and no test sleeps. One table of whole sequences serves both the test of each
 * sequence alone and the test of all of them run together. The later tests cover waits, splits,
 * cursor reports and random input, where the decoder's held bytes carry over from one Feed to the
 * next.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/key_text.h"

namespace qd {
namespace {

using namespace std::chrono_literals;

// Feeds `bytes` at time 0 and collects every key that comes out by `now`.
std::vector<std::string> KeysOf(std::string_view bytes, KeyDecoder::Elapsed now = 0ms) {
  // A new decoder for each call, so no held bytes carry over from an earlier string.
  KeyDecoder decoder;
  decoder.Feed(bytes, 0ms);
  std::vector<std::string> keys;
  // An empty key ends the loop. A scan key begins with a NUL byte but is two bytes long, so it
  // doesn't stop the loop early.
  for (std::string key = decoder.Take(now); !key.empty(); key = decoder.Take(now)) {
    keys.push_back(key);
  }
  return keys;
}

// A key text as readable text for failure messages: printable bytes as they are, others as <n>.
std::string Show(const std::vector<std::string>& keys) {
  // The tests compare these texts and not the vectors, so a failure prints legibly: the keys "\r"
  // and "a" become "[<13>][a]".
  std::string out;
  for (const auto& key : keys) {
    // The brackets keep key borders apart: one key "ab" shows as "[ab]", two keys as "[a][b]".
    out += '[';
    // Read as unsigned, since a plain char may be negative from 0x80 on and would then print as a
    // negative number.
    for (unsigned char c : key) {
      out +=
          c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "<" + std::to_string(c) + ">";
    }
    out += ']';
  }
  return out;
}

// One byte sequence and the single key it must give. The table's users rely on each row giving
// exactly one key with no wait.
struct SequenceCase {
  const char* what;
  // A std::string and not a C string, because the Ctrl-Space row is a lone NUL byte.
  std::string bytes;
  std::string key;
};

// Sequences that real terminals send, each one whole key.
const SequenceCase kSequences[] = {
    // Character keys.
    {"letter", "a", "a"},
    {"Enter as CR", "\r", "\r"},
    {"Ctrl-J", "\n", "\n"},
    {"Tab", "\t", "\t"},
    {"Backspace as DEL", "\x7f", "\x08"},
    {"Backspace as BS", "\x08", "\x08"},
    {"Ctrl-C", "\x03", "\x03"},
    {"Ctrl-Z", "\x1a", "\x1a"},
    {"Ctrl-backslash", "\x1c", "\x1c"},
    {"Ctrl-]", "\x1d", "\x1d"},
    {"Ctrl-^", "\x1e", "\x1e"},
    {"Ctrl-_", "\x1f", "\x1f"},
    {"Ctrl-Space", std::string(1, '\0'), ScanKey(3)},
    // xterm and tmux: SS3 function keys and cursor keys.
    {"F1 SS3", "\x1bOP", ScanKey(59)},
    {"F2 SS3", "\x1bOQ", ScanKey(60)},
    {"F3 SS3", "\x1bOR", ScanKey(61)},
    {"F4 SS3", "\x1bOS", ScanKey(62)},
    {"Up application mode", "\x1bOA", ScanKey(72)},
    {"Home application mode", "\x1bOH", ScanKey(71)},
    {"End application mode", "\x1bOF", ScanKey(79)},
    {"Ctrl-Up SS3 with modifier", "\x1bO5A", ScanKey(141)},
    {"keypad Enter", "\x1bOM", "\r"},
    {"keypad 7", "\x1bOw", "7"},
    // CSI cursor keys, plain and with modifiers.
    {"Up", "\x1b[A", ScanKey(72)},
    {"Down", "\x1b[B", ScanKey(80)},
    {"Right", "\x1b[C", ScanKey(77)},
    {"Left", "\x1b[D", ScanKey(75)},
    {"Home CSI H", "\x1b[H", ScanKey(71)},
    {"End CSI F", "\x1b[F", ScanKey(79)},
    {"Ctrl-Left", "\x1b[1;5D", ScanKey(115)},
    {"Ctrl-Right", "\x1b[1;5C", ScanKey(116)},
    {"Ctrl-Up", "\x1b[1;5A", ScanKey(141)},
    {"Ctrl-Down", "\x1b[1;5B", ScanKey(145)},
    {"Ctrl-Home", "\x1b[1;5H", ScanKey(119)},
    {"Ctrl-End", "\x1b[1;5F", ScanKey(117)},
    {"Alt-Up", "\x1b[1;3A", ScanKey(152)},
    {"Alt-Down", "\x1b[1;3B", ScanKey(160)},
    {"Alt-Left", "\x1b[1;3D", ScanKey(155)},
    {"Alt-Right", "\x1b[1;3C", ScanKey(157)},
    {"Alt-Home", "\x1b[1;3H", ScanKey(151)},
    {"Alt-End", "\x1b[1;3F", ScanKey(159)},
    {"Shift-Up has no PC form: plain Up", "\x1b[1;2A", ScanKey(72)},
    {"Ctrl-Shift-Left as Ctrl-Left", "\x1b[1;6D", ScanKey(115)},
    {"Alt-Shift-Up as Alt-Up", "\x1b[1;4A", ScanKey(152)},
    {"Meta-Up as Alt-Up", "\x1b[1;9A", ScanKey(152)},
    {"Shift-Tab", "\x1b[Z", ScanKey(15)},
    {"Ctrl-Shift-Tab", "\x1b[1;5Z", ScanKey(148)},
    // xterm modified F1-F4 (CSI 1;mod P..S).
    {"Shift-F1", "\x1b[1;2P", ScanKey(84)},
    {"Ctrl-F2", "\x1b[1;5Q", ScanKey(95)},
    {"Ctrl-F3 (no report expected)", "\x1b[1;5R", ScanKey(96)},
    {"Shift-F3", "\x1b[1;2R", ScanKey(86)},
    {"Alt-F4", "\x1b[1;3S", ScanKey(107)},
    // VT220 tilde keys, tmux's F5-F12 and editing keys.
    {"Home 1~", "\x1b[1~", ScanKey(71)},
    {"Ins", "\x1b[2~", ScanKey(82)},
    {"Del", "\x1b[3~", ScanKey(83)},
    {"End 4~", "\x1b[4~", ScanKey(79)},
    {"PgUp", "\x1b[5~", ScanKey(73)},
    {"PgDn", "\x1b[6~", ScanKey(81)},
    {"Home 7~", "\x1b[7~", ScanKey(71)},
    {"End 8~", "\x1b[8~", ScanKey(79)},
    {"F1 11~", "\x1b[11~", ScanKey(59)},
    {"F5 15~", "\x1b[15~", ScanKey(63)},
    {"F6", "\x1b[17~", ScanKey(64)},
    {"F7", "\x1b[18~", ScanKey(65)},
    {"F8", "\x1b[19~", ScanKey(66)},
    {"F9", "\x1b[20~", ScanKey(67)},
    {"F10", "\x1b[21~", ScanKey(68)},
    {"F11", "\x1b[23~", ScanKey(133)},
    {"F12", "\x1b[24~", ScanKey(134)},
    {"Ctrl-Del", "\x1b[3;5~", ScanKey(147)},
    {"Ctrl-Ins", "\x1b[2;5~", ScanKey(146)},
    {"Ctrl-PgUp", "\x1b[5;5~", ScanKey(132)},
    {"Ctrl-PgDn", "\x1b[6;5~", ScanKey(118)},
    {"Alt-PgDn", "\x1b[6;3~", ScanKey(161)},
    {"Alt-Del", "\x1b[3;3~", ScanKey(163)},
    {"Shift-F5", "\x1b[15;2~", ScanKey(88)},
    {"Ctrl-F10", "\x1b[21;5~", ScanKey(103)},
    {"Alt-F6", "\x1b[17;3~", ScanKey(109)},
    {"Shift-F11", "\x1b[23;2~", ScanKey(135)},
    {"Shift-F12", "\x1b[24;2~", ScanKey(136)},
    {"Ctrl-F11", "\x1b[23;5~", ScanKey(137)},
    {"Ctrl-F12", "\x1b[24;5~", ScanKey(138)},
    {"Alt-F11", "\x1b[23;3~", ScanKey(139)},
    {"Alt-F12", "\x1b[24;3~", ScanKey(140)},
    // The Linux console's F1-F5.
    {"Linux F1", "\x1b[[A", ScanKey(59)},
    {"Linux F3", "\x1b[[C", ScanKey(61)},
    {"Linux F5", "\x1b[[E", ScanKey(63)},
    // Esc before a key: Alt with it.
    {"Alt-a",
     "\x1b"
     "a",
     ScanKey(30)},
    {"Alt-A",
     "\x1b"
     "A",
     ScanKey(30)},
    {"Alt-q", "\x1bq", ScanKey(16)},
    {"Alt-p", "\x1bp", ScanKey(25)},
    {"Alt-l", "\x1bl", ScanKey(38)},
    {"Alt-z", "\x1bz", ScanKey(44)},
    {"Alt-m", "\x1bm", ScanKey(50)},
    {"Alt-1",
     "\x1b"
     "1",
     ScanKey(120)},
    {"Alt-9",
     "\x1b"
     "9",
     ScanKey(128)},
    {"Alt-0",
     "\x1b"
     "0",
     ScanKey(129)},
    {"Alt-Tab", "\x1b\t", ScanKey(165)},
    // UTF-8 characters of code page 437.
    {"e acute", "\xC3\xA9", "\x82"},
    {"box T", "\xE2\x94\xA4", "\xB4"},
    {"NBSP", "\xC2\xA0", "\xFF"},
    {"euro sign", "\xE2\x82\xAC", kUnmappableKey},
    {"smiley has no typed code", "\xE2\x98\xBA", kUnmappableKey},
    {"emoji", "\xF0\x9F\x98\x80", kUnmappableKey},
};

// Every sequence is asked for at time 0, the moment it was fed, so a key that needed a wait to
// come out would fail here. An extra key fails too, since the whole list is compared.
TEST(KeyDecoder, RealSequencesGiveTheirPcKey) {
  for (const auto& c : kSequences) {
    EXPECT_EQ(Show(KeysOf(c.bytes)), Show({c.key})) << c.what;
  }
}

// Joining the table checks where each sequence ends. A decoder that took one byte too many would
// eat the start of the next row, and one that took too few would leak a stray key between two
// rows.
TEST(KeyDecoder, SequencesInOneReadComeOutInOrder) {
  std::string bytes;
  std::vector<std::string> keys;
  // Bytes and expected keys grow in the same pass, so their order agrees.
  for (const auto& c : kSequences) {
    bytes += c.bytes;
    keys.push_back(c.key);
  }
  EXPECT_EQ(Show(KeysOf(bytes)), Show(keys));
}

// Bytes that give no key, each followed by "x" to show that nothing of them leaks.
TEST(KeyDecoder, UnknownAndMalformedSequencesAreDroppedWithoutLeaking) {
  // The X10 mouse rows carry three bytes after the M, so the "x" added below is the first byte
  // past the report and must survive.
  const std::pair<const char*, std::string> cases[] = {
      {"unknown tilde number", "\x1b[99~"},
      {"unknown final", "\x1b[1;5Y"},
      {"keypad 5 (begin)", "\x1b[E"},
      {"too many parameters", "\x1b[1;2;3;4;5A"},
      {"bad modifier", "\x1b[1;77A"},
      {"huge number", "\x1b[123456789~"},
      {"private marker", "\x1b[?1;2c"},
      {"intermediate byte", "\x1b[1 q"},
      {"sub-parameters", "\x1b[1:5A"},
      {"focus in", "\x1b[I"},
      {"focus out", "\x1b[O"},
      {"paste start", "\x1b[200~"},
      {"paste end", "\x1b[201~"},
      {"SGR mouse", "\x1b[<0;12;5M"},
      {"urxvt mouse", "\x1b[32;12;5M"},
      {"X10 mouse", "\x1b[M !!"},
      {"X10 mouse with high bytes", "\x1b[M\xC0\xA1\xFF"},
      {"cursor report not expected", "\x1b[12;40R"},
      {"unknown Linux console key", "\x1b[[Z"},
      {"Alt with punctuation", "\x1b-"},
      {"Alt-Backspace", "\x1b\x7f"},
      {"Alt-Enter", "\x1b\r"},
      {"Alt with a UTF-8 letter", "\x1b\xC3\xA9"},
      {"stray continuation byte", "\x80"},
      {"invalid lead byte", "\xFF"},
      {"overlong slash", "\xC0\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
  };
  for (const auto& [what, bytes] : cases) {
    // For "\x1b[99~x" the answer is just "x". If only the ESC were dropped, "[", "9", "9" and "~"
    // would come out as typed characters before it.
    EXPECT_EQ(Show(KeysOf(bytes + "x")), Show({"x"})) << what;
  }
}

// The bytes of the broken sequence vanish, but the byte that broke it starts afresh. In
// "\x1b[1;\r" the CR can't belong to a CSI, so "\x1b[1;" is dropped and the CR comes out as Enter.
TEST(KeyDecoder, BrokenSequenceKeepsTheByteThatBrokeIt) {
  // A control byte inside a CSI ends it; the byte is a key of its own.
  EXPECT_EQ(Show(KeysOf("\x1b[1;\r")), Show({"\r"}));
  // A UTF-8 character cut short by an ASCII byte.
  EXPECT_EQ(Show(KeysOf("\xC3"
                        "a")),
            Show({"a"}));
  // Here two of the character's three bytes have arrived, and both must go. The literal is in two
  // pieces because b is a hex digit and would otherwise be read as part of the \x94 escape.
  EXPECT_EQ(Show(KeysOf("\xE2\x94"
                        "b")),
            Show({"b"}));
  // ESC O followed by a control byte was Alt-O.
  EXPECT_EQ(Show(KeysOf("\x1bO\r")), Show({ScanKey(24), "\r"}));
}

// Esc alone and the start of a sequence look the same, so time decides. Feeding at 100 ms and not
// at 0 shows that the 50 ms wait counts from the byte's own time.
TEST(KeyDecoder, LoneEscWaitsThenBecomesEsc) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 100ms);
  EXPECT_EQ(decoder.Take(100ms), "");
  EXPECT_EQ(decoder.Take(149ms), "");
  EXPECT_TRUE(decoder.Holding());
  // An ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(decoder.Deadline().has_value());
  EXPECT_EQ(*decoder.Deadline(), 150ms);
  // The deadline itself counts as run out: 149 ms gives nothing, 150 ms gives the key.
  EXPECT_EQ(decoder.Take(150ms), "\x1b");
  EXPECT_FALSE(decoder.Holding());
  EXPECT_FALSE(decoder.Deadline().has_value());
  // The Esc was handed out once and must not come again.
  EXPECT_EQ(decoder.Take(500ms), "");
}

TEST(KeyDecoder, EscFollowedInTimeStartsASequence) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 0ms);
  EXPECT_EQ(decoder.Take(10ms), "");
  decoder.Feed("[", 20ms);
  // The wait counts from the last byte: [ at 20 ms keeps the sequence open past 50 ms.
  EXPECT_EQ(decoder.Take(60ms), "");
  // 65 ms is 45 ms after the "[", so the sequence is still open and the A completes it as Up.
  decoder.Feed("A", 65ms);
  EXPECT_EQ(decoder.Take(65ms), ScanKey(72));
}

TEST(KeyDecoder, WaitsThatRunOut) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> before;  // keys given at once
    // This is the full list and not just the later part, since the test decodes the bytes afresh
    // for each time. "x" then Esc gives "x" before and "x", Esc after.
    std::vector<std::string> after;   // keys given once the wait ran out
  };
  // With two Escs the first comes at once, because the second byte settles what it was, and the
  // second Esc still has to wait. Unfinished sequences give no key even after the wait, whereas
  // ESC O alone still makes sense as Alt-O.
  const Case cases[] = {
      {"two Escs", "\x1b\x1b", {"\x1b"}, {"\x1b", "\x1b"}},
      {"Esc after a key", "x\x1b", {"x"}, {"x", "\x1b"}},
      {"ESC O alone is Alt-O", "\x1bO", {}, {ScanKey(24)}},
      {"unfinished CSI is dropped", "\x1b[1;5", {}, {}},
      {"ESC [ alone is dropped", "\x1b[", {}, {}},
      {"unfinished Linux key is dropped", "\x1b[[", {}, {}},
      {"unfinished UTF-8 is dropped", "\xE2\x94", {}, {}},
      {"unfinished X10 mouse is dropped", "\x1b[M ", {}, {}},
      {"Alt with unfinished UTF-8 is dropped", "\x1b\xC3", {}, {}},
  };
  for (const auto& c : cases) {
    // 49 ms and 50 ms lie on either side of the moment the wait ends.
    EXPECT_EQ(Show(KeysOf(c.bytes, 49ms)), Show(c.before)) << c.what;
    EXPECT_EQ(Show(KeysOf(c.bytes, 50ms)), Show(c.after)) << c.what;
  }
}

// Cuts each sequence at every inner position and expects the same key as from the uncut bytes.
TEST(KeyDecoder, SequenceSplitAcrossFeedsIsJoined) {
  const std::string sequences[] = {"\x1b[1;5D", "\x1b[24;3~", "\x1bOP", "\x1b[[E", "\xE2\x94\xA4"};
  for (const auto& bytes : sequences) {
    // at(0) throws if no key came out, where [0] would read past the end of an empty vector.
    std::string whole = KeysOf(bytes).at(0);
    // The cut runs from 1 to size - 1, so neither piece is empty. "\x1bOP" is cut after its first
    // and after its second byte.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      KeyDecoder decoder;
      decoder.Feed(bytes.substr(0, cut), 0ms);
      EXPECT_EQ(decoder.Take(10ms), "") << cut;
      // An empty Take alone would also fit a prefix that was thrown away. Scan's Partial says that
      // the decoder is still waiting for the rest.
      EXPECT_EQ(decoder.Scan(bytes.substr(0, cut), false).answer, KeyDecoder::Answer::Partial);
      // The rest comes at 20 ms, inside the 50 ms wait of the first piece.
      decoder.Feed(bytes.substr(cut), 20ms);
      EXPECT_EQ(decoder.Take(20ms), whole) << cut;
      EXPECT_FALSE(decoder.Holding());
    }
  }
}

// A sequence can be given up before its final byte has arrived. The decoder then holds nothing,
// yet must remember that it is dropping, or the rest of the sequence would turn into typed keys.
TEST(KeyDecoder, OverlongSequenceIsDroppedToItsEndAcrossFeeds) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[" + std::string(40, '1'), 0ms);
  EXPECT_EQ(decoder.Take(0ms), "");
  EXPECT_FALSE(decoder.Holding());
  // These parameters and the A still belong to the dropped sequence. The A ends it, so the x fed
  // next is a key again.
  decoder.Feed("1;2;3A", 1ms);
  decoder.Feed("x", 2ms);
  // The elements of a braced list are evaluated from left to right, so the first Take fills the
  // first place.
  EXPECT_EQ(Show({decoder.Take(2ms), decoder.Take(2ms)}), Show({"x", ""}));
}

// Bytes drawn mostly from what key sequences are made of, so that sequences, near-misses and
// cut-offs all turn up.
std::string RandomBytes(std::mt19937& random, size_t length) {
  // The NUL piece needs an explicit length, since a string_view made from the bare literal would
  // be empty. "[" stands in the list twice and so is drawn more often.
  static constexpr std::string_view kPieces[] = {
      "\x1b", "[",    "O",    "1",    "5",    ";",    "~",  "A",
      "R",    "P",    "[",    "2",    "0",    "M",    "<",  "a",
      "\xC3", "\xA9", "\xE2", "\x94", "\xF0", "\x7f", "\r", std::string_view("\0", 1)};
  std::string bytes;
  while (bytes.size() < length) {
    // About one byte in eight comes from the full range of 0 to 255. Each piece is one byte long
    // too, so the result is exactly `length` bytes.
    if (random() % 8 == 0) {
      bytes += static_cast<char>(random() % 256);
    } else {
      bytes += kPieces[random() % std::size(kPieces)];
    }
  }
  return bytes;
}

// Two things must hold for all input: each key is a single byte or a NUL with one byte after it,
// and the way the bytes are split between feeds changes nothing.
TEST(KeyDecoder, RandomInputGivesWellFormedKeysHowEverItIsSplit) {
  // The fixed seed gives the same 2000 inputs on every run, so a failure can be repeated.
  std::mt19937 random(20261224);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = RandomBytes(random, 1 + random() % 40);
    // Asked for at 50 ms, so that an Esc or a cut-off sequence at the end has run out its wait.
    std::vector<std::string> whole = KeysOf(bytes, 50ms);
    for (const auto& key : whole) {
      bool character = key.size() == 1;
      bool scan = key.size() == 2 && key[0] == '\0';
      EXPECT_TRUE(character || scan) << Show({key}) << " from " << Show({bytes});
    }
    // The same bytes arriving one at a time, with no wait running out, decode the same.
    KeyDecoder decoder;
    std::vector<std::string> single;
    for (char byte : bytes) {
      // The view is given its length, so a NUL byte is passed on as well.
      decoder.Feed(std::string_view(&byte, 1), 0ms);
      for (std::string key = decoder.Take(0ms); !key.empty(); key = decoder.Take(0ms)) {
        single.push_back(key);
      }
    }
    // The clock stood at 0 until here. This last round lets the final wait run out, as the run
    // over the whole string does.
    for (std::string key = decoder.Take(50ms); !key.empty(); key = decoder.Take(50ms)) {
      single.push_back(key);
    }
    EXPECT_EQ(Show(single), Show(whole)) << "from " << Show({bytes});
    EXPECT_FALSE(decoder.Holding());
  }
}

TEST(KeyDecoder, CursorReportOnlyWhileExpected) {
  KeyDecoder decoder;
  decoder.ExpectCursorReport(true);
  // Four items in one read: the key a, a report of row 12 and column 40, the key b, and a second
  // report.
  decoder.Feed("a\x1b[12;40Rb\x1b[1;5R", 0ms);
  EXPECT_EQ(decoder.Take(0ms), "a");
  EXPECT_EQ(decoder.Take(0ms), "b");
  // The second report stands behind the b and has not been read yet, so the first is still the one
  // to take.
  EXPECT_EQ(decoder.TakeCursorReport(), (std::pair{12, 40}));
  // The later CSI 1;5R is read as a report too, and replaces the first.
  EXPECT_EQ(decoder.Take(0ms), "");
  EXPECT_EQ(decoder.TakeCursorReport(), (std::pair{1, 5}));
  // Taking a report removes it, so the next call finds none.
  EXPECT_EQ(decoder.TakeCursorReport(), std::nullopt);

  // With no report expected, the same bytes that were just read as row 1, column 5 are Ctrl-F3
  // again.
  decoder.ExpectCursorReport(false);
  decoder.Feed("\x1b[1;5R", 0ms);
  EXPECT_EQ(decoder.Take(0ms), ScanKey(96));
  EXPECT_EQ(decoder.TakeCursorReport(), std::nullopt);
}

// Scan judges just the first sequence in the bytes it is given. The length says how many bytes
// that sequence takes up: 3 of the 6 for the two cursor keys.
TEST(KeyDecoder, ScanGivesTheThreeWayAnswer) {
  KeyDecoder decoder;
  auto key = decoder.Scan("\x1b[A\x1b[B", false);
  EXPECT_EQ(key.answer, KeyDecoder::Answer::Key);
  EXPECT_EQ(key.length, 3u);
  EXPECT_EQ(decoder.Scan("\x1b[1;", false).answer, KeyDecoder::Answer::Partial);
  auto junk = decoder.Scan("\x1b[99~z", false);
  EXPECT_EQ(junk.answer, KeyDecoder::Answer::Discard);
  // The dropped part is ESC [ 9 9 ~, which leaves the z for the next scan.
  EXPECT_EQ(junk.length, 5u);
}

TEST(KeyDecoder, ClearForgetsHeldBytes) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[1;", 0ms);
  decoder.Clear();
  EXPECT_FALSE(decoder.Holding());
  // Without the Clear these two bytes would complete "\x1b[1;5D", which is Ctrl-Left. After it
  // they are two typed characters.
  decoder.Feed("5D", 1ms);
  EXPECT_EQ(Show({decoder.Take(1ms), decoder.Take(1ms)}), Show({"5", "D"}));
}

}  // namespace
}  // namespace qd
