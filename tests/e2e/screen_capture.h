// Screen files for the end-to-end tests: turns what `tmux capture-pane -p -e -N`
// prints (text with SGR colour sequences) into rows of text and rows of PC
// foreground colours, and compares such a screen with an expected screen file
// (format in tests/screens/README.md).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qd::screens {

// One screen: the text of each row (UTF-8, one code point per cell), the
// foreground of each cell as a hex digit ('.' for blank cells) and the
// background of each cell as a hex digit.
struct Screen {
  std::vector<std::string> text;
  std::vector<std::string> colours;
  std::vector<std::string> backgrounds;
};

// The separator line between the text rows and the colour rows of a screen file.
inline constexpr std::string_view kSeparator = "--- colours ---";

// The separator before a screen file's optional background rows; without them
// every cell is expected on black.
inline constexpr std::string_view kBackgroundSeparator = "--- backgrounds ---";

// The text cell that matches any one character in an expected screen (not a
// code page 437 glyph, so no program can show it).
inline constexpr std::string_view kAnyCharacter = "\u00a4";

// The PC colour (0-15) of ANSI colour `ansi` (0-7), brightened by `bright`.
inline int PcFromAnsi(int ansi, bool bright) {
  static constexpr std::array<int, 8> kPc = {0, 4, 2, 6, 1, 5, 3, 7};
  return kPc[static_cast<std::size_t>(ansi & 7)] + (bright ? 8 : 0);
}

// The PC colour nearest to the true colour `r`, `g`, `b` on the VGA palette.
inline int PcFromRgb(int r, int g, int b) {
  static constexpr std::array<std::array<int, 3>, 16> kVga = {{
      {0, 0, 0},
      {0, 0, 170},
      {0, 170, 0},
      {0, 170, 170},
      {170, 0, 0},
      {170, 0, 170},
      {170, 85, 0},
      {170, 170, 170},
      {85, 85, 85},
      {85, 85, 255},
      {85, 255, 85},
      {85, 255, 255},
      {255, 85, 85},
      {255, 85, 255},
      {255, 255, 85},
      {255, 255, 255},
  }};
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    const long dr = r - kVga[i][0], dg = g - kVga[i][1], db = b - kVga[i][2];
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// The PC colour of entry `n` of the xterm 256-colour palette.
inline int PcFrom256(int n) {
  if (n < 8) return PcFromAnsi(n, false);
  if (n < 16) return PcFromAnsi(n - 8, true);
  if (n < 232) {
    static constexpr std::array<int, 6> kLevel = {0, 95, 135, 175, 215, 255};
    n -= 16;
    return PcFromRgb(kLevel[n / 36], kLevel[(n / 6) % 6], kLevel[n % 6]);
  }
  const int grey = 8 + (n - 232) * 10;
  return PcFromRgb(grey, grey, grey);
}

// The graphic state that SGR sequences change.
struct Pen {
  int ansi = -1;  // ANSI base colour 0-7 from 30-37, or -1
  int pc = -1;    // a colour given directly (90-97, 38;5, 38;2), or -1
  bool bold = false;
  bool reverse = false;
  int bgPc = 0;  // the background, for reverse video

  // The PC foreground of a cell drawn with this pen; the terminal's default is 7.
  int Foreground() const { return reverse ? bgPc : Ink(); }

  // The PC background of a cell drawn with this pen; the terminal's default is 0.
  int Background() const { return reverse ? Ink() : bgPc; }

  // The foreground colour as set, before reverse video.
  int Ink() const {
    if (pc >= 0) return pc;
    if (ansi >= 0) return PcFromAnsi(ansi, bold);
    return bold ? 15 : 7;
  }
};

// Applies the SGR parameters `params` ("1;38;5;12", "38:5:12", "") to `pen`.
inline void ApplySgr(std::string_view params, Pen& pen) {
  // Split into parameters (';'), each a list of sub-parameters (':').
  std::vector<std::vector<int>> list;
  list.emplace_back();
  std::string number;
  auto flush = [&]() {
    list.back().push_back(number.empty() ? 0 : std::atoi(number.c_str()));
    number.clear();
  };
  for (char c : params) {
    if (c == ';') {
      flush();
      list.emplace_back();
    } else if (c == ':') {
      flush();
    } else if (c >= '0' && c <= '9') {
      number += c;
    }
  }
  flush();

  // An extended colour: "38;5;n" / "38;2;r;g;b" across parameters, or "38:5:n" in one.
  auto extended = [&](std::size_t& i, int& out) {
    std::vector<int> args(list[i].begin() + 1, list[i].end());
    if (args.empty()) {
      for (std::size_t j = i + 1; j < list.size() && args.size() < 4; ++j) {
        args.push_back(list[j][0]);
        if (args[0] == 5 && args.size() == 2) break;
      }
      i += args.size();
    }
    if (args.size() >= 2 && args[0] == 5) out = PcFrom256(args[1]);
    if (args.size() >= 4 && args[0] == 2) {
      // "38:2::r:g:b" carries an empty colour-space id before r.
      const std::size_t base = args.size() >= 5 ? 2 : 1;
      out = PcFromRgb(args[base], args[base + 1], args[base + 2]);
    }
  };

  for (std::size_t i = 0; i < list.size(); ++i) {
    const int code = list[i][0];
    if (code == 0) {
      pen = Pen{};
    } else if (code == 1) {
      pen.bold = true;
    } else if (code == 22) {
      pen.bold = false;
    } else if (code == 7) {
      pen.reverse = true;
    } else if (code == 27) {
      pen.reverse = false;
    } else if (code >= 30 && code <= 37) {
      pen.ansi = code - 30;
      pen.pc = -1;
    } else if (code == 38) {
      int out = -1;
      extended(i, out);
      pen.ansi = -1;
      pen.pc = out;
    } else if (code == 39) {
      pen.ansi = -1;
      pen.pc = -1;
    } else if (code >= 40 && code <= 47) {
      pen.bgPc = PcFromAnsi(code - 40, false);
    } else if (code == 48) {
      int out = 0;
      extended(i, out);
      pen.bgPc = out;
    } else if (code == 49) {
      pen.bgPc = 0;
    } else if (code >= 90 && code <= 97) {
      pen.ansi = -1;
      pen.pc = PcFromAnsi(code - 90, true);
    } else if (code >= 100 && code <= 107) {
      pen.bgPc = PcFromAnsi(code - 100, true);
    }
  }
}

// The length in bytes of the UTF-8 sequence that starts with byte `lead`.
inline std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xe0) == 0xc0) return 2;
  if ((lead & 0xf0) == 0xe0) return 3;
  if ((lead & 0xf8) == 0xf0) return 4;
  return 1;
}

// The hex digit of colour `pc`.
inline char HexDigit(int pc) {
  return "0123456789abcdef"[pc & 15];
}

// Converts a capture (text with SGR sequences) into a screen; the pen carries
// over from one row to the next, as tmux leaves it.
inline Screen ParseCapture(std::string_view capture) {
  Screen screen;
  Pen pen;
  std::string text, colours, backgrounds;
  std::size_t i = 0;
  auto endRow = [&]() {
    screen.text.push_back(text);
    screen.colours.push_back(colours);
    screen.backgrounds.push_back(backgrounds);
    text.clear();
    colours.clear();
    backgrounds.clear();
  };
  while (i < capture.size()) {
    const unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      endRow();
      ++i;
    } else if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      // A CSI sequence: parameters, then a final byte; only SGR ('m') counts.
      std::size_t j = i + 2;
      while (j < capture.size() && !(capture[j] >= 0x40 && capture[j] <= 0x7e)) ++j;
      if (j < capture.size() && capture[j] == 'm') ApplySgr(capture.substr(i + 2, j - i - 2), pen);
      i = j + 1;
    } else if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == ']') {
      // An OSC sequence (a hyperlink, say): skipped up to BEL or ST.
      std::size_t j = i + 2;
      while (j < capture.size() && capture[j] != '\a' &&
             !(capture[j] == 0x1b && j + 1 < capture.size() && capture[j + 1] == '\\'))
        ++j;
      i = j + (j < capture.size() && capture[j] == '\a' ? 1 : 2);
    } else if (c == 0x1b) {
      i += 2;  // another two-byte escape: no cell
    } else if (c == '\r') {
      ++i;
    } else {
      const std::size_t length = std::min(Utf8Length(c), capture.size() - i);
      text.append(capture.substr(i, length));
      colours += c == ' ' ? '.' : HexDigit(pen.Foreground());
      backgrounds += HexDigit(pen.Background());
      i += length;
    }
  }
  if (!text.empty() || !colours.empty()) endRow();
  return screen;
}

// The UTF-8 code points of `row`, one string per cell.
inline std::vector<std::string> Cells(std::string_view row) {
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < row.size();) {
    const std::size_t length =
        std::min(Utf8Length(static_cast<unsigned char>(row[i])), row.size() - i);
    cells.emplace_back(row.substr(i, length));
    i += length;
  }
  return cells;
}

// `row` without the blanks at its end.
inline std::string TrimEnd(std::string_view row) {
  while (!row.empty() && (row.back() == ' ' || row.back() == '\r')) row.remove_suffix(1);
  return std::string(row);
}

// `row` without the characters `c` at its end.
inline std::string TrimEndOf(std::string row, char c) {
  while (!row.empty() && row.back() == c) row.pop_back();
  return row;
}

// The screen in the screen-file form: text rows, the separator, colour rows,
// each without trailing blanks or dots; background rows only when some cell
// is not on black.
inline std::string FormatScreen(const Screen& screen) {
  std::string out;
  for (const std::string& row : screen.text) out += TrimEnd(row) + "\n";
  out += std::string(kSeparator) + "\n";
  for (const std::string& row : screen.colours) out += TrimEndOf(row, '.') + "\n";
  bool allBlack = true;
  for (const std::string& row : screen.backgrounds) {
    allBlack = allBlack && row.find_first_not_of('0') == std::string::npos;
  }
  if (!allBlack) {
    out += std::string(kBackgroundSeparator) + "\n";
    for (const std::string& row : screen.backgrounds) out += TrimEndOf(row, '0') + "\n";
  }
  return out;
}

// Reads a screen file; false (with `error` set) when it is malformed.
inline bool ParseScreenFile(std::string_view file, Screen& screen, std::string& error) {
  screen = Screen{};
  std::vector<std::string>* section = &screen.text;
  bool sawColours = false, sawBackgrounds = false;
  std::istringstream lines{std::string(file)};
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == kSeparator) {
      if (sawColours || sawBackgrounds) {
        error = "a misplaced separator line '" + line + "'";
        return false;
      }
      sawColours = true;
      section = &screen.colours;
      continue;
    }
    if (line == kBackgroundSeparator) {
      if (!sawColours || sawBackgrounds) {
        error = "a misplaced separator line '" + line + "'";
        return false;
      }
      sawBackgrounds = true;
      section = &screen.backgrounds;
      continue;
    }
    section->push_back(line);
  }
  if (!sawColours) {
    error = "no separator line '" + std::string(kSeparator) + "'";
    return false;
  }
  return true;
}

// The character at cell `i` of `cells`, a blank beyond the end.
inline std::string CellAt(const std::vector<std::string>& cells, std::size_t i) {
  return i < cells.size() ? cells[i] : std::string(" ");
}

// The colour at cell `i` of `row`, `beyond` past its end.
inline char ColourAt(const std::string& row, std::size_t i, char beyond = '.') {
  return i < row.size() ? row[i] : beyond;
}

// Row `r` of `rows`, empty beyond the end.
inline std::string RowAt(const std::vector<std::string>& rows, std::size_t r) {
  return r < rows.size() ? rows[r] : std::string();
}

// Compares `actual` with `expected` row by row; returns a readable report of
// the rows that differ (empty when the screens match). Text is compared cell by
// cell (blanks after the end, the any-character cell matches everything);
// colours only where the expected map has a digit; backgrounds as the
// expected background rows say, or black for every cell when it has none.
inline std::string CompareScreens(const Screen& expected, const Screen& actual) {
  std::ostringstream report;
  const bool allBlack = expected.backgrounds.empty();
  const std::size_t rows = std::max({expected.text.size(), expected.colours.size(),
                                     expected.backgrounds.size(), actual.text.size()});
  for (std::size_t r = 0; r < rows; ++r) {
    const std::string expectedText = RowAt(expected.text, r), actualText = RowAt(actual.text, r);
    const std::string expectedColours = RowAt(expected.colours, r);
    const std::string actualColours = RowAt(actual.colours, r);
    const std::string expectedBackgrounds = RowAt(expected.backgrounds, r);
    const std::string actualBackgrounds = RowAt(actual.backgrounds, r);
    const auto expectedCells = Cells(expectedText), actualCells = Cells(actualText);
    const std::size_t width =
        std::max({expectedCells.size(), actualCells.size(), expectedColours.size(),
                  expectedBackgrounds.size(), actualBackgrounds.size()});
    std::string textMarks, colourMarks, backgroundMarks;
    bool textDiffers = false, colourDiffers = false, backgroundDiffers = false;
    for (std::size_t c = 0; c < width; ++c) {
      const std::string want = CellAt(expectedCells, c), got = CellAt(actualCells, c);
      const bool cellDiffers = want != std::string(kAnyCharacter) && want != got;
      textMarks += cellDiffers ? '^' : ' ';
      textDiffers = textDiffers || cellDiffers;

      const char wantColour = ColourAt(expectedColours, c), gotColour = ColourAt(actualColours, c);
      const bool colourCellDiffers = wantColour != '.' && wantColour != gotColour;
      colourMarks += colourCellDiffers ? '^' : ' ';
      colourDiffers = colourDiffers || colourCellDiffers;

      const char wantBackground = allBlack ? '0' : ColourAt(expectedBackgrounds, c, '0');
      const char gotBackground = ColourAt(actualBackgrounds, c, '0');
      const bool backgroundCellDiffers = wantBackground != '.' && wantBackground != gotBackground;
      backgroundMarks += backgroundCellDiffers ? '^' : ' ';
      backgroundDiffers = backgroundDiffers || backgroundCellDiffers;
    }
    char label[32];
    std::snprintf(label, sizeof label, "row %2zu", r + 1);
    if (textDiffers) {
      report << label << " text    expected |" << TrimEnd(expectedText) << "\n"
             << "       text    actual   |" << TrimEnd(actualText) << "\n"
             << "                        |" << TrimEnd(textMarks) << "\n";
    }
    if (colourDiffers) {
      report << label << " colours expected |" << expectedColours << "\n"
             << "       colours actual   |" << TrimEndOf(actualColours, '.') << "\n"
             << "                        |" << TrimEnd(colourMarks) << "\n";
    }
    if (backgroundDiffers) {
      report << label << " backgr. expected |"
             << (allBlack ? "(all black)" : TrimEndOf(expectedBackgrounds, '0')) << "\n"
             << "       backgr. actual   |" << TrimEndOf(actualBackgrounds, '0') << "\n"
             << "                        |" << TrimEnd(backgroundMarks) << "\n";
    }
  }
  return report.str();
}

}  // namespace qd::screens
