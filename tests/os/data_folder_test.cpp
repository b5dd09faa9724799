// The data folder: QUILL_DAYSTONE_DIR, when set, is the folder both programs
// work in; one that cannot be entered is a one-line stop naming it.
#include "os/data_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/scoped_env.h"
#include "support/scratch_directory.h"

namespace qd {
namespace {

namespace fs = std::filesystem;

// Keeps the current directory and gives it back at the end of the scope.
class KeepCurrentDirectory {
 public:
  // Declared first in a test, it is destroyed last, after the scratch folder and the environment
  // setting declared below it.
  KeepCurrentDirectory() : saved_(fs::current_path()) {}
  ~KeepCurrentDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// An empty value counts as unset: no stop is returned and the program stays where it was started.
TEST(DataFolder, UnsetOrEmptyLeavesTheCurrentDirectory) {
  test::ScratchDirectory work("/tmp/qd-folder", test::ScratchDirectory::Enter::kYes);
  ASSERT_TRUE(work.made());
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    test::ScopedEnv folder(kDataFolderVariable, value);
    EXPECT_EQ(EnterDataFolder("qdview"), std::nullopt);
    EXPECT_EQ(fs::current_path(), work.path());
  }
}

// Success is std::nullopt; a string would be the message to stop with. A full path stays in the
// variable as it was given.
TEST(DataFolder, AFolderNamedWholeBecomesTheCurrentDirectory) {
  KeepCurrentDirectory keep;
  test::ScratchDirectory reminders("/tmp/qd-folder");
  ASSERT_TRUE(reminders.made());
  test::ScopedEnv folder(kDataFolderVariable, reminders.path().string());
  EXPECT_EQ(EnterDataFolder("qdview"), std::nullopt);
  EXPECT_EQ(fs::current_path(), reminders.path());
  EXPECT_STREQ(std::getenv(kDataFolderVariable), reminders.path().c_str());
}

TEST(DataFolder, ARelativeNameIsPassedOnWhole) {
  KeepCurrentDirectory keep;
  test::ScratchDirectory home("/tmp/qd-folder");
  ASSERT_TRUE(home.made());
  fs::create_directories(home.path() / "reminders");
  // The relative name is resolved against the current directory, so the test must stand in `home`
  // before the call.
  fs::current_path(home.path());
  test::ScopedEnv folder(kDataFolderVariable, "reminders");
  EXPECT_EQ(EnterDataFolder("qddates"), std::nullopt);
  EXPECT_EQ(fs::current_path(), home.path() / "reminders");
  // A program started from here (the editor from "*") enters the same folder.
  EXPECT_EQ(std::string(std::getenv(kDataFolderVariable)), (home.path() / "reminders").string());
  // The second call works because the first one rewrote the variable to the full path. Left as
  // "reminders", it would now be looked up as reminders/reminders, which does not exist.
  EXPECT_EQ(EnterDataFolder("qddates"), std::nullopt);
  EXPECT_EQ(fs::current_path(), home.path() / "reminders");
}

TEST(DataFolder, AFolderThatCannotBeEnteredIsNamedInOneLine) {
  test::ScratchDirectory work("/tmp/qd-folder", test::ScratchDirectory::Enter::kYes);
  ASSERT_TRUE(work.made());
  // A regular file at the named path brings out the second reason, "Not a directory"; the path
  // that does not exist gives the first.
  std::ofstream(work.path() / "file") << "x";
  const struct {
    std::string folder;
    std::string reason;
  } cases[] = {
      {(work.path() / "missing").string(), "No such file or directory"},
      {(work.path() / "file").string(), "Not a directory"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv folder(kDataFolderVariable, c.folder);
    EXPECT_EQ(EnterDataFolder("qdview"),
              "qdview: cannot enter QUILL_DAYSTONE_DIR folder " + c.folder + ": " + c.reason);
    // A failed entry changes nothing: the current directory stays, and the variable keeps the
    // value it had rather than a rewritten one.
    EXPECT_EQ(fs::current_path(), work.path());
    EXPECT_EQ(std::string(std::getenv(kDataFolderVariable)), c.folder);
  }
}

}  // namespace
}  // namespace qd
