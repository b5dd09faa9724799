// qd_screen_capture: reads what `tmux capture-pane -p -e -N` printed on its
// standard input and either prints it as a screen file (no argument) or
// compares it with the screen file EXPECTED (`--compare EXPECTED`), printing
// the rows that differ and ending with status 1 when they do.
#include "screen_capture.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  const std::string capture{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};
  const qd::screens::Screen actual = qd::screens::ParseCapture(capture);
  if (argc == 1) {
    std::cout << qd::screens::FormatScreen(actual);
    return 0;
  }
  if (argc != 3 || std::string(argv[1]) != "--compare") {
    std::cerr << "usage: qd_screen_capture [--compare EXPECTED] < capture\n";
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  if (!file) {
    std::cerr << "qd_screen_capture: cannot read " << argv[2] << "\n";
    return 2;
  }
  std::ostringstream content;
  content << file.rdbuf();
  qd::screens::Screen expected;
  std::string error;
  if (!qd::screens::ParseScreenFile(content.str(), expected, error)) {
    std::cerr << "qd_screen_capture: " << argv[2] << ": " << error << "\n";
    return 2;
  }
  const std::string report = qd::screens::CompareScreens(expected, actual);
  if (report.empty()) return 0;
  std::cout << report;
  return 1;
}
