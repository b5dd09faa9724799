// Running RunUnixProgram in a child process, as a shell runs a program: in a
// folder of its own, input from /dev/null, standard output and error to
// files, the exit status and what it printed read back.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/unix_program.h"
#include "os/data_folder.h"
#include "support/read_file.h"
#include "support/scratch_directory.h"

namespace qd::test {

// What a run of RunUnixProgram in a child process printed and returned.
struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out, err;
};

// Runs RunUnixProgram over `arguments` (the program's name first) with
// `info` and `makeProgram` in a child process in `folder`, with no data
// folder set, standard input from /dev/null, standard output to `outPath`
// (the folder's file "out" when empty, and then read back) and standard error
// to the folder's file "err"; `setUp` runs in the child first.
inline ProgramRun RunProgramInChild(const ScratchDirectory& folder,
                                    std::vector<std::string> arguments, const ProgramInfo& info,
                                    const ProgramMaker& makeProgram,
                                    const std::function<void()>& setUp = {},
                                    std::string outPath = "") {
  const bool ownOut = outPath.empty();
  if (ownOut) outPath = folder.path() / "out";
  const std::string errPath = folder.path() / "err";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.path().c_str()) != 0) _exit(90);
    unsetenv(kDataFolderVariable);
    if (setUp) setUp();
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(91);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int status =
        RunUnixProgram(static_cast<int>(arguments.size()), argv.data(), info, makeProgram);
    std::fflush(nullptr);
    _exit(status);
  }
  ProgramRun run;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  if (ownOut) run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

}  // namespace qd::test
