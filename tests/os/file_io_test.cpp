// The clean-up of temporary files that processes which died left in a
// folder: only regular files named exactly as TemporaryName names them, and
// only those whose process no longer runs; everything else stays.
#include "os/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/read_file.h"
#include "support/scratch_directory.h"

namespace qd {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

// The number of a process that has ended.
pid_t DeadProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A child that waits until it is ended, when this goes.
class Sleeper {
 public:
  Sleeper() : pid_(fork()) {
    if (pid_ == 0) {
      pause();
      _exit(0);
    }
  }
  ~Sleeper() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class DeadTemporariesTest : public ::testing::Test {
 protected:
  DeadTemporariesTest()
      : scratch_("/tmp/qd-file-io"),
        folder_(scratch_.path() / "cal"),
        outside_(scratch_.path() / "outside.ics") {
    fs::create_directory(folder_);
    dirFd_ = FileDescriptor(open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

  test::ScratchDirectory scratch_;
  fs::path folder_;
  fs::path outside_;
  FileDescriptor dirFd_;
};

TEST_F(DeadTemporariesTest, OnlyRegularFilesOfDeadProcessesInTheExactFormGo) {
  const std::string dead = std::to_string(DeadProcess());
  const Sleeper sleeper;
  const std::string alive = std::to_string(sleeper.pid());
  const std::string self = std::to_string(getpid());
  const std::vector<std::string> removed = {
      ".w.ics." + dead + ".123.tmp",    // an item's
      ".w.ics." + dead + ".0.tmp",      //
      ".a.b.c.ics." + dead + ".4.tmp",  // a base with dots of its own
      ".dates.qd." + dead + ".1.tmp",   // any base
  };
  const std::vector<std::string> kept = {
      "w.ics",
      ".w.ics." + self + ".5.tmp",             // this process
      ".w.ics." + alive + ".7.tmp",            // another process that runs
      ".w.ics." + dead + ".tmp",               // one number only
      ".w.ics." + dead + ".1.tmp.keep",        //
      ".w.ics." + dead + ".1.TMP",             //
      "w.ics." + dead + ".1.tmp",              // no dot before the base
      ".." + dead + ".1.tmp",                  // no base
      ".w.ics.0" + dead + ".1.tmp",            // numbers TemporaryName never writes
      ".w.ics." + dead + ".01.tmp",            //
      ".w.ics.+" + dead + ".1.tmp",            //
      ".w.ics.-" + dead + ".1.tmp",            //
      ".w.ics." + dead + ".x1.tmp",            //
      ".w.ics.0.1.tmp",                        // process 0: kill(2) would mean our group
      ".w.ics.4294967296" + dead + ".1.tmp",   // beyond any process number
      ".w.ics.kept-20261228T080000Z-" + dead,  // a kept version of an item
  };
  for (const std::string& name : removed) WriteBytes(folder_ / name, "partial");
  for (const std::string& name : kept) WriteBytes(folder_ / name, "partial");
  // Not regular files, in the exact form of a dead process's temporary.
  WriteBytes(outside_, "the target");
  const std::string link = ".w.ics." + dead + ".2.tmp";
  const std::string folder = ".w.ics." + dead + ".3.tmp";
  const std::string fifo = ".w.ics." + dead + ".6.tmp";
  fs::create_symlink(outside_, folder_ / link);
  fs::create_directory(folder_ / folder);
  WriteBytes(folder_ / folder / "inside", "inside");
  ASSERT_EQ(mkfifo((folder_ / fifo).c_str(), 0600), 0);

  EXPECT_EQ(RemoveDeadTemporaries(dirFd_.get()), static_cast<int>(removed.size()));
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert({link, folder, fifo});
  EXPECT_EQ(NamesIn(folder_), expected);
  EXPECT_TRUE(fs::is_symlink(folder_ / link));
  EXPECT_EQ(ReadFile(outside_), "the target");
  EXPECT_EQ(ReadFile(folder_ / folder / "inside"), "inside");
  // Nothing more the second time.
  EXPECT_EQ(RemoveDeadTemporaries(dirFd_.get()), 0);
  EXPECT_EQ(NamesIn(folder_), expected);
}

TEST_F(DeadTemporariesTest, AFolderThatCannotBeListedOrWrittenIsAnError) {
  errno = 0;
  EXPECT_EQ(RemoveDeadTemporaries(-1), -1);
  EXPECT_EQ(errno, EBADF);
  // A descriptor of a file, not of a folder.
  WriteBytes(outside_, "a file");
  const FileDescriptor file(open(outside_.c_str(), O_RDONLY | O_CLOEXEC));
  errno = 0;
  EXPECT_EQ(RemoveDeadTemporaries(file.get()), -1);
  EXPECT_EQ(errno, ENOTDIR);

  // Dead processes' temporaries in a folder the user may read but not write:
  // told, and left.
  const std::string dead = std::to_string(DeadProcess());
  WriteBytes(folder_ / (".a.ics." + dead + ".1.tmp"), "partial");
  WriteBytes(folder_ / (".b.ics." + dead + ".1.tmp"), "partial");
  ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
  const int status = test::AsNobody([&] {
    errno = 0;
    const int result = RemoveDeadTemporaries(dirFd_.get());
    _exit(result == -1 && errno == EACCES ? 0 : 1);
  });
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  EXPECT_EQ(status, 0) << "RemoveDeadTemporaries did not fail with EACCES";
  EXPECT_EQ(NamesIn(folder_).size(), 2u);
}

}  // namespace
}  // namespace qd
