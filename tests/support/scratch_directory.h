// A fresh temporary directory for one test, removed with all it holds when
// the test is done; it may be made the current directory meanwhile.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace qd::test {

class ScratchDirectory {
 public:
  enum class Enter { kNo, kYes };

  // Makes `prefix` followed by "-" and six random characters, e.g.
  // ScratchDirectory("/tmp/qd-dates"); with Enter::kYes it also becomes the
  // current directory until the destructor goes back to the one before.
  // A failure is reported to the running test and leaves made() false.
  explicit ScratchDirectory(const std::filesystem::path& prefix, Enter enter = Enter::kNo) {
    std::string pattern = prefix.string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make " << pattern << ": " << std::strerror(errno);
      return;
    }
    path_ = pattern;
    if (enter == Enter::kYes) {
      std::error_code error;
      previous_ = std::filesystem::current_path(error);
      if (!error) std::filesystem::current_path(path_, error);
      if (error) {
        ADD_FAILURE() << "cannot enter " << path_ << ": " << error.message();
        Remove();
        return;
      }
      entered_ = true;
    }
  }

  // Goes back to the directory of before (when entered) and removes this one.
  ~ScratchDirectory() {
    if (entered_) {
      std::error_code error;
      std::filesystem::current_path(previous_, error);
      if (error) ADD_FAILURE() << "cannot go back to " << previous_ << ": " << error.message();
    }
    Remove();
  }

  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // Whether the directory was made (and entered, when that was asked for).
  bool made() const { return !path_.empty(); }
  // The directory's absolute path; empty when it could not be made.
  const std::filesystem::path& path() const { return path_; }

 private:
  void Remove() {
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (error) ADD_FAILURE() << "cannot remove " << path_ << ": " << error.message();
    path_.clear();
  }

  std::filesystem::path path_;
  std::filesystem::path previous_;
  bool entered_ = false;
};

}  // namespace qd::test
