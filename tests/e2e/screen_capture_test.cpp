// The screen-file converter of the end-to-end tests: SGR colours from tmux
// captures into PC colour maps, and the comparison with expected screens.
#include "screen_capture.h"

#include <gtest/gtest.h>

namespace qd::screens {
namespace {

// The colour map of the first row of `capture`.
std::string Colours(std::string_view capture, std::size_t row = 0) {
  return ParseCapture(capture).colours.at(row);
}

// A screen file built from text rows and colour rows.
Screen Expected(std::vector<std::string> text, std::vector<std::string> colours) {
  return Screen{std::move(text), std::move(colours), {}};
}

TEST(ScreenCaptureColours, AnsiColoursInPcOrder) {
  // 30-37 are black, red, green, yellow, blue, magenta, cyan, white: PC 0, 4, 2, 6, 1, 5, 3, 7.
  EXPECT_EQ(Colours("\x1b[30mA\x1b[31mB\x1b[32mC\x1b[33mD\x1b[34mE\x1b[35mF\x1b[36mG\x1b[37mH"),
            "04261537");
  EXPECT_EQ(Colours("\x1b[90mA\x1b[91mB\x1b[92mC\x1b[93mD\x1b[94mE\x1b[95mF\x1b[96mG\x1b[97mH"),
            "8cae9dbf");
}

TEST(ScreenCaptureColours, BoldBrightensTheBaseColoursInEitherOrder) {
  EXPECT_EQ(Colours("\x1b[1;31mA\x1b[22mB"), "c4");
  EXPECT_EQ(Colours("\x1b[31;1mA"), "c");
  EXPECT_EQ(Colours("\x1b[1m\x1b[34mA"), "9");
  // Bold does not change a colour that is bright already.
  EXPECT_EQ(Colours("\x1b[1;95mA"), "d");
}

TEST(ScreenCaptureColours, ExtendedColourForms) {
  EXPECT_EQ(Colours("\x1b[38;5;12mA\x1b[38;5;6mB\x1b[38:5:13mC"), "93d");
  EXPECT_EQ(Colours("\x1b[38;2;170;85;0mA\x1b[38;2;255;255;85mB\x1b[38:2::85:85:85mC"), "6e8");
  // A 256-colour cube entry goes to the nearest PC colour: 203 is (255, 95, 95).
  EXPECT_EQ(Colours("\x1b[38;5;203mA"), "c");
  // The background's extended form does not touch the foreground.
  EXPECT_EQ(Colours("\x1b[92m\x1b[48;5;4mA\x1b[48;2;0;0;170mB"), "aa");
}

TEST(ScreenCaptureColours, ResetsAndDefaults) {
  EXPECT_EQ(Colours("\x1b[91mA\x1b[0mB\x1b[91mC\x1b[mD\x1b[91mE\x1b[39mF"), "c7c7c7");
  EXPECT_EQ(Colours("\x1b[91;44mA\x1b[7mB\x1b[27mC"), "c1c");
}

TEST(ScreenCaptureColours, StateCarriesOverRows) {
  const Screen screen = ParseCapture("\x1b[93mAB\nCD\n\x1b[92mE\n");
  ASSERT_EQ(screen.colours.size(), 3u);
  EXPECT_EQ(screen.colours[1], "ee");
  EXPECT_EQ(screen.colours[2], "a");
}

TEST(ScreenCaptureText, BlanksAreDontCareAndGlyphsAreOneCellEach) {
  const Screen screen = ParseCapture(
      "\x1b[97m*A  \x1b[95m\u2524"
      "10\u251c\n");
  EXPECT_EQ(screen.text[0],
            "*A  \u2524"
            "10\u251c");
  EXPECT_EQ(screen.colours[0], "ff..dddd");
  EXPECT_EQ(Cells(screen.text[0]).size(), 8u);
}

TEST(ScreenCaptureText, OtherSequencesLeaveNoCells) {
  // A cursor move, an OSC hyperlink and a colon sub-parameter code (underline style).
  const Screen screen = ParseCapture("\x1b[2CA\x1b]8;;http://x\x1b\\B\x1b]0;t\aC\x1b[4:3mD");
  EXPECT_EQ(screen.text[0], "ABCD");
  EXPECT_EQ(screen.colours[0], "7777");
}

TEST(ScreenFile, FormatReadsBackAndDropsTrailingBlanks) {
  const Screen screen = ParseCapture("\x1b[97mAB  \n\n\x1b[92mC   \n");
  const std::string file = FormatScreen(screen);
  EXPECT_EQ(file, "AB\n\nC\n--- colours ---\nff\n\na\n");
  Screen back;
  std::string error;
  ASSERT_TRUE(ParseScreenFile(file, back, error)) << error;
  EXPECT_EQ(CompareScreens(back, screen), "");
}

TEST(ScreenFile, MalformedFilesAreRefused) {
  Screen screen;
  std::string error;
  EXPECT_FALSE(ParseScreenFile("text only\n", screen, error));
  EXPECT_NE(error.find("separator"), std::string::npos);
  EXPECT_FALSE(ParseScreenFile("a\n--- colours ---\nf\n--- colours ---\n", screen, error));
}

TEST(ScreenCompare, MatchingScreens) {
  const Screen actual = ParseCapture(
      "\x1b[97mAB\x1b[95m\u2524"
      "10:01\n\nX\n");
  // The any-character cell, '.' colours, missing rows and trailing blanks all match.
  EXPECT_EQ(CompareScreens(Expected({"AB\u2524"
                                     "10:\u00a4\u00a4",
                                     "   "},
                                    {"f.ddd.d", ""}),
                           actual),
            "row  3 text    expected |\n"
            "       text    actual   |X\n"
            "                        |^\n");
  EXPECT_EQ(CompareScreens(Expected({"AB\u2524"
                                     "10:\u00a4\u00a4",
                                     "", "X"},
                                    {"f.ddd.d", "", "d"}),
                           actual),
            "");
}

TEST(ScreenCompare, ADifferentColourIsReportedUnderItsCell) {
  const Screen actual = ParseCapture("\x1b[97mAB\x1b[91mC\n");
  EXPECT_EQ(CompareScreens(Expected({"ABC"}, {"ffa"}), actual),
            "row  1 colours expected |ffa\n"
            "       colours actual   |ffc\n"
            "                        |  ^\n");
}

TEST(ScreenCompare, ADifferentOrMissingCharacterIsReported) {
  const Screen actual = ParseCapture("ABC\n");
  EXPECT_NE(CompareScreens(Expected({"ABD"}, {}), actual), "");
  EXPECT_NE(CompareScreens(Expected({"ABCD"}, {}), actual), "");
  EXPECT_NE(CompareScreens(Expected({"AB"}, {}), actual), "");
  // An expected blank does not match a glyph.
  EXPECT_NE(CompareScreens(Expected({"A C"}, {}), actual), "");
}

TEST(ScreenBackgrounds, EveryCellIsExpectedOnBlackUnlessTheFileSaysOtherwise) {
  // Default and black backgrounds, blanks included, match a file without background rows.
  EXPECT_EQ(CompareScreens(Expected({"AB C"}, {"f7.7"}),
                           ParseCapture("\x1b[97;40mA\x1b[49;37mB \x1b[40mC")),
            "");
  // A blue cell, even a blank one, is reported.
  EXPECT_EQ(CompareScreens(Expected({"A B"}, {}), ParseCapture("A\x1b[44m \x1b[49mB")),
            "row  1 backgr. expected |(all black)\n"
            "       backgr. actual   |01\n"
            "                        | ^\n");
  // Reverse video puts the ink behind the cell.
  EXPECT_NE(CompareScreens(Expected({"A"}, {}), ParseCapture("\x1b[7;97mA")), "");
}

TEST(ScreenBackgrounds, BackgroundRowsAreWrittenAndReadWhenNeeded) {
  const Screen screen = ParseCapture("\x1b[93;44mA\x1b[49mB\n\x1b[41mC\n");
  const std::string file = FormatScreen(screen);
  EXPECT_EQ(file, "AB\nC\n--- colours ---\nee\ne\n--- backgrounds ---\n1\n4\n");
  Screen back;
  std::string error;
  ASSERT_TRUE(ParseScreenFile(file, back, error)) << error;
  EXPECT_EQ(CompareScreens(back, screen), "");
  // '.' in the background rows does not care.
  EXPECT_EQ(CompareScreens(Expected({"AB", "C"}, {}), screen).empty(), false);
  back.backgrounds = {".", "."};
  EXPECT_EQ(CompareScreens(back, screen), "");
  EXPECT_FALSE(ParseScreenFile("A\n--- backgrounds ---\n--- colours ---\n", back, error));
}

}  // namespace
}  // namespace qd::screens
