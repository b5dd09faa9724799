// The state folder rule that the clock correction and the journals share:
// only a folder of the user's own that no one else may write is used, it is
// made 0700, and its files are read and replaced without following links
// and without waiting on anything that is not a regular file.
#include "os/state_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/read_file.h"
#include "support/scoped_env.h"
#include "support/scratch_directory.h"

namespace qd {
namespace {

namespace fs = std::filesystem;
using test::kNobody;
using test::ReadFile;
using test::ScopedEnv;

// Puts StateFolder to work on a real file system and judges it by what is left on disk as well as
// by what it returns. GoogleTest builds a new fixture for each test, and SetUp must succeed before
// root_ names a folder to build in. The file tests open a state folder below root_, plant files,
// links, a FIFO or folders with plain library calls, then act on them by name through the opened
// folder. What needs another user or might hang runs in a child process, whose exit status carries
// the answer back.
class StateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("/tmp/qd-state-folder");
    ASSERT_TRUE(scratch_->made());
    root_ = scratch_->path().string();
    // The ownership test opens its folder as kNobody, which must be able to make an entry here. An
    // explicit chmod is needed because the umask can take write bits from the mode a folder is
    // created with.
    ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
  }

  // Empty until SetUp, so that the check of made() can be an ASSERT, which GoogleTest does not
  // allow in a constructor.
  std::optional<test::ScratchDirectory> scratch_;
  std::string root_;
};

TEST_F(StateFolderTest, PathFollowsXdgThenHome) {
  struct Case {
    // nullopt stands for an unset variable, "" for one set to nothing; both fall back to HOME, and
    // so does a relative path.
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;
  };
  const Case cases[] = {
      {"/var/xdg", "/home/ann", "/var/xdg/quill-daystone"},
      {std::nullopt, "/home/ann", "/home/ann/.local/state/quill-daystone"},
      {"", "/home/ann", "/home/ann/.local/state/quill-daystone"},
      {"relative/state", "/home/ann", "/home/ann/.local/state/quill-daystone"},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_STATE_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(StateFolderPath(), c.expected) << c.xdg.value_or("(unset)");
  }
}

// Each row is set up by root at the same path and then opened by a child running as kNobody, so
// kNobody is "the user" whose own folder counts.
TEST_F(StateFolderTest, OnlyAFolderOfTheUsersOwnIsUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make folders of other owners";
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;  // as root, before the look
    bool create;
    bool usable;
  };
  // Makes `path` a folder of `uid` with `mode`.
  auto folder = [](uid_t uid, mode_t mode) {
    // Captures by value, since the returned function runs long after uid and mode have gone.
    return [uid, mode](const std::string& path) {
      fs::create_directories(path);
      chown(path.c_str(), uid, uid);
      // Sets the exact mode whatever the umask: 0703 has to keep the write bit for others that
      // gets the row refused.
      chmod(path.c_str(), mode);
    };
  };
  auto nothing = [](const std::string&) {};
  // Owner and mode are varied apart: 0755 passes for kNobody but not for root's folder, and 0770
  // fails although kNobody owns it. The refused rows pass create as true, so leave to make a
  // folder does not excuse a bad one.
  const Case cases[] = {
      {"missing, made", nothing, true, true},
      {"missing, not made", nothing, false, false},
      {"own 0700", folder(kNobody, 0700), false, true},
      {"own 0755", folder(kNobody, 0755), false, true},
      {"own, group may write", folder(kNobody, 0770), true, false},
      {"own, others may write", folder(kNobody, 0703), true, false},
      {"own, sticky and open to all", folder(kNobody, 01777), true, false},
      {"another user's 0700", folder(0, 0700), true, false},
      {"another user's 0755", folder(0, 0755), true, false},
      {"another user's open to all", folder(0, 0777), true, false},
      {"a file", [](const std::string& path) { std::ofstream(path) << "x"; }, true, false},
      {"a link to an own folder",
       [](const std::string& path) {
         fs::create_directories(path + ".real");
         chown((path + ".real").c_str(), kNobody, kNobody);
         chmod((path + ".real").c_str(), 0700);
         // Root makes this link and only the target is given to kNobody, so the row passes on the
         // target's owner, not the link's.
         fs::create_symlink(path + ".real", path);
       },
       false, true},
      {"a link to another user's folder",
       [](const std::string& path) {
         fs::create_directories(path + ".real");
         chmod((path + ".real").c_str(), 0777);
         fs::create_symlink(path + ".real", path);
       },
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = root_ + "/quill-daystone";
    c.make(path);
    const int usable = test::AsNobody([&] {
      // Exits with 1 for opened and 2 for refused, so a child that ends with 0 matches neither.
      const auto opened = StateFolder::Open(path, c.create);
      _exit(opened ? 1 : 2);
    });
    EXPECT_EQ(usable, c.usable ? 1 : 2);
    struct stat st {};
    // Goes by the row's label: a renamed "missing" row would lose these checks without failing.
    if (c.usable && std::string(c.what).starts_with("missing")) {
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(st.st_uid, kNobody);
    }
    // Every row starts from a free path; the folder left by the first would make "missing, not
    // made" usable.
    fs::remove_all(path);
    // remove_all takes a link and not its target. A leftover target would still belong to kNobody
    // in the last row, which needs root's.
    fs::remove_all(path + ".real");
  }
}

TEST_F(StateFolderTest, MissingParentsAreMadeToo) {
  const std::string path = root_ + "/home/.local/state/quill-daystone";
  const auto folder = StateFolder::Open(path, true);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->path(), path);
  for (const std::string& made : {root_ + "/home/.local", root_ + "/home/.local/state", path}) {
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  }
}

// The limit of 4096 refuses the 5000 bytes of "long" outright instead of cutting them short, and
// the link is refused though its target is a small regular file.
TEST_F(StateFolderTest, ReadsOnlyRegularFilesAndNeverWaits) {
  const auto folder = StateFolder::Open(root_ + "/state", true);
  ASSERT_TRUE(folder);
  const std::string dir = folder->path();
  std::ofstream(dir + "/plain") << "12.5\n";
  std::ofstream(dir + "/long") << std::string(5000, '1');
  std::ofstream(root_ + "/outside") << "3600\n";
  fs::create_symlink(root_ + "/outside", dir + "/link");
  // A plain open of a FIFO for reading waits until a writer opens it, and none does here.
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  fs::create_directory(dir + "/folder");
  EXPECT_EQ(folder->ReadFile("plain", 4096), "12.5\n");
  EXPECT_EQ(folder->ReadFile("missing", 4096), std::nullopt);
  EXPECT_EQ(folder->ReadFile("long", 4096), std::nullopt);
  EXPECT_EQ(folder->ReadFile("link", 4096), std::nullopt);
  EXPECT_EQ(folder->ReadFile("folder", 4096), std::nullopt);
  // A FIFO whose writer never writes: a child, so that a hang ends it and not the test.
  EXPECT_EQ(test::InChild([&] { _exit(folder->ReadFile("fifo", 4096) ? 1 : 0); }, 10), 0);
}

TEST_F(StateFolderTest, ReplaceFileReplacesALinkNotItsTargetAndLeavesNothingBehind) {
  const auto folder = StateFolder::Open(root_ + "/state", true);
  ASSERT_TRUE(folder);
  const std::string dir = folder->path();
  std::ofstream(root_ + "/victim") << "private\n";
  fs::create_symlink(root_ + "/victim", dir + "/clock-offset");
  ASSERT_TRUE(folder->ReplaceFile("clock-offset", "5.000000000\n"));
  EXPECT_EQ(ReadFile(root_ + "/victim"), "private\n");
  EXPECT_FALSE(fs::is_symlink(dir + "/clock-offset"));
  EXPECT_EQ(ReadFile(dir + "/clock-offset"), "5.000000000\n");
  // One entry means that no temporary file stayed beside the new one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::status(dir + "/clock-offset").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StateFolderTest, RemoveFileRemovesALinkNotItsTargetAndTakesAMissingFile) {
  const auto folder = StateFolder::Open(root_ + "/state", true);
  ASSERT_TRUE(folder);
  const std::string dir = folder->path();
  std::ofstream(root_ + "/victim") << "private\n";
  fs::create_symlink(root_ + "/victim", dir + "/clock-offset");
  EXPECT_TRUE(folder->RemoveFile("clock-offset"));
  EXPECT_FALSE(fs::is_symlink(dir + "/clock-offset"));
  EXPECT_EQ(ReadFile(root_ + "/victim"), "private\n");
  EXPECT_TRUE(folder->RemoveFile("clock-offset")) << "a missing file is removed already";
  fs::create_directory(dir + "/clock-offset");
  EXPECT_FALSE(folder->RemoveFile("clock-offset")) << "a folder in its place is not removed";
  EXPECT_TRUE(fs::is_directory(dir + "/clock-offset"));
}

// A new file never takes the place of anything under its name, not even a
// link to nowhere, and is there whole or not at all.
TEST_F(StateFolderTest, AddFileMakesOnlyANewPrivateFile) {
  const auto folder = StateFolder::Open(root_ + "/state", true);
  ASSERT_TRUE(folder);
  const std::string dir = folder->path();
  // The length 8 is needed because the text holds a zero byte; without it the string would stop
  // after "kept\r\n", at 6.
  const std::string bytes = std::string("kept\r\n\0\x1a", 8) + std::string(100000, 'x');
  ASSERT_TRUE(folder->AddFile("kept.qd", bytes));
  EXPECT_EQ(ReadFile(dir + "/kept.qd"), bytes);
  EXPECT_EQ(fs::status(dir + "/kept.qd").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The target does not exist, so a check that follows links would take the name for free.
  fs::create_symlink(root_ + "/nowhere", dir + "/link.qd");
  for (const char* taken : {"kept.qd", "link.qd"}) {
    SCOPED_TRACE(taken);
    // Cleared on each pass so that EEXIST cannot be left over from the name before.
    errno = 0;
    EXPECT_FALSE(folder->AddFile(taken, "other"));
    EXPECT_EQ(errno, EEXIST);
  }
  EXPECT_EQ(ReadFile(dir + "/kept.qd"), bytes);
  EXPECT_FALSE(fs::exists(root_ + "/nowhere"));
  // Just "kept.qd" and the link: the refused calls added nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace qd
