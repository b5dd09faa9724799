// run_repeat: starts a program N times, input from /dev/null and output to a
// file, and prints the wall time of each run's median, mean and minimum, and
// the largest peak resident set of the runs.
//
// Usage: run_repeat N OUTPUT_FILE PROGRAM [ARGS...]
// Prints: runs=N median_ms=... mean_ms=... min_ms=... maxrss_kib=... failures=K
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: run_repeat N OUTPUT_FILE PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::vector<double> times;
  long maxrss = 0;
  int failures = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
      std::perror("run_repeat: fork");
      return 1;
    }
    if (child == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      execvp(argv[3], argv + 3);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    maxrss = std::max(maxrss, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const double mean = std::accumulate(times.begin(), times.end(), 0.0) / times.size();
  std::printf("runs=%d median_ms=%.3f mean_ms=%.3f min_ms=%.3f maxrss_kib=%ld failures=%d\n", runs,
              sorted[sorted.size() / 2], mean, sorted.front(), maxrss, failures);
  return failures ? 1 : 0;
}
