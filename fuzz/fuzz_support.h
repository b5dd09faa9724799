// What the fuzz targets that touch files share: a private scratch directory
// for the process, removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qd::fuzz {

// Whether the scratch directory becomes the current directory.
enum class Enter { kNo, kYes };

// The private scratch directory of this process, made on the first call as
// /dev/shm/NAME-XXXXXX (a memory file system keeps the saves' syncs cheap)
// or, without /dev/shm, /tmp/NAME-XXXXXX; with Enter::kYes it is also made
// the current directory. Later calls return the same directory (the
// arguments of the first call count). It is removed at exit; a directory
// that cannot be made or entered stops the run.
inline const std::string& ScratchDirectory(const char* name, Enter enter) {
  static const std::string dir = [name, enter] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string made = std::string(base) + "/" + name + "-XXXXXX";
    if (mkdtemp(made.data()) == nullptr) {
      std::perror("scratch directory");
      std::abort();
    }
    if (enter == Enter::kYes && chdir(made.c_str()) != 0) {
      std::perror("scratch directory");
      std::abort();
    }
    return made;
  }();
  // Registered after `dir` is made, so that it runs before `dir` is destroyed.
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
    return true;
  }();
  (void)cleanup;
  return dir;
}

}  // namespace qd::fuzz
