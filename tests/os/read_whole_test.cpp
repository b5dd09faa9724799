// ReadWhole: a file's bytes from its first to its last, whatever its size
// and wherever the descriptor stands, and no more than the limit allows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "os/file_descriptor.h"
#include "os/file_io.h"
#include "support/scratch_directory.h"

namespace qd {
namespace {

// `size` bytes that differ from one place to the next, so that a block read
// twice or left out shows.
std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

class ReadWholeTest : public ::testing::Test {
 protected:
  // A file holding `bytes`, open for reading.
  FileDescriptor FileOf(const std::string& bytes) {
    const std::string path = (scratch.path() / "file").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return FileDescriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  }

  test::ScratchDirectory scratch{"/tmp/qd-read-whole"};
};

TEST_F(ReadWholeTest, ReadsFilesOfEverySizeWhole) {
  for (const size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{65535}, size_t{65536},
                            size_t{65537}, size_t{81791}, size_t{200001}}) {
    const std::string bytes = Bytes(size);
    const FileDescriptor fd = FileOf(bytes);
    ASSERT_TRUE(fd.valid());
    const std::optional<std::string> read = ReadWhole(fd.get(), size);
    ASSERT_TRUE(read.has_value()) << size << " bytes";
    EXPECT_TRUE(*read == bytes) << size << " bytes, " << read->size() << " read";
  }
}

TEST_F(ReadWholeTest, ReadsFromTheFirstByteWhereverTheDescriptorStands) {
  const std::string bytes = Bytes(70000);
  const FileDescriptor fd = FileOf(bytes);
  ASSERT_EQ(lseek(fd.get(), 30000, SEEK_SET), 30000);
  const std::optional<std::string> read = ReadWhole(fd.get(), bytes.size());
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(*read == bytes);
}

TEST_F(ReadWholeTest, AFileOverTheLimitIsRefusedWithEFBIG) {
  for (const size_t limit : {size_t{0}, size_t{10}, size_t{4096}, size_t{65536}, size_t{100000}}) {
    const FileDescriptor fd = FileOf(Bytes(limit + 1));
    errno = 0;
    EXPECT_FALSE(ReadWhole(fd.get(), limit).has_value()) << "limit " << limit;
    EXPECT_EQ(errno, EFBIG) << "limit " << limit;
  }
}

TEST_F(ReadWholeTest, AFileThatSaysNoSizeIsReadToItsEnd) {
  // The kernel's own files say they hold nothing and hold their text all the same.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  ASSERT_FALSE(expected.empty());
  const FileDescriptor fd(open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
  const std::optional<std::string> read = ReadWhole(fd.get(), 1 << 20);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, expected);
}

TEST_F(ReadWholeTest, AFailedReadIsAnError) {
  const FileDescriptor dir(open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.valid());
  errno = 0;
  EXPECT_FALSE(ReadWhole(dir.get(), 1 << 20).has_value());
  EXPECT_EQ(errno, EISDIR);
}

}  // namespace
}  // namespace qd
