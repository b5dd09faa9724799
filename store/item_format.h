// The line format of the dates file: the item rules by which its lines are
// read back, and the quoted form for texts that plain lines cannot hold.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qd {

// Reads the items of an open file one at a time, fetching its bytes in blocks.
// Bytes 0 are left out wherever they stand; a Ctrl-Z is the end of the file.
class ItemReader {
 public:
  static constexpr size_t kBlockSize = size_t{16} * 1024;

  // Reads from `fd`, which stays owned by the caller, `blockSize` bytes at a time.
  explicit ItemReader(int fd, size_t blockSize = kBlockSize);
  // Reads the file's bytes from `bytes`, which the caller keeps as they are
  // while the reader lives, `blockSize` bytes at a time.
  explicit ItemReader(std::string_view bytes, size_t blockSize = kBlockSize);

  // The next item; raises a fault at the end of the file, for an item over
  // the text limit and for a failed read.
  std::string ReadItem();

 private:
  // The byte at the read position, or -1 at the end of the file.
  int Peek();
  // Passes over spaces; the byte after them, as Peek gives it.
  int SkipSpaces();
  // Reads the next block, its bytes 0 taken out and cut at a Ctrl-Z; false at the end of the file.
  bool Fill();

  // Reads the rest of a quoted item whose opening quote has been consumed.
  std::string ReadQuotedItem();
  // Reads an unquoted item, trimmed, or in its quote form after leading tabs.
  std::string ReadUnquotedItem();

  // Up to `size` bytes of the file into `into`: the number read, 0 at its end, -1 on failure.
  long ReadBytes(char* into, size_t size);

  int fd_ = -1;
  std::string_view bytes_;  // the rest of the bytes when they are in memory (fd_ < 0)
  std::unique_ptr<char[]> block_;
  size_t blockSize_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;  // the end of the file or a Ctrl-Z has been read
};

// How a text is written as a line: exactly as held when the item rules read
// it back unchanged, otherwise as a quoted item that reads back byte for byte.
std::string EncodeLine(std::string_view text);

}  // namespace qd
