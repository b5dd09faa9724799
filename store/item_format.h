// The line format of the dates file: the item rules by which its lines are
// read back, and the quoted form for texts that plain lines cannot hold.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace qd {

// Reads the items of a file one at a time, from an open file fetched in
// blocks or from its bytes in memory, read where they stand. Bytes 0 are
// left out wherever they stand; a Ctrl-Z is the end of the file.
class ItemReader {
 public:
  static constexpr size_t kBlockSize = size_t{16} * 1024;

  // Reads from `fd`, which stays owned by the caller, `blockSize` bytes at a time.
  explicit ItemReader(int fd, size_t blockSize = kBlockSize);
  // Reads the file's bytes from `bytes`, which the caller keeps as they are
  // while the reader lives; they are read in place (a copy is made only of
  // bytes that hold a byte 0, without it).
  explicit ItemReader(std::string_view bytes);
  // The items given in place may point into the reader: it stays where it is.
  ItemReader(const ItemReader&) = delete;
  ItemReader& operator=(const ItemReader&) = delete;
  ~ItemReader() = default;

  // The next item; raises a fault at the end of the file, for an item over
  // the text limit and for a failed read.
  std::string ReadItem();
  // The next item as ReadItem reads it, without a copy where it can be: a
  // view of the bytes in memory where the item stands whole in them as read
  // back, else of a copy that the reader keeps. Valid while the reader lives.
  std::string_view ReadItemInPlace();

 private:
  // The byte at the read position, or -1 at the end of the file.
  int Peek();
  // Passes over spaces; the byte after them, as Peek gives it.
  int SkipSpaces();
  // Makes the next block current, its bytes 0 taken out and cut at a Ctrl-Z;
  // false at the end of the file.
  bool Fill();
  // Reads the next block of the open file into block_.
  bool FillFromFile();

  // Reads the next item: true with `plain` its view in the bytes in memory
  // where it stands whole in them as read back, else false with the item in `built`.
  bool NextItem(std::string_view& plain, std::string& built);
  // True when the unquoted item from `begin` (a byte other than a space) to
  // the first comma, CR or LF, `stop`, stands whole in the block as it is
  // read back: a comma or CR after it in the block, no tab before it, no
  // space at its end, not over the text limit.
  bool StandsWhole(const char* begin, const char* stop) const;
  // Moves the read position past the separator at `stop`: a comma, or a CR
  // with the LF after it.
  void PassSeparator(const char* stop);
  // Reads the rest of a quoted item whose opening quote has been consumed.
  std::string ReadQuotedItem();
  // Reads an unquoted item, trimmed, or in its quote form after leading tabs.
  std::string ReadUnquotedItem();

  int fd_ = -1;
  std::string_view bytes_;    // the bytes not yet made a block when they are in memory (fd_ < 0)
  std::string withoutZeros_;  // bytes in memory without their bytes 0, when they held some
  std::deque<std::string> built_;  // the items ReadItemInPlace could not give in place
  std::unique_ptr<char[]> block_;
  size_t blockSize_ = 0;
  const char* data_ = nullptr;  // the current block: in block_, or the bytes in memory
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;  // the end of the file or a Ctrl-Z has been read
};

// How a text is written as a line: exactly as held when the item rules read
// it back unchanged, otherwise as a quoted item that reads back byte for byte.
std::string EncodeLine(std::string_view text);

}  // namespace qd
