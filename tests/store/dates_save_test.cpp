// How a save puts the new contents in place, as an unprivileged user with
// real permissions: by a rename where that keeps everything a user sees of
// the file, else in place under a journal; the faults that leave the old
// file byte for byte; and the clean-up of temporary files of dead saves.
#include "store/dates_save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "os/file_io.h"
#include "save_fixture.h"
#include "store/dates_file.h"

namespace qd {
namespace {

namespace fs = std::filesystem;
using test::FileBytes;
using test::kNobody;
using test::ReadFile;
using test::TableOf;

// A user and a group that are neither root nor kNobody.
constexpr uid_t kOtherUser = 1001;
constexpr gid_t kOtherGroup = 1001;

class DatesSaveTest : public test::SaveFixture {
 protected:
  // Saves `table` as dates.qd in `folder` as kNobody (in `groups`); the fault number or 0.
  int SaveAsNobody(const std::string& folder, const ReminderTable& table,
                   const std::vector<gid_t>& groups = {}) {
    return AsNobodyHere(
        [&] {
          if (chdir(folder.c_str()) != 0) _exit(test::kChildSetupFailed);
          DatesFile file;
          SaveTable(file, table, "DATES.QD");
        },
        groups);
  }

  // Makes folder `path` and its dates.qd holding `bytes`, with the owners and modes given.
  static void MakeFolderAndFile(const std::string& path, uid_t folderUid, gid_t folderGid,
                                mode_t folderMode, uid_t fileUid, gid_t fileGid, mode_t fileMode,
                                const std::string& bytes) {
    fs::create_directory(path);
    WriteBytes(path + "/dates.qd", bytes);
    ASSERT_EQ(chown((path + "/dates.qd").c_str(), fileUid, fileGid), 0);
    ASSERT_EQ(chmod((path + "/dates.qd").c_str(), fileMode), 0);
    ASSERT_EQ(chown(path.c_str(), folderUid, folderGid), 0);
    ASSERT_EQ(chmod(path.c_str(), folderMode), 0);
  }
};

// --- Which way a save takes, and what it keeps ----------------------------------

struct WayCase {
  const char* what;
  uid_t folderUid;
  gid_t folderGid;
  mode_t folderMode;
  uid_t fileUid;
  gid_t fileGid;
  mode_t fileMode;
  bool secondLink;            // other.qd is a hard link of dates.qd
  std::vector<gid_t> groups;  // the saving user's supplementary groups
  SaveMethod way;
};

TEST_F(DatesSaveTest, SaveKeepsOwnerGroupModeAndLinksWhicheverWayItTakes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the files their owners";
  const WayCase cases[] = {
      {"writable file in a folder the user may not write",
       0,
       0,
       0755,
       0,
       0,
       0666,
       false,
       {},
       SaveMethod::kInPlace},
      {"a second hard link",
       kNobody,
       kNobody,
       0755,
       kNobody,
       kNobody,
       0644,
       true,
       {},
       SaveMethod::kInPlace},
      {"another owner and group, a group of the user's",
       kOtherUser,
       kOtherGroup,
       0775,
       kOtherUser,
       kOtherGroup,
       0664,
       false,
       {kOtherGroup},
       SaveMethod::kInPlace},
      {"root's file in a folder anyone may write",
       0,
       0,
       0777,
       0,
       0,
       0666,
       false,
       {},
       SaveMethod::kInPlace},
      {"own file in another group of the user's",
       kNobody,
       kNobody,
       0755,
       kNobody,
       kOtherGroup,
       0640,
       false,
       {kOtherGroup},
       SaveMethod::kRename},
      {"own file and group",
       kNobody,
       kNobody,
       0755,
       kNobody,
       kNobody,
       0604,
       false,
       {},
       SaveMethod::kRename},
  };
  const std::string old = FileBytes(TableOf(40, "old"));
  const ReminderTable table = TableOf(120, "new");
  for (const WayCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir_ + "/case";
    MakeFolderAndFile(folder, c.folderUid, c.folderGid, c.folderMode, c.fileUid, c.fileGid,
                      c.fileMode, old);
    if (c.secondLink) {
      ASSERT_EQ(link((folder + "/dates.qd").c_str(), (dir_ + "/other.qd").c_str()), 0);
    }
    const std::set<std::string> names = NamesIn(folder);
    const struct stat before = StatOf(folder + "/dates.qd");

    EXPECT_EQ(SaveAsNobody(folder, table, c.groups), 0);

    const struct stat after = StatOf(folder + "/dates.qd");
    EXPECT_EQ(ReadFile(folder + "/dates.qd"), FileBytes(table));
    if (c.secondLink) {
      EXPECT_EQ(ReadFile(dir_ + "/other.qd"), FileBytes(table)) << "the other name";
      EXPECT_EQ(after.st_nlink, 2u);
    }
    EXPECT_EQ(after.st_uid, c.fileUid);
    EXPECT_EQ(after.st_gid, c.fileGid);
    EXPECT_EQ(after.st_mode & 07777, c.fileMode);
    EXPECT_EQ(after.st_ino == before.st_ino, c.way == SaveMethod::kInPlace)
        << "the save took the other way";
    EXPECT_EQ(NamesIn(folder), names) << "a temporary file is left";
    EXPECT_TRUE(NamesIn(NobodyJournals()).empty()) << "a journal is left";
    chmod(folder.c_str(), 0777);
    fs::remove_all(folder);
    fs::remove(dir_ + "/other.qd");
  }
}

// A program with output on its way to a slow terminal sends more of it while
// a save waits for the disk: the hook runs before each such wait (the
// journal's, the new file's, the rename, the folder's).
TEST_F(DatesSaveTest, EachWaitForTheDiskIsAnnouncedFirst) {
  const std::string old = FileBytes(TableOf(40, "old"));
  const ReminderTable table = TableOf(120, "new");
  struct Case {
    const char* what;
    bool secondLink;
    std::vector<std::string> seen;  // what dates.qd holds at each call of the hook
  };
  const std::vector<Case> cases = {
      {"by a rename", false, {"old", "old", "new"}},
      {"in place", true, {"old", "old", "new", "new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("dates.qd", old);
    if (c.secondLink) {
      ASSERT_EQ(link("dates.qd", "other.qd"), 0);
    }
    std::vector<std::string> seen;
    DatesFile file;
    file.SetDiskWait(
        [&seen, &old] { seen.push_back(ReadFile("dates.qd") == old ? "old" : "new"); });
    SaveTable(file, table, "dates.qd");
    EXPECT_EQ(ReadFile("dates.qd"), FileBytes(table));
    EXPECT_EQ(seen, c.seen);
    fs::remove("dates.qd");
    fs::remove("other.qd");
  }
}

TEST_F(DatesSaveTest, FileMountedOverTheNameIsSavedInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  const std::string old = FileBytes(TableOf(3, "old"));
  const ReminderTable table = TableOf(30, "new");
  WriteBytes("source.qd", old);
  WriteBytes("dates.qd", "underneath\r\n");
  chmod("source.qd", 0666);
  const ino_t sourceInode = StatOf("source.qd").st_ino;
  const std::string home = NobodyStateHome();
  // The mount lives in a mount namespace of the child's own and ends with it.
  const int fault = test::InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("source.qd", "dates.qd", nullptr, MS_BIND, nullptr) != 0) {
      _exit(test::kChildSetupFailed);
    }
    if (!test::BecomeNobody()) _exit(test::kChildSetupFailed);
    setenv("XDG_STATE_HOME", home.c_str(), 1);
    DatesFile file;
    SaveTable(file, table, "dates.qd");
  });
  if (fault == test::kChildSetupFailed) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(fault, 0);
  EXPECT_EQ(ReadFile("source.qd"), FileBytes(table));
  EXPECT_EQ(StatOf("source.qd").st_ino, sourceInode);
  EXPECT_EQ(ReadFile("dates.qd"), "underneath\r\n");
  EXPECT_TRUE(NamesIn(NobodyJournals()).empty());
}

// --- ACLs and extended attributes --------------------------------------------------

// The output of the shell command `command`, and whether it succeeded.
std::pair<bool, std::string> Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {false, out};
  char buffer[512];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  return {pclose(pipe) == 0, out};
}

// setfacl and setfattr (Debian's acl and attr) give the file an entry for a
// co-user and an attribute of its own; a save by rename makes a new file,
// which carries both, so that the co-user can still save.
TEST_F(DatesSaveTest, RenameSaveKeepsAclsAndExtendedAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, so that the co-user is another user";
  WriteBytes("dates.qd", FileBytes(TableOf(2, "old")));
  chmod("dates.qd", 0644);
  const auto acl = Output("setfacl -m u:nobody:rw dates.qd");
  if (!acl.first) GTEST_SKIP() << "no ACLs on this file system: " << acl.second;
  const auto attribute = Output("setfattr -n user.note -v kept dates.qd");
  if (!attribute.first)
    GTEST_SKIP() << "no user attributes on this file system: " << attribute.second;
  const std::string aclBefore = Output("getfacl -c dates.qd").second;
  ASSERT_NE(aclBefore.find("user:nobody:rw-"), std::string::npos) << aclBefore;
  const ino_t inode = StatOf("dates.qd").st_ino;
  DatesFile file;
  SaveTable(file, TableOf(3, "root"), "dates.qd");
  EXPECT_NE(StatOf("dates.qd").st_ino, inode) << "the save did not go by rename";
  EXPECT_EQ(Output("getfacl -c dates.qd").second, aclBefore);
  EXPECT_EQ(Output("getfattr --only-values -n user.note dates.qd").second, "kept");
  EXPECT_EQ(StatOf("dates.qd").st_mode & 07777, 0664u) << "the ACL's mask is the group's bits";
  // The co-user may still write the file its entry names.
  EXPECT_EQ(SaveAsNobody(dir_, TableOf(4, "nobody")), 0);
  EXPECT_EQ(ReadFile("dates.qd"), FileBytes(TableOf(4, "nobody")));
}

// A new file takes the default ACL of its folder; the saved file gets the
// old file's ACL, here none, and nothing more.
TEST_F(DatesSaveTest, RenameSaveGainsNoAclFromItsFolder) {
  WriteBytes("dates.qd", FileBytes(TableOf(2, "old")));
  chmod("dates.qd", 0644);
  const std::string aclBefore = Output("getfacl -c dates.qd").second;
  const auto acl = Output("setfacl -d -m u:nobody:rwx " + dir_);
  if (!acl.first) GTEST_SKIP() << "no ACLs on this file system: " << acl.second;
  DatesFile file;
  SaveTable(file, TableOf(3, "new"), "dates.qd");
  EXPECT_EQ(Output("getfacl -c dates.qd").second, aclBefore);
  EXPECT_EQ(StatOf("dates.qd").st_mode & 07777, 0644u);
}

// --- Faults that leave the old file -------------------------------------------------

TEST_F(DatesSaveTest, FileWithoutWriteBitsIsFault70ForEveryUser) {
  struct Case {
    const char* what;
    mode_t mode;
    bool secondLink;
  };
  const Case cases[] = {
      {"0444", 0444, false},
      {"0400", 0400, false},
      {"0555", 0555, false},
      {"0000", 0000, false},
      {"0444 with a second link", 0444, true},
  };
  const std::string old = FileBytes(TableOf(2, "old"));
  for (const bool asRoot : {true, false}) {
    // An ordinary user running the test has no other user to become.
    if (!asRoot && geteuid() != 0) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (asRoot ? " as this user" : " as nobody"));
      WriteBytes("dates.qd", old);
      ASSERT_EQ(chmod("dates.qd", c.mode), 0);
      if (c.secondLink) {
        ASSERT_EQ(link("dates.qd", "other.qd"), 0);
      }
      const std::set<std::string> names = NamesIn(".");
      auto save = [] {
        DatesFile file;
        SaveTable(file, TableOf(5, "new"), "dates.qd");
      };
      EXPECT_EQ(asRoot ? test::InChild(save) : AsNobodyHere(save), kPermissionDenied);
      // Readable again for the check, by its owner too.
      ASSERT_EQ(chmod("dates.qd", 0644), 0);
      EXPECT_EQ(ReadFile("dates.qd"), old);
      EXPECT_EQ(NamesIn("."), names);
      EXPECT_TRUE(NamesIn(OwnJournals()).empty());
      EXPECT_TRUE(NamesIn(NobodyJournals()).empty());
      fs::remove("dates.qd");
      fs::remove("other.qd");
    }
  }
}

TEST_F(DatesSaveTest, SaveInPlaceWithoutAUsableStateFolderFaultsBeforeWriting) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a folder the saving user may not write";
  struct Case {
    const char* what;
    // Makes what the saving user finds under `scratch`; returns its XDG_STATE_HOME.
    std::function<std::string(const std::string& scratch)> make;
  };
  // Makes `scratch`/quill-daystone owned by `uid` with `mode`; returns `scratch`.
  auto stateFolder = [](const std::string& scratch, uid_t uid, mode_t mode) {
    fs::create_directories(scratch + "/quill-daystone");
    chown(scratch.c_str(), uid, uid);
    chown((scratch + "/quill-daystone").c_str(), uid, uid);
    chmod((scratch + "/quill-daystone").c_str(), mode);
    return scratch;
  };
  const Case cases[] = {
      {"state folder of another user",
       [&](const std::string& scratch) { return stateFolder(scratch, kOtherUser, 0700); }},
      {"state folder others may write",
       [&](const std::string& scratch) { return stateFolder(scratch, kNobody, 0707); }},
      {"state folder its group may write",
       [&](const std::string& scratch) { return stateFolder(scratch, kNobody, 0770); }},
      {"a file where the folder should be",
       [](const std::string& scratch) {
         fs::create_directories(scratch);
         chown(scratch.c_str(), kNobody, kNobody);
         WriteBytes(scratch + "/quill-daystone", "");
         return scratch;
       }},
      {"a state home where nothing can be made",
       [](const std::string& scratch) {
         fs::create_directories(scratch);
         chmod(scratch.c_str(), 0755);
         return scratch + "/state";
       }},
  };
  const std::string old = FileBytes(TableOf(4, "old"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir_ + "/locked";
    MakeFolderAndFile(folder, 0, 0, 0755, 0, 0, 0666, old);
    const std::string scratch = dir_ + "/state-home";
    const std::string home = c.make(scratch);
    const int fault = test::AsNobody([&] {
      setenv("XDG_STATE_HOME", home.c_str(), 1);
      if (chdir(folder.c_str()) != 0) _exit(test::kChildSetupFailed);
      DatesFile file;
      SaveTable(file, TableOf(50, "new"), "dates.qd");
    });
    EXPECT_EQ(fault, kPathFileAccessError);
    EXPECT_EQ(ReadFile(folder + "/dates.qd"), old);
    EXPECT_EQ(NamesIn(folder), std::set<std::string>{"dates.qd"});
    fs::remove_all(folder);
    fs::remove_all(scratch);
  }
}

// Fills the file system that holds `folder` with a file `folder`/filler.
void FillFileSystem(const std::string& folder) {
  const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // The last few bytes of the last block.
  while (write(fd, "f", 1) > 0) {
  }
  close(fd);
}

// A small tmpfs mounted at a folder for the length of a scope.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& path) : path_(path) {
    fs::create_directory(path_);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=128k,mode=0755") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    fs::remove(path_);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(DatesSaveTest, FullDiskIsAFaultThatLeavesTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  struct Case {
    const char* what;
    bool folderWritable;  // else the save goes in place
    bool stateOnTheFullDisk;
  };
  const Case cases[] = {
      {"in place: the new contents do not fit", false, false},
      {"by rename: the new file does not fit", true, false},
      {"in place: the journal does not fit", false, true},
  };
  const std::string old = FileBytes(TableOf(5, "old"));
  const ReminderTable table = TableOf(600, "new");  // about 24 KiB
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mountPoint = dir_ + "/small";
    SmallFileSystem small(mountPoint);
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string folder = c.stateOnTheFullDisk ? dir_ + "/folder" : mountPoint;
    MakeFolderAndFile(folder, c.folderWritable ? kNobody : 0, 0, 0755, kNobody, kNobody, 0644, old);
    const std::string home = c.stateOnTheFullDisk ? mountPoint : NobodyStateHome();
    if (c.stateOnTheFullDisk) {
      fs::create_directory(home + "/quill-daystone");
      chown((home + "/quill-daystone").c_str(), kNobody, kNobody);
      chmod((home + "/quill-daystone").c_str(), 0700);
    }
    FillFileSystem(mountPoint);
    const std::set<std::string> names = NamesIn(folder);
    const int fault = test::AsNobody([&] {
      setenv("XDG_STATE_HOME", home.c_str(), 1);
      if (chdir(folder.c_str()) != 0) _exit(test::kChildSetupFailed);
      DatesFile file;
      try {
        SaveTable(file, table, "dates.qd");
      } catch (const Fault& caught) {
        WriteBytes(dir_ + "/detail", caught.detail());
        throw;
      }
    });
    EXPECT_EQ(fault, kDiskFull);
    EXPECT_EQ(ReadFile(dir_ + "/detail"), "dates.qd: the disk is full; nothing was saved");
    fs::remove(dir_ + "/detail");
    EXPECT_EQ(ReadFile(folder + "/dates.qd"), old);
    EXPECT_EQ(NamesIn(folder), names) << "a temporary file is left";
    EXPECT_TRUE(NamesIn(home + "/quill-daystone").empty()) << "a journal is left";
    if (folder != mountPoint) fs::remove_all(folder);
  }
}

TEST_F(DatesSaveTest, FileSizeLimitDuringASaveInPlaceLeavesTheOldFile) {
  // A second link makes the save go in place for every user.
  const std::string old = FileBytes(TableOf(5, "old"));
  WriteBytes("dates.qd", old);
  ASSERT_EQ(link("dates.qd", "other.qd"), 0);
  const ino_t inode = StatOf("dates.qd").st_ino;
  const int fault = test::InChild([] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(test::kChildSetupFailed);
    DatesFile file;
    SaveTable(file, TableOf(600, "new"), "dates.qd");
  });
  EXPECT_EQ(fault, kDiskFull);
  EXPECT_EQ(ReadFile("dates.qd"), old);
  EXPECT_EQ(StatOf("dates.qd").st_ino, inode);
  EXPECT_EQ(NamesIn("."), (std::set<std::string>{"dates.qd", "other.qd"}));
  EXPECT_TRUE(NamesIn(OwnJournals()).empty());
}

// --- Files that are not dates files ---------------------------------------------------

TEST_F(DatesSaveTest, OnlyRegularFilesAreOpenedAndNothingWaits) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a FIFO", [] { mkfifo("dates.qd", 0666); }},
      {"a link to a FIFO",
       [] {
         mkfifo("pipe", 0666);
         symlink("pipe", "dates.qd");
       }},
      {"a link to a device", [] { symlink("/dev/zero", "DATES.QD"); }},
      {"a folder", [] { fs::create_directory("Dates.qd"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const std::set<std::string> names = NamesIn(".");
    for (const bool save : {false, true}) {
      const auto start = std::chrono::steady_clock::now();
      // A hang ends the child after ten seconds, and shows as a death.
      const int fault = test::InChild(
          [save] {
            DatesFile file;
            ReminderTable table = TableOf(1, "x");
            if (save) {
              SaveTable(file, table, "dates.qd");
            } else {
              file.OpenForReading("dates.qd");
              LoadTable(file, table);
            }
          },
          10);
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(fault, kPathFileAccessError) << (save ? "save" : "load");
      std::printf("%s, %s: fault after %lld ms\n", c.what, save ? "save" : "load",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
    EXPECT_EQ(NamesIn("."), names);
    for (const std::string& name : names) fs::remove_all(name);
  }
}

// --- Temporary files of saves that died -----------------------------------------------

// The number of a process that has ended.
pid_t DeadProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(DatesSaveTest, TemporaryFilesOfDeadSavesAreRemovedAndNothingElse) {
  const std::string dead = std::to_string(DeadProcess());
  const std::string alive = std::to_string(getpid());
  pid_t sleeper = fork();
  if (sleeper == 0) {
    pause();
    _exit(0);
  }
  const std::string other = std::to_string(sleeper);
  const std::vector<std::string> removed = {".dates.qd." + dead + ".123.tmp",
                                            ".dates.qd." + dead + ".0.tmp"};
  const std::vector<std::string> kept = {
      ".dates.qd." + alive + ".5.tmp",      // this process
      ".dates.qd." + other + ".7.tmp",      // another process that runs
      ".dates.qd." + dead + ".tmp",         // not the form of a temporary file
      ".dates.qd." + dead + ".1.tmp.keep",  //
      ".dates.qd.x" + dead + ".1.tmp",      //
      "dates.qd." + dead + ".1.tmp",        //
      ".other.qd." + dead + ".1.tmp",       // another file's
      ".DATES.QD." + dead + ".1.tmp",       //
  };
  for (const auto& name : removed) WriteBytes(name, "partial");
  for (const auto& name : kept) WriteBytes(name, "partial");
  fs::create_directory(".dates.qd." + dead + ".2.tmp");  // not a regular file
  WriteBytes("dates.qd", "END\r\n");

  DatesFile file;
  SaveTable(file, TableOf(2, "new"), "dates.qd");
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);

  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert("dates.qd");
  expected.insert(".dates.qd." + dead + ".2.tmp");
  EXPECT_EQ(NamesIn("."), expected);
  EXPECT_EQ(ReadFile("dates.qd"), FileBytes(TableOf(2, "new")));
}

}  // namespace
}  // namespace qd
