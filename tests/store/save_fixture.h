// What the tests of saves share: a scratch folder open to every user, made
// the current one, and a state folder for the journals of root and of the
// unprivileged user, so that no test touches the real ~/.local/state.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/faults.h"
#include "store/dates_file.h"
#include "support/child_process.h"
#include "support/read_file.h"
#include "support/scoped_env.h"
#include "support/scratch_directory.h"

namespace qd::test {

// A table of `count` records whose texts carry `tag`.
inline ReminderTable TableOf(int count, const std::string& tag) {
  ReminderTable table;
  for (int k = 1; k <= count; ++k) {
    table.slots[k] = {"12-" + std::to_string(k % 28 + 1) + "-1999", tag + std::to_string(k),
                      "Message " + std::to_string(k) + " of " + tag};
  }
  table.count = count;
  return table;
}

// The file that SaveTable writes for `table` (texts within the line format).
inline std::string FileBytes(const ReminderTable& table) {
  std::string bytes;
  for (int k = 1; k <= table.count; ++k) {
    const Reminder& r = table.slots[k];
    bytes += r.dateText + "\r\n" + r.name + "\r\n" + r.message + "\r\n";
  }
  return bytes + "END\r\n";
}

class SaveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("/tmp/qd-save", ScratchDirectory::Enter::kYes);
    ASSERT_TRUE(scratch_->made());
    dir_ = scratch_->path().string();
    state_.emplace("/tmp/qd-save-state");
    ASSERT_TRUE(state_->made());
    // Open to every user, so that a child with dropped privileges works here.
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    ASSERT_EQ(chmod(state_->path().c_str(), 0777), 0);
    xdg_.emplace("XDG_STATE_HOME", (state_->path() / "own").string());
  }
  void TearDown() override {
    xdg_.reset();
    state_.reset();
    scratch_.reset();
  }

  // The XDG_STATE_HOME of kNobody's runs: a folder that user makes itself.
  std::string NobodyStateHome() const { return (state_->path() / "nobody").string(); }
  // Where the journals of this process's saves go.
  std::string OwnJournals() const { return (state_->path() / "own/quill-daystone").string(); }
  // Where the journals of kNobody's saves go.
  std::string NobodyJournals() const { return NobodyStateHome() + "/quill-daystone"; }

  // Runs `action` as kNobody with its own state folder, in the test folder.
  int AsNobodyHere(const std::function<void()>& action, const std::vector<gid_t>& groups = {}) {
    const std::string home = NobodyStateHome();
    return AsNobody(
        [&] {
          setenv("XDG_STATE_HOME", home.c_str(), 1);
          action();
        },
        groups);
  }

  // Writes `bytes` as the file `path`.
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // The names in folder `path`; none when it does not exist.
  static std::set<std::string> NamesIn(const std::string& path) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The fault number and detail that `action` raises ("" and 0 for none).
  static std::pair<int, std::string> FaultOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Fault& fault) {
      return {fault.number(), fault.detail()};
    }
    return {0, ""};
  }

  // The status of `path` (zeros when it does not exist).
  static struct stat StatOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) st = {};
    return st;
  }

  std::optional<ScratchDirectory> scratch_, state_;
  std::optional<ScopedEnv> xdg_;
  std::string dir_;
};

}  // namespace qd::test
