// Running a piece of a test in a child process, as another user when asked:
// permissions are only real for a user other than root, and a child may
// change its user, its limits or its mounts without touching the test.
//
// Run by a user other than root, the suite still runs: a test that only
// root can run (other owners, mounts) begins with
//   if (geteuid() != 0) GTEST_SKIP() << "needs root to <what it does>";
// and ctest shows it as skipped; the end-to-end scripts call
// qd_require_root "<why>" (tests/e2e/lib.sh), which ends them with status 77.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "core/faults.h"

namespace qd::test {

// The unprivileged user (and group) the tests drop to.
inline constexpr uid_t kNobody = 65534;

// Exit statuses of InChild that are not fault numbers (a setup step failed, ...).
inline constexpr int kChildSetupFailed = 253;
inline constexpr int kChildThrewOther = 254;
inline constexpr int kChildDied = 255;

// Makes this process user and group kNobody with `groups` as its only
// supplementary groups, when it runs as root; false when that fails. An
// unprivileged test run stays the user it is.
inline bool BecomeNobody(const std::vector<gid_t>& groups = {}) {
  if (geteuid() != 0) return true;
  return setgroups(groups.size(), groups.data()) == 0 &&
         setresgid(kNobody, kNobody, kNobody) == 0 && setresuid(kNobody, kNobody, kNobody) == 0;
}

// Runs `action` in a child process and returns the child's exit status: the
// number of the fault it raised, 0 when it raised none, kChildDied when the
// child ended otherwise (a signal, or the watchdog after `seconds`).
inline int InChild(const std::function<void()>& action, unsigned seconds = 60) {
  const pid_t pid = fork();
  if (pid == 0) {
    // A hang ends the child instead of the test.
    alarm(seconds);
    int status = 0;
    try {
      action();
    } catch (const Fault& fault) {
      status = fault.number();
    } catch (...) {
      status = kChildThrewOther;
    }
    _exit(status);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return kChildDied;
  return WIFEXITED(status) ? WEXITSTATUS(status) : kChildDied;
}

// Runs `action` as kNobody (with `groups`) in a child process; as InChild.
inline int AsNobody(const std::function<void()>& action, const std::vector<gid_t>& groups = {},
                    unsigned seconds = 60) {
  return InChild(
      [&] {
        if (!BecomeNobody(groups)) _exit(kChildSetupFailed);
        action();
      },
      seconds);
}

}  // namespace qd::test
