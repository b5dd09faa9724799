// The line format of the dates file: the item rules over a file read in
// blocks or over its bytes in memory, and the quoted form for texts the
// plain lines cannot hold.
#include "store/item_format.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/faults.h"
#include "core/limits.h"

namespace qd {

namespace {

constexpr int kNoByte = -1;  // the end of the file (or a Ctrl-Z) where a byte was wanted

constexpr char kTab = 9;
constexpr char kLf = 10;
constexpr char kCr = 13;
constexpr char kCtrlZ = 26;
constexpr char kSpace = 32;
constexpr char kQuote = 34;
constexpr char kComma = 44;

// Inside a quoted item a double quote followed by one of these stands for a byte.
constexpr char kEscapedQuote = kQuote;
constexpr char kEscapedNul = '@';
constexpr char kEscapedCtrlZ = 'Z';

// Appends `bytes` to `item`, faulting past the text limit.
void AppendToItem(std::string& item, std::string_view bytes) {
  if (bytes.size() > kMaxTextLength - item.size()) RaiseFault(kOutOfStringSpace, "ReadItem");
  item.append(bytes);
}

// Appends `count` copies of byte `c` to `item`, faulting past the text limit.
void AppendToItem(std::string& item, char c, size_t count = 1) {
  if (count > kMaxTextLength - item.size()) RaiseFault(kOutOfStringSpace, "ReadItem");
  item.append(count, c);
}

// Eight copies of a byte, to look at eight bytes of a block at once.
constexpr std::uint64_t EveryByte(char c) {
  return std::uint64_t{0x0101010101010101} * static_cast<unsigned char>(c);
}

// The top bit of every zero byte of `word` is set (and perhaps of bytes after
// the first zero one, so only the lowest set bit marks a byte for certain).
constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
  return (word - EveryByte(1)) & ~word & EveryByte(char(0x80));
}

// True for the bytes at which a run of an unquoted item stops: its separators and the lone LF.
constexpr bool IsRunStop(char c) {
  return c == kComma || c == kCr || c == kLf;
}

// The first comma, CR or LF in [begin, end), or `end`: sixteen bytes at a
// time where the processor compares them so (SSE2), then eight at a time
// over the text between them.
const char* FindRunStop(const char* begin, const char* end) {
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i commas = _mm_set1_epi8(kComma);
  const __m128i crs = _mm_set1_epi8(kCr);
  const __m128i lfs = _mm_set1_epi8(kLf);
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, commas), _mm_cmpeq_epi8(bytes, crs)),
                     _mm_cmpeq_epi8(bytes, lfs));
    // Bit i of the mask is byte i of the sixteen, in memory order.
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return p + std::countr_zero(mask);
  }
#endif
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t stops = ZeroBytes(word ^ EveryByte(kComma)) |
                                ZeroBytes(word ^ EveryByte(kCr)) | ZeroBytes(word ^ EveryByte(kLf));
    if (stops == 0) continue;
    // In memory order the lowest byte of the word comes first.
    if constexpr (std::endian::native == std::endian::little)
      return p + std::countr_zero(stops) / 8;
    break;
  }
  while (p != end && !IsRunStop(*p)) ++p;
  return p;
}

// Builds an unquoted item from its runs of bytes: leading blanks removed,
// trailing spaces removed, or the quote form when a quote follows leading tabs.
class UnquotedItem {
 public:
  // Takes the next bytes of the item.
  void Take(std::string_view run) {
    while (!run.empty()) {
      switch (phase_) {
        case Phase::kLeading:
          TakeLeading(run);
          break;
        case Phase::kText:
          TakeText(run);
          return;
        case Phase::kQuoteForm:
          TakeQuoteForm(run);
          return;
        case Phase::kRest:
          return;
      }
    }
  }

  // The item once all its bytes have been taken; held-back spaces were trailing.
  std::string Finish() { return std::move(item_); }

 private:
  enum class Phase { kLeading, kText, kQuoteForm, kRest };

  // Drops leading spaces and tabs; the first other byte starts the text or the quote form.
  void TakeLeading(std::string_view& run) {
    size_t i = 0;
    for (; i < run.size() && (run[i] == kSpace || run[i] == kTab); ++i) {
      if (run[i] == kSpace) onlyTabs_ = false;
    }
    run.remove_prefix(i);
    if (run.empty()) return;
    if (run.front() == kQuote && onlyTabs_) {
      phase_ = Phase::kQuoteForm;
      run.remove_prefix(1);
    } else {
      phase_ = Phase::kText;
    }
  }

  // Adds text, holding spaces back until a later byte shows they are not trailing.
  void TakeText(std::string_view run) {
    const size_t last = run.find_last_not_of(kSpace);
    if (last == std::string_view::npos) {
      spaces_ += run.size();
      return;
    }
    if (spaces_ > 0) AppendToItem(item_, kSpace, spaces_);
    AppendToItem(item_, run.substr(0, last + 1));
    spaces_ = run.size() - last - 1;
  }

  // Adds the text up to the closing quote; the rest of the item is dropped.
  void TakeQuoteForm(std::string_view run) {
    const size_t quote = run.find(kQuote);
    AppendToItem(item_, run.substr(0, quote));
    if (quote != std::string_view::npos) phase_ = Phase::kRest;
  }

  Phase phase_ = Phase::kLeading;
  bool onlyTabs_ = true;
  size_t spaces_ = 0;
  std::string item_;
};

}  // namespace

ItemReader::ItemReader(int fd, size_t blockSize)
    : fd_(fd), blockSize_(std::max<size_t>(blockSize, 1)) {
  block_ = std::make_unique_for_overwrite<char[]>(blockSize_);
}

ItemReader::ItemReader(std::string_view bytes) : bytes_(bytes) {}

int ItemReader::Peek() {
  if (pos_ == len_ && !Fill()) return kNoByte;
  return static_cast<unsigned char>(data_[pos_]);
}

int ItemReader::SkipSpaces() {
  int c = Peek();
  while (c == kSpace) {
    ++pos_;
    c = Peek();
  }
  return c;
}

bool ItemReader::Fill() {
  pos_ = 0;
  len_ = 0;
  if (fd_ >= 0) return FillFromFile();
  // Bytes in memory are one block, read where they stand.
  if (ended_) return false;
  ended_ = true;
  std::string_view rest = bytes_;
  bytes_ = {};
  // The end-of-file mark is never passed.
  rest = rest.substr(0, rest.find(kCtrlZ));
  // Bytes 0 vanish: the rest closes up over them, in a copy of its own.
  if (rest.find('\0') != std::string_view::npos) {
    withoutZeros_.assign(rest);
    withoutZeros_.erase(std::remove(withoutZeros_.begin(), withoutZeros_.end(), '\0'),
                        withoutZeros_.end());
    rest = withoutZeros_;
  }
  data_ = rest.data();
  len_ = rest.size();
  return len_ > 0;
}

bool ItemReader::FillFromFile() {
  while (len_ == 0) {
    if (ended_) return false;
    const ssize_t got = read(fd_, block_.get(), blockSize_);
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseFault(FaultForErrno(errno), "ReadItem");
    }
    if (got == 0) {
      ended_ = true;
      return false;
    }
    char* const begin = block_.get();
    char* end = begin + got;
    // The end-of-file mark is never passed, so reading stops for good at it.
    if (auto* mark = static_cast<char*>(std::memchr(begin, kCtrlZ, end - begin))) {
      end = mark;
      ended_ = true;
    }
    // Bytes 0 vanish: the rest of the block closes up over them.
    if (auto* zero = static_cast<char*>(std::memchr(begin, 0, end - begin))) {
      end = std::remove(zero, end, '\0');
    }
    len_ = static_cast<size_t>(end - begin);
  }
  data_ = block_.get();
  return true;
}

std::string ItemReader::ReadQuotedItem() {
  std::string item;
  for (;;) {
    if (pos_ == len_ && !Fill()) return item;  // no closing quote: the item runs to the end
    const char* const begin = data_ + pos_;
    const size_t left = len_ - pos_;
    const auto* quote = static_cast<const char*>(std::memchr(begin, kQuote, left));
    const size_t run = quote != nullptr ? static_cast<size_t>(quote - begin) : left;
    AppendToItem(item, std::string_view(begin, run));
    pos_ += run;
    if (quote == nullptr) continue;
    ++pos_;
    const int after = Peek();
    char escaped;
    if (after == kEscapedQuote) {
      escaped = kQuote;
    } else if (after == kEscapedNul) {
      escaped = 0;
    } else if (after == kEscapedCtrlZ) {
      escaped = kCtrlZ;
    } else {
      break;
    }
    ++pos_;
    AppendToItem(item, escaped);
  }
  // After the closing quote: blanks, then one separator; any other byte starts the next item.
  const int c = SkipSpaces();
  if (c == kComma) {
    ++pos_;
  } else if (c == kCr) {
    ++pos_;
    if (Peek() == kLf) ++pos_;
  }
  return item;
}

std::string ItemReader::ReadUnquotedItem() {
  UnquotedItem item;
  for (;;) {
    if (pos_ == len_ && !Fill()) break;
    const char* const begin = data_ + pos_;
    const char* const end = data_ + len_;
    const char* const stop = FindRunStop(begin, end);
    // Taken before the next Peek, which may read the next block over these bytes.
    item.Take(std::string_view(begin, static_cast<size_t>(stop - begin)));
    pos_ += static_cast<size_t>(stop - begin);
    if (stop == end) continue;
    ++pos_;
    if (*stop == kComma) break;
    if (*stop == kCr) {
      if (Peek() == kLf) ++pos_;
      break;
    }
    // A lone LF does not end the item; a CR right after it goes with it.
    if (Peek() == kCr) ++pos_;
  }
  return item.Finish();
}

bool ItemReader::StandsWhole(const char* begin, const char* stop) const {
  const auto size = static_cast<size_t>(stop - begin);
  return stop != data_ + len_ && *stop != kLf && *begin != kTab &&
         (size == 0 || stop[-1] != kSpace) && size <= kMaxTextLength;
}

void ItemReader::PassSeparator(const char* stop) {
  const bool lineEnd = *stop == kCr;
  pos_ = static_cast<size_t>(stop - data_) + 1;
  if (lineEnd && Peek() == kLf) ++pos_;
}

bool ItemReader::NextItem(std::string_view& plain, std::string& built) {
  const int c = SkipSpaces();
  if (c == kNoByte) RaiseFault(kInputPastEndOfFile, "ReadItem");
  if (c == kQuote) {
    ++pos_;
    built = ReadQuotedItem();
    return false;
  }
  const char* const begin = data_ + pos_;
  const char* const stop = FindRunStop(begin, data_ + len_);
  if (!StandsWhole(begin, stop)) {
    built = ReadUnquotedItem();
    return false;
  }
  const std::string_view item(begin, static_cast<size_t>(stop - begin));
  // A block of an open file is read over by the next Peek: its item is copied first.
  const bool inPlace = fd_ < 0;
  if (inPlace) {
    plain = item;
  } else {
    built.assign(item);
  }
  PassSeparator(stop);
  return inPlace;
}

std::string ItemReader::ReadItem() {
  std::string_view plain;
  std::string built;
  if (NextItem(plain, built)) return std::string(plain);
  return built;
}

std::string_view ItemReader::ReadItemInPlace() {
  // Bytes in memory with an item next that stands whole in them, the common case, at once.
  if (fd_ < 0 && pos_ < len_ && data_[pos_] != kSpace && data_[pos_] != kQuote) {
    const char* const begin = data_ + pos_;
    const char* const stop = FindRunStop(begin, data_ + len_);
    if (StandsWhole(begin, stop)) {
      const std::string_view item(begin, static_cast<size_t>(stop - begin));
      PassSeparator(stop);
      return item;
    }
  }
  std::string_view plain;
  std::string built;
  if (NextItem(plain, built)) return plain;
  return built_.emplace_back(std::move(built));
}

namespace {

// True for the bytes that a plain line cannot hold anywhere.
constexpr std::array<bool, 256> kNotInPlainLines = [] {
  std::array<bool, 256> bytes{};
  for (const char c : {kComma, char(0), kCtrlZ, kLf, kCr})
    bytes[static_cast<unsigned char>(c)] = true;
  return bytes;
}();

// True when the item rules read `text`, written as it is, back unchanged.
bool StandsAsItIs(std::string_view text) {
  if (text.empty()) return true;
  if (text.front() == kQuote || text.front() == kSpace || text.front() == kTab) return false;
  if (text.back() == kSpace) return false;
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return kNotInPlainLines[static_cast<unsigned char>(c)]; });
}

}  // namespace

std::string EncodeLine(std::string_view text) {
  if (StandsAsItIs(text)) return std::string(text);
  std::string line(1, kQuote);
  for (const char c : text) {
    if (c == kQuote) {
      line += "\"\"";
    } else if (c == 0) {
      line += "\"@";
    } else if (c == kCtrlZ) {
      line += "\"Z";
    } else {
      line += c;
    }
  }
  line += kQuote;
  return line;
}

}  // namespace qd
