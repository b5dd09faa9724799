// The line format of the dates file: the item rules by which its lines are
// read back, and the quoted form for texts that plain lines cannot hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qd {

// Reads the items of an open file one at a time, fetching its bytes in blocks.
// Bytes 0 are left out wherever they stand; a Ctrl-Z is the end of the file.
class ItemReader {
 public:
  // Reads from `fd`, which stays owned by the caller.
  explicit ItemReader(int fd);

  // The next item; raises a fault at the end of the file, for an item over
  // the text limit and for a failed read.
  std::string ReadItem();

 private:
  // The byte at the read position, or -1 at the end of the file.
  int Peek();
  // Consumes the byte that Peek gave.
  void Advance();
  // Consumes and returns the byte at the read position, or -1 at the end.
  int Next();
  // Reads the next block; false at the end of the file.
  bool Fill();

  // Reads the rest of a quoted item whose opening quote has been consumed.
  std::string ReadQuotedItem();
  // The next byte of an unquoted item, or -1 once the item has ended.
  int NextUnquotedByte();
  // Reads an unquoted item, trimmed, or in its quote form after leading tabs.
  std::string ReadUnquotedItem();

  int fd_;
  std::vector<char> block_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
};

// How a text is written as a line: exactly as held when the item rules read
// it back unchanged, otherwise as a quoted item that reads back byte for byte.
std::string EncodeLine(std::string_view text);

}  // namespace qd
