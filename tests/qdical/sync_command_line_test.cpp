// The command line of qdical sync: its folder, its options, and what is wrong with one.
#include <gtest/gtest.h>

#include "qdical/command_line.h"

namespace qd {
namespace {

TEST(SyncCommandLine, TakesFoldersInOrderAndTheImportsOptions) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> folders;
    bool dryRun;
    std::optional<int> days;
    bool forceDelete = false;
  };
  const std::vector<Case> cases = {
      {{"sync", "cal"}, {"cal"}, false, std::nullopt},
      {{"sync", "--dry-run", "cal"}, {"cal"}, true, std::nullopt},
      {{"sync", "cal", "--days", "31"}, {"cal"}, false, 31},
      {{"sync", "--days=3660", "--dry-run", "cal"}, {"cal"}, true, 3660},
      {{"sync", "--", "-odd"}, {"-odd"}, false, std::nullopt},
      {{"sync", "-"}, {"-"}, false, std::nullopt},
      {{"sync", "work", "personal", "--days", "7"}, {"work", "personal"}, false, 7},
      {{"sync", "--force-delete", "a", "--dry-run", "b", "c"},
       {"a", "b", "c"},
       true,
       std::nullopt,
       true},
      {{"sync", "a", "--", "--force-delete"}, {"a", "--force-delete"}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = ReadIcalCommandLine(c.arguments);
    ASSERT_TRUE(std::holds_alternative<IcalCommandLine>(read)) << c.arguments.back();
    const IcalCommandLine& line = std::get<IcalCommandLine>(read);
    EXPECT_EQ(line.command, IcalCommand::kSync);
    EXPECT_EQ(line.folders, c.folders);
    EXPECT_EQ(line.forceDelete, c.forceDelete);
    EXPECT_EQ(line.input, "");
    EXPECT_EQ(line.dryRun, c.dryRun);
    EXPECT_EQ(line.days, c.days);
  }
}

TEST(SyncCommandLine, SaysWhatIsWrong) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"sync"}, "sync needs a calendar folder DIR"},
      {{"sync", "--dry-run"}, "sync needs a calendar folder DIR"},
      {{"import", "a", "b"}, "extra argument 'b'"},
      {{"import", "--force-delete", "a"}, "unknown option '--force-delete'"},
      {{"sync", "--days", "0", "cal"}, "--days takes a number of days from 1 to 3660, not '0'"},
      {{"sync", "--days", "1", "--days", "2", "cal"}, "--days is given twice"},
      {{"sync", "-o", "x", "cal"}, "unknown option '-o'"},
  };
  for (const auto& [arguments, message] : cases) {
    const auto read = ReadIcalCommandLine(arguments);
    const auto* error = std::get_if<UsageError>(&read);
    ASSERT_NE(error, nullptr) << message;
    EXPECT_EQ(error->message, message);
  }
  EXPECT_NE(kIcalUsage.find("qdical sync [--dry-run] [--force-delete] [--days N] DIR...\n"),
            std::string_view::npos);
}

}  // namespace
}  // namespace qd
