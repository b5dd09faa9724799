// The line format of the dates file: the item rules over a file read in
// blocks, and the quoted form for texts the plain lines cannot hold.
#include "common/item_rules.h"

#include <unistd.h>

#include <cerrno>

#include "common/faults.h"

namespace qd {

namespace {

constexpr size_t kMaxItem = 32767;
constexpr size_t kBlockSize = 64 * 1024;
constexpr int kNoByte = -1;  // the end of the file (or a Ctrl-Z) where a byte was wanted

constexpr int kTab = 9;
constexpr int kLf = 10;
constexpr int kCr = 13;
constexpr int kCtrlZ = 26;
constexpr int kSpace = 32;
constexpr int kQuote = 34;
constexpr int kComma = 44;

// Inside a quoted item a double quote followed by one of these stands for a byte.
constexpr int kEscapedQuote = kQuote;
constexpr int kEscapedNul = '@';
constexpr int kEscapedCtrlZ = 'Z';

// Appends `count` copies of byte `c` to `item`, faulting past the text limit.
void AppendToItem(std::string& item, int c, size_t count = 1) {
  if (count > kMaxItem - item.size()) RaiseFault(kOutOfStringSpace, "ReadItem");
  item.append(count, static_cast<char>(c));
}

}  // namespace

ItemReader::ItemReader(int fd) : fd_(fd), block_(kBlockSize) {}

int ItemReader::Peek() {
  for (;;) {
    if (ended_) return kNoByte;
    if (pos_ == len_ && !Fill()) {
      ended_ = true;
      return kNoByte;
    }
    const auto c = static_cast<unsigned char>(block_[pos_]);
    if (c == 0) {
      ++pos_;
      continue;
    }
    // The end-of-file mark is never passed, so reading stops for good here.
    if (c == kCtrlZ) {
      ended_ = true;
      return kNoByte;
    }
    return c;
  }
}

void ItemReader::Advance() {
  ++pos_;
}

int ItemReader::Next() {
  const int c = Peek();
  if (c != kNoByte) Advance();
  return c;
}

bool ItemReader::Fill() {
  for (;;) {
    const ssize_t got = read(fd_, block_.data(), block_.size());
    if (got > 0) {
      pos_ = 0;
      len_ = static_cast<size_t>(got);
      return true;
    }
    if (got == 0) return false;
    if (errno != EINTR) RaiseFault(FaultForErrno(errno), "ReadItem");
  }
}

// Reads the rest of a quoted item whose opening quote has been consumed.
std::string ItemReader::ReadQuotedItem() {
  std::string item;
  for (;;) {
    int c = Next();
    if (c == kNoByte) return item;  // no closing quote: the item runs to the end
    if (c == kQuote) {
      const int after = Peek();
      if (after == kEscapedQuote) {
        c = kQuote;
      } else if (after == kEscapedNul) {
        c = 0;
      } else if (after == kEscapedCtrlZ) {
        c = kCtrlZ;
      } else {
        break;
      }
      Advance();
    }
    AppendToItem(item, c);
  }
  // After the closing quote: blanks, then one separator; any other byte starts the next item.
  int c = Peek();
  while (c == kSpace) {
    Advance();
    c = Peek();
  }
  if (c == kComma) {
    Advance();
  } else if (c == kCr) {
    Advance();
    if (Peek() == kLf) Advance();
  }
  return item;
}

// The next byte of an unquoted item, or kNoByte once the item has ended (its separator consumed).
int ItemReader::NextUnquotedByte() {
  for (;;) {
    const int c = Next();
    if (c == kNoByte || c == kComma) return kNoByte;
    if (c == kCr) {
      if (Peek() == kLf) Advance();
      return kNoByte;
    }
    if (c != kLf) return c;
    // A lone LF does not end the item; a CR right after it goes with it.
    if (Peek() == kCr) Advance();
  }
}

// Reads an unquoted item, trimmed, or in its quote form when it starts with a quote after tabs.
std::string ItemReader::ReadUnquotedItem() {
  int c = NextUnquotedByte();
  bool onlyTabs = true;
  while (c == kSpace || c == kTab) {
    if (c == kSpace) onlyTabs = false;
    c = NextUnquotedByte();
  }
  std::string item;
  if (c == kQuote && onlyTabs) {
    // The text between this quote and the next one; the rest of the item is dropped.
    for (c = NextUnquotedByte(); c != kNoByte && c != kQuote; c = NextUnquotedByte()) {
      AppendToItem(item, c);
    }
    while (c != kNoByte) c = NextUnquotedByte();
    return item;
  }
  // Spaces are held back until a later byte shows they are not trailing.
  size_t spaces = 0;
  for (; c != kNoByte; c = NextUnquotedByte()) {
    if (c == kSpace) {
      ++spaces;
      continue;
    }
    if (spaces > 0) AppendToItem(item, kSpace, spaces);
    spaces = 0;
    AppendToItem(item, c);
  }
  return item;
}

// Reads one item by the item rules.
std::string ItemReader::ReadItem() {
  int c = Peek();
  while (c == kSpace) {
    Advance();
    c = Peek();
  }
  if (c == kNoByte) RaiseFault(kInputPastEndOfFile, "ReadItem");
  if (c == kQuote) {
    Advance();
    return ReadQuotedItem();
  }
  return ReadUnquotedItem();
}

std::string EncodeLine(std::string_view text) {
  bool plain = text.empty() || (text.front() != kQuote && text.front() != kSpace &&
                                text.front() != kTab && text.back() != kSpace);
  for (const char ch : text) {
    const int c = static_cast<unsigned char>(ch);
    if (c == kComma || c == 0 || c == kCtrlZ || c == kLf || c == kCr) plain = false;
  }
  if (plain) return std::string(text);
  std::string line(1, '"');
  for (const char ch : text) {
    const int c = static_cast<unsigned char>(ch);
    if (c == kQuote) {
      line += "\"\"";
    } else if (c == 0) {
      line += "\"@";
    } else if (c == kCtrlZ) {
      line += "\"Z";
    } else {
      line += ch;
    }
  }
  line += '"';
  return line;
}

}  // namespace qd
