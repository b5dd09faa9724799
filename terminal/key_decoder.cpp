#include "terminal/key_decoder.h"

#include <array>
#include <cstdint>

#include "core/characters.h"
#include "core/cp437.h"
#include "core/key_text.h"

namespace qd {
namespace {

using Answer = KeyDecoder::Answer;
using Match = KeyDecoder::Match;

constexpr char kEsc = 0x1B;

// Sequences longer than this without a final byte are garbage, not keys.
constexpr size_t kMaxSequence = 32;

// ---- The PC keys that give no character -----------------------------------

// The scan codes of one key, plain and with each modifier (0: the key has no such form).
struct PcKey {
  uint8_t plain, shift, ctrl, alt;
};

constexpr PcKey kF1{59, 84, 94, 104};
constexpr PcKey kF2{60, 85, 95, 105};
constexpr PcKey kF3{61, 86, 96, 106};
constexpr PcKey kF4{62, 87, 97, 107};
constexpr PcKey kF5{63, 88, 98, 108};
constexpr PcKey kF6{64, 89, 99, 109};
constexpr PcKey kF7{65, 90, 100, 110};
constexpr PcKey kF8{66, 91, 101, 111};
constexpr PcKey kF9{67, 92, 102, 112};
constexpr PcKey kF10{68, 93, 103, 113};
constexpr PcKey kF11{133, 135, 137, 139};
constexpr PcKey kF12{134, 136, 138, 140};
constexpr PcKey kUp{72, 0, 141, 152};
constexpr PcKey kDown{80, 0, 145, 160};
constexpr PcKey kLeft{75, 0, 115, 155};
constexpr PcKey kRight{77, 0, 116, 157};
constexpr PcKey kHome{71, 0, 119, 151};
constexpr PcKey kEnd{79, 0, 117, 159};
constexpr PcKey kPgUp{73, 0, 132, 153};
constexpr PcKey kPgDn{81, 0, 118, 161};
constexpr PcKey kIns{82, 0, 146, 162};
constexpr PcKey kDel{83, 0, 147, 163};
// Shift-Tab: the terminal's back-tab already means Shift is held.
constexpr PcKey kBackTab{15, 15, 148, 165};
constexpr uint8_t kAltTab = 165;
constexpr uint8_t kCtrlSpace = 3;

enum class Modifier { None, Shift, Ctrl, Alt };

// The modifier of an xterm modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8), if valid.
std::optional<Modifier> ModifierOf(int parameter) {
  if (parameter < 1 || parameter > 16) return std::nullopt;
  int bits = parameter - 1;
  // A PC key has one modifier column: Ctrl wins over Alt (or Meta), Alt over Shift.
  if (bits & 4) return Modifier::Ctrl;
  if (bits & (2 | 8)) return Modifier::Alt;
  if (bits & 1) return Modifier::Shift;
  return Modifier::None;
}

// The scan code of `key` with `modifier`, falling back to the plain key where the PC has no such
// form.
uint8_t ScanCodeOf(const PcKey& key, Modifier modifier) {
  uint8_t code = 0;
  switch (modifier) {
    case Modifier::None:
      code = key.plain;
      break;
    case Modifier::Shift:
      code = key.shift;
      break;
    case Modifier::Ctrl:
      code = key.ctrl;
      break;
    case Modifier::Alt:
      code = key.alt;
      break;
  }
  return code != 0 ? code : key.plain;
}

// ---- Sequence tables: one row per key, the modifier comes as a parameter ----

// CSI [1;mod] final and SS3 [mod] final (xterm, tmux, screen).
struct FinalKey {
  char final;
  PcKey key;
};
constexpr std::array kFinalKeys = {
    FinalKey{'A', kUp},       // ESC [A, ESC O A, ESC [1;5A
    FinalKey{'B', kDown},     // ESC [B
    FinalKey{'C', kRight},    // ESC [C
    FinalKey{'D', kLeft},     // ESC [D
    FinalKey{'H', kHome},     // ESC [H, ESC O H
    FinalKey{'F', kEnd},      // ESC [F, ESC O F
    FinalKey{'P', kF1},       // ESC O P, ESC [1;2P
    FinalKey{'Q', kF2},       // ESC O Q
    FinalKey{'R', kF3},       // ESC O R, ESC [1;5R (unless a cursor report is expected)
    FinalKey{'S', kF4},       // ESC O S
    FinalKey{'Z', kBackTab},  // ESC [Z
};

// CSI number [;mod] ~ (VT220, xterm, tmux, the Linux console).
struct TildeKey {
  int number;
  PcKey key;
};
constexpr std::array kTildeKeys = {
    TildeKey{1, kHome},  // ESC [1~
    TildeKey{2, kIns},   // ESC [2~
    TildeKey{3, kDel},   // ESC [3~
    TildeKey{4, kEnd},   // ESC [4~
    TildeKey{5, kPgUp},  // ESC [5~
    TildeKey{6, kPgDn},  // ESC [6~
    TildeKey{7, kHome},  // ESC [7~ (rxvt)
    TildeKey{8, kEnd},   // ESC [8~ (rxvt)
    TildeKey{11, kF1},   // ESC [11~
    TildeKey{12, kF2},   // ESC [12~
    TildeKey{13, kF3},   // ESC [13~
    TildeKey{14, kF4},   // ESC [14~
    TildeKey{15, kF5},   // ESC [15~
    TildeKey{17, kF6},   // ESC [17~
    TildeKey{18, kF7},   // ESC [18~
    TildeKey{19, kF8},   // ESC [19~
    TildeKey{20, kF9},   // ESC [20~
    TildeKey{21, kF10},  // ESC [21~
    TildeKey{23, kF11},  // ESC [23~
    TildeKey{24, kF12},  // ESC [24~
};

// CSI [ letter (the Linux console's F1-F5).
constexpr std::array kLinuxKeys = {
    FinalKey{'A', kF1},  // ESC [[A
    FinalKey{'B', kF2},  // ESC [[B
    FinalKey{'C', kF3},  // ESC [[C
    FinalKey{'D', kF4},  // ESC [[D
    FinalKey{'E', kF5},  // ESC [[E
};

// SS3 final in application keypad mode: the character of the keypad key.
struct KeypadKey {
  char final;
  char character;
};
constexpr std::array kKeypadKeys = {
    KeypadKey{'M', '\r'},  // keypad Enter: ESC O M
    KeypadKey{'X', '='},   // keypad =: ESC O X
    KeypadKey{'j', '*'},   // keypad *: ESC O j
    KeypadKey{'k', '+'},   // keypad +: ESC O k
    KeypadKey{'l', ','},   // keypad ,: ESC O l
    KeypadKey{'m', '-'},   // keypad -: ESC O m
    KeypadKey{'n', '.'},   // keypad .: ESC O n
    KeypadKey{'o', '/'},   // keypad /: ESC O o
    KeypadKey{'p', '0'},   // keypad 0: ESC O p
    KeypadKey{'q', '1'},   // keypad 1: ESC O q
    KeypadKey{'r', '2'},   // keypad 2: ESC O r
    KeypadKey{'s', '3'},   // keypad 3: ESC O s
    KeypadKey{'t', '4'},   // keypad 4: ESC O t
    KeypadKey{'u', '5'},   // keypad 5: ESC O u
    KeypadKey{'v', '6'},   // keypad 6: ESC O v
    KeypadKey{'w', '7'},   // keypad 7: ESC O w
    KeypadKey{'x', '8'},   // keypad 8: ESC O x
    KeypadKey{'y', '9'},   // keypad 9: ESC O y
};

// Alt with a letter or digit gives the key's scan code; the keys of one keyboard row are numbered
// in turn.
struct KeyRow {
  std::string_view keys;
  uint8_t firstScan;
};
constexpr std::array kAltRows = {
    KeyRow{"QWERTYUIOP", 16}, KeyRow{"ASDFGHJKL", 30}, KeyRow{"ZXCVBNM", 44},
    KeyRow{"123456789", 120}, KeyRow{"0", 129},
};

// The scan code of Alt with `c`, if the PC gives one.
std::optional<uint8_t> AltScanOf(char c) {
  c = UpperCase(c);
  if (c == '\t') return kAltTab;
  for (const auto& row : kAltRows) {
    size_t at = row.keys.find(c);
    if (at != std::string_view::npos) return static_cast<uint8_t>(row.firstScan + at);
  }
  return std::nullopt;
}

// ---- Match helpers ---------------------------------------------------------

// A complete key of `length` bytes.
Match KeyOf(std::string text, size_t length) {
  return Match{Answer::Key, length, std::move(text), 0, 0};
}

// `length` bytes that give nothing.
Match DiscardOf(size_t length) {
  return Match{Answer::Discard, length, {}, 0, 0};
}

// An unfinished key: wait for more, or drop what there is once the wait is over.
Match PartialOf(std::string_view bytes, bool waitedOut) {
  if (waitedOut) return DiscardOf(bytes.size());
  return Match{Answer::Partial, 0, {}, 0, 0};
}

// True for the parameter and intermediate bytes of a sequence (before its final byte).
bool InsideSequence(char c) {
  return c >= 0x20 && c <= 0x3F;
}

// True for the final byte of a sequence.
bool FinalByte(char c) {
  return c >= 0x40 && c <= 0x7E;
}

// The parameters of a sequence: numbers separated by ';' (empty ones count as absent).
struct Parameters {
  std::array<int, 4> values{};
  size_t count = 0;
  bool valid = true;
};

// Parses the parameter bytes of a CSI or SS3 sequence.
Parameters ParseParameters(std::string_view text) {
  Parameters result;
  if (text.empty()) return result;
  result.count = 1;
  for (char c : text) {
    if (c == ';') {
      if (result.count == result.values.size()) return {.valid = false};
      ++result.count;
    } else if (c >= '0' && c <= '9') {
      int& value = result.values[result.count - 1];
      value = value * 10 + (c - '0');
      if (value > 99999) return {.valid = false};
    } else {
      // Private markers (< = > ?) and ':' sub-parameters belong to reports, not keys.
      return {.valid = false};
    }
  }
  return result;
}

// The key of a final-letter sequence with parameters [1;mod] or [mod], if any.
Match FinalKeyOf(char final, const Parameters& p, size_t length, bool ss3) {
  int modifier = 1;
  if (p.count == 2 && p.values[0] <= 1) {
    modifier = p.values[1];
  } else if (p.count == 1 && (ss3 || p.values[0] <= 1)) {
    // SS3 puts the modifier alone (ESC O 5 A); CSI 1 A is the same as CSI A.
    modifier = ss3 ? p.values[0] : 1;
  } else if (p.count != 0) {
    return DiscardOf(length);
  }
  auto mod = ModifierOf(modifier == 0 ? 1 : modifier);
  if (!mod) return DiscardOf(length);
  for (const auto& row : kFinalKeys) {
    if (row.final == final) return KeyOf(ScanKey(ScanCodeOf(row.key, *mod)), length);
  }
  if (ss3 && p.count == 0) {
    for (const auto& row : kKeypadKeys) {
      if (row.final == final) return KeyOf(std::string(1, row.character), length);
    }
  }
  return DiscardOf(length);
}

// The key of CSI number [;mod] ~, if any.
Match TildeKeyOf(const Parameters& p, size_t length) {
  if (p.count < 1 || p.count > 2) return DiscardOf(length);
  auto mod = ModifierOf(p.count == 2 && p.values[1] != 0 ? p.values[1] : 1);
  if (!mod) return DiscardOf(length);
  // Paste markers (200, 201) fall through here with every other unknown number.
  for (const auto& row : kTildeKeys) {
    if (row.number == p.values[0]) return KeyOf(ScanKey(ScanCodeOf(row.key, *mod)), length);
  }
  return DiscardOf(length);
}

// Decodes a character key: one byte below 128.
Match AsciiKey(uint8_t byte) {
  if (byte == 0) return KeyOf(ScanKey(kCtrlSpace), 1);
  // Terminals send DEL (127) or BS (8) for Backspace; the PC key gives 8.
  if (byte == 127) return KeyOf("\x08", 1);
  return KeyOf(std::string(1, static_cast<char>(byte)), 1);
}

// Decodes one UTF-8 character (the lead byte is 128 or above) into its code page 437 code.
Match Utf8Key(std::string_view bytes, bool waitedOut) {
  const Utf8Character character = DecodeUtf8(bytes);
  if (character.kind == Utf8Character::Kind::kPartial) return PartialOf(bytes, waitedOut);
  // A broken character is dropped; a byte that broke it is decoded afresh.
  if (character.kind == Utf8Character::Kind::kBroken) return DiscardOf(character.length);
  const auto code = Cp437FromCodePoint(character.cp);
  if (!code || *code < 128) return KeyOf(kUnmappableKey, character.length);
  return KeyOf(std::string(1, static_cast<char>(*code)), character.length);
}

}  // namespace

// ---- The decoder -------------------------------------------------------------

void KeyDecoder::Feed(std::string_view bytes, Elapsed now) {
  if (bytes.empty()) return;
  // A quiet time ends the dropping of an overlong sequence: these are new keys.
  if (skipping_ && now - lastByte_ >= kEscapeWait) skipping_ = false;
  held_.append(bytes);
  lastByte_ = now;
}

std::string KeyDecoder::Take(Elapsed now) {
  while (!held_.empty()) {
    if (skipping_) {
      // The rest of an overlong sequence, up to and with its final byte.
      size_t inside = 0;
      while (inside < held_.size() && InsideSequence(held_[inside])) ++inside;
      if (inside < held_.size()) {
        skipping_ = false;
        if (FinalByte(held_[inside])) ++inside;
      }
      held_.erase(0, inside);
      continue;
    }
    Match match = Scan(held_, false);
    if (match.answer == Answer::Partial && held_.size() > kMaxSequence) {
      held_.clear();
      skipping_ = true;
      return "";
    }
    if (match.answer == Answer::Partial) {
      if (now - lastByte_ < kEscapeWait) return "";
      match = Scan(held_, true);
    }
    held_.erase(0, match.length);
    if (match.answer == Answer::Key) return match.text;
    if (match.answer == Answer::CursorReport) report_ = std::pair{match.row, match.column};
  }
  return "";
}

std::optional<std::pair<int, int>> KeyDecoder::TakeCursorReport() {
  auto report = report_;
  report_.reset();
  return report;
}

std::optional<KeyDecoder::Elapsed> KeyDecoder::Deadline() const {
  if (held_.empty()) return std::nullopt;
  return lastByte_ + Elapsed{kEscapeWait};
}

void KeyDecoder::Clear() {
  held_.clear();
  skipping_ = false;
  report_.reset();
}

KeyDecoder::Match KeyDecoder::Scan(std::string_view bytes, bool waitedOut) const {
  if (bytes.empty()) return Match{};
  auto first = static_cast<uint8_t>(bytes[0]);
  if (first >= 0x80) return Utf8Key(bytes, waitedOut);
  if (first != kEsc) return AsciiKey(first);

  if (bytes.size() == 1) return waitedOut ? KeyOf("\x1b", 1) : PartialOf(bytes, false);
  char second = bytes[1];
  // Esc pressed twice: the first one stands alone.
  if (second == kEsc) return KeyOf("\x1b", 1);

  if (second != '[' && second != 'O') {
    // Esc before a key is that key with Alt (the terminal's meta prefix).
    Match inner = Scan(bytes.substr(1), waitedOut);
    if (inner.answer == Answer::Partial) return inner;
    std::optional<uint8_t> scan;
    if (inner.answer == Answer::Key && inner.text.size() == 1) scan = AltScanOf(inner.text[0]);
    if (!scan) return DiscardOf(1 + inner.length);
    return KeyOf(ScanKey(*scan), 1 + inner.length);
  }

  bool ss3 = second == 'O';
  if (bytes.size() == 2) {
    // ESC O that stays alone is Alt-O typed, not the start of a sequence.
    if (ss3 && waitedOut) return KeyOf(ScanKey(*AltScanOf('O')), 2);
    return PartialOf(bytes, waitedOut);
  }
  if (!ss3 && bytes[2] == '[') {
    if (bytes.size() == 3) return PartialOf(bytes, waitedOut);
    for (const auto& row : kLinuxKeys) {
      if (row.final == bytes[3]) return KeyOf(ScanKey(row.key.plain), 4);
    }
    return DiscardOf(FinalByte(bytes[3]) ? 4 : 3);
  }
  if (!ss3 && bytes[2] == 'M') {
    // An X10 mouse report: three raw bytes follow.
    return bytes.size() < 6 ? PartialOf(bytes, waitedOut) : DiscardOf(6);
  }

  // Parameter bytes, intermediate bytes, then the final byte.
  size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  size_t parametersEnd = i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i > kMaxSequence) {
    // Overlong: dropped up to the end of its run of parameter and intermediate
    // bytes and its final byte, as Take drops one whose start it has already
    // let go, so that the cut does not depend on how the bytes arrived.
    size_t run = i;
    while (run < bytes.size() && InsideSequence(bytes[run])) ++run;
    if (run == bytes.size()) return PartialOf(bytes, waitedOut);
    return DiscardOf(FinalByte(bytes[run]) ? run + 1 : run);
  }
  if (i == bytes.size()) return PartialOf(bytes, waitedOut);
  auto final = static_cast<uint8_t>(bytes[i]);
  if (!FinalByte(bytes[i])) {
    // SS3 with a stray byte after it was Alt-O; a broken CSI is dropped up to the stray byte.
    if (ss3 && i == 2) return KeyOf(ScanKey(*AltScanOf('O')), 2);
    return DiscardOf(i);
  }
  size_t length = i + 1;
  if (parametersEnd != i) return DiscardOf(length);
  Parameters p = ParseParameters(bytes.substr(2, parametersEnd - 2));
  if (!p.valid) return DiscardOf(length);

  if (!ss3 && final == 'R' && expectReport_ && p.count == 2) {
    if (p.values[0] < 1 || p.values[1] < 1) return DiscardOf(length);
    return Match{Answer::CursorReport, length, {}, p.values[0], p.values[1]};
  }
  if (!ss3 && final == '~') return TildeKeyOf(p, length);
  return FinalKeyOf(static_cast<char>(final), p, length, ss3);
}

}  // namespace qd
