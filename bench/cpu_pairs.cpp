// cpu_pairs: the processor time of two programs, run in turn (A B A B ...),
// so that whatever else loads the machine weighs on both alike.
//
// Usage: cpu_pairs [--runs N] [--warmup N] [--output FILE] -- A [ARGS...] -- B [ARGS...]
//   --runs N       the pairs measured (300)
//   --warmup N     pairs run first and not counted (30)
//   --output FILE  each run's standard output, written afresh (default: /dev/null)
// Each run has /dev/null as its standard input and its standard error. The
// processor time of a run is its user + system time as wait4 reports it
// (from the exec on, the loader and the kernel's work for it included). At
// the end it prints one line of figures:
//   a_cpu_s=... b_cpu_s=... ratio=... pairs=... failed=...
// (a_cpu_s and b_cpu_s are the medians of the runs, ratio the median of the
// pairs' ratios A/B, failed the runs that did not end with status 0).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Usage() {
  std::fputs(
      "usage: cpu_pairs [--runs N] [--warmup N] [--output FILE] -- A [ARGS...] -- B [ARGS...]\n",
      stderr);
  std::exit(2);
}

// Runs `argv` once; its user + system time in seconds, or -1 when it could not run or failed.
double RunOnce(const std::vector<char*>& argv, const std::string& output) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 300;
  long warmup = 30;
  std::string output = "/dev/null";
  int at = 1;
  for (; at < argc; ++at) {
    const std::string_view arg = argv[at];
    if (arg == "--") break;
    if (at + 1 >= argc) Usage();
    if (arg == "--runs") {
      runs = std::atol(argv[++at]);
    } else if (arg == "--warmup") {
      warmup = std::atol(argv[++at]);
    } else if (arg == "--output") {
      output = argv[++at];
    } else {
      Usage();
    }
  }
  if (runs < 1 || warmup < 0) Usage();
  // The two commands, each after its "--".
  std::vector<char*> commands[2];
  int which = -1;
  for (; at < argc; ++at) {
    if (std::string_view(argv[at]) == "--" && which < 1) {
      ++which;
      continue;
    }
    if (which < 0) Usage();
    commands[which].push_back(argv[at]);
  }
  if (commands[0].empty() || commands[1].empty()) Usage();
  commands[0].push_back(nullptr);
  commands[1].push_back(nullptr);

  std::vector<double> a, b, ratios;
  long failed = 0;
  for (long i = 0; i < warmup + runs; ++i) {
    const double ta = RunOnce(commands[0], output);
    const double tb = RunOnce(commands[1], output);
    if (ta < 0 || tb < 0) {
      ++failed;
      continue;
    }
    if (i < warmup) continue;
    a.push_back(ta);
    b.push_back(tb);
    if (tb > 0) ratios.push_back(ta / tb);
  }
  std::printf("a_cpu_s=%.6f b_cpu_s=%.6f ratio=%.4f pairs=%zu failed=%ld\n", Median(a), Median(b),
              Median(ratios), a.size(), failed);
  return failed == 0 ? 0 : 1;
}
