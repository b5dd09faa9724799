// The way from a path down its symbolic links to the name a file is written
// under (NamesOnTheWay): every name passed, each with the folder that holds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "os/file_io.h"
#include "support/scratch_directory.h"

namespace qd {
namespace {

namespace fs = std::filesystem;

// Whether the folder open as `fd` is the folder `path`.
bool IsFolder(int fd, const fs::path& path) {
  struct stat held {};
  struct stat named {};
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

TEST(NamesOnTheWayTest, EveryNameDownTheLinksWithItsFolder) {
  test::ScratchDirectory scratch("/tmp/qd-names");
  ASSERT_TRUE(scratch.made());
  const fs::path root = scratch.path();
  fs::create_directories(root / "sub");
  fs::create_directories(root / "far");
  // a.ics -> sub/b.ics -> (absolute) far/c.ics, which is not there yet.
  fs::create_symlink("sub/b.ics", root / "a.ics");
  fs::create_symlink(root / "far/c.ics", root / "sub/b.ics");
  fs::create_symlink("loop2", root / "loop1");
  fs::create_symlink("loop1", root / "loop2");
  const FileDescriptor dir(open(root.c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(dir.valid());
  struct Step {
    fs::path folder;
    std::string base;
  };
  struct Case {
    const char* path;
    std::vector<Step> names;
  };
  const Case cases[] = {
      {"new.ics", {{root, "new.ics"}}},
      {"sub/new.ics", {{root / "sub", "new.ics"}}},
      {"a.ics", {{root, "a.ics"}, {root / "sub", "b.ics"}, {root / "far", "c.ics"}}},
      {"sub/b.ics", {{root / "sub", "b.ics"}, {root / "far", "c.ics"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto names = NamesOnTheWay(dir.get(), c.path);
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ((*names)[i].base, c.names[i].base) << i;
      EXPECT_TRUE(IsFolder((*names)[i].folder.get(), c.names[i].folder)) << i;
    }
  }
  errno = 0;
  EXPECT_FALSE(NamesOnTheWay(dir.get(), "loop1"));
  EXPECT_EQ(errno, ELOOP);
  errno = 0;
  EXPECT_FALSE(NamesOnTheWay(dir.get(), "none/new.ics"));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace qd
