// The command table itself, and the texts that come from it: every command has a key and
// every key one row; --help and the man page list every key of the help overlay, in its
// order and with its words.
#include "app/CommandLine.h"
#include "app/Commands.h"
#include "render/Gl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> helpKeys() {
  std::vector<std::string> keys;
  for (const HelpRow& row : helpRows()) keys.push_back(row.key);
  return keys;
}

// The lines of `text` from the one after `first` up to the next empty line.
std::vector<std::string> linesAfter(const std::string& text, const std::string& first) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (inside && line.empty()) break;
    if (inside) lines.push_back(line);
    if (line == first) inside = true;
  }
  return lines;
}

// The keys of the man page's KEYS section: the argument of each .B line after a .TP, with
// the roff escape of '-' undone.
std::vector<std::string> manPageKeys() {
  std::ifstream page(std::string(ASTROLUME_SOURCE_DIR) + "/docs/astrolume.1");
  std::vector<std::string> keys;
  std::string line, previous;
  bool inKeys = false;
  while (std::getline(page, line)) {
    if (line.rfind(".SH ", 0) == 0) inKeys = line == ".SH KEYS";
    if (inKeys && previous == ".TP" && line.rfind(".B ", 0) == 0) {
      std::string key = line.substr(3);
      for (size_t at; (at = key.find("\\-")) != std::string::npos;) key.erase(at, 1);
      keys.push_back(key);
    }
    previous = line;
  }
  return keys;
}

TEST(CommandTable, EveryCommandHasAKeyAndEveryKeyOneRow) {
  const std::vector<CommandRow>& table = commandTable();
  std::set<int> keys;
  std::vector<int> rowsOf(kCommandCount, 0);
  for (const CommandRow& row : table) {
    SCOPED_TRACE(row.label ? row.label : "(a row of the line above)");
    if (row.key != kNoKey) {
      ASSERT_GE(row.key, 0);
      ASSERT_LT(row.key, kKeyCount);
      EXPECT_TRUE(keys.insert(row.key).second) << "key " << row.key << " has two rows";
      ++rowsOf[static_cast<int>(row.command)];
    }
    if (row.heldWith != kNoKey) {
      EXPECT_GE(row.heldWith, 0);
      EXPECT_LT(row.heldWith, kKeyCount);
    }
    EXPECT_EQ(row.label == nullptr, row.help == nullptr) << "a label goes with its help";
  }
  ASSERT_FALSE(table.empty());
  EXPECT_NE(table.front().label, nullptr) << "the first row starts a line of help";
  for (int command = 0; command < kCommandCount; ++command) {
    if (static_cast<Command>(command) == Command::none) continue;
    EXPECT_GT(rowsOf[command], 0) << "command " << command << " has no key";
  }
  // The one chord: Enter's press while Left Alt is down.
  int chords = 0;
  for (const CommandRow& row : table) {
    if (row.heldWith == kNoKey) continue;
    ++chords;
    EXPECT_EQ(row.key, GLFW_KEY_ENTER);
    EXPECT_EQ(row.heldWith, GLFW_KEY_LEFT_ALT);
    EXPECT_EQ(row.edge, Edge::press);
  }
  EXPECT_EQ(chords, 1);
}

TEST(CommandTable, UsageListsEveryKeyOfTheHelpOverlayInItsOrder) {
  const std::vector<std::string> lines = linesAfter(usageText(), "Keys:");
  const std::vector<HelpRow>& rows = helpRows();
  ASSERT_EQ(lines.size(), rows.size()) << usageText();
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& line = lines[i];
    const std::string key = std::string("  ") + rows[i].key + " ";
    const std::string action = rows[i].action;
    EXPECT_EQ(line.rfind(key, 0), 0u) << line;
    ASSERT_GE(line.size(), action.size()) << line;
    EXPECT_EQ(line.substr(line.size() - action.size()), action) << line;
    // The help in one column, as the options' is, where the key leaves room.
    if (key.size() < 21) {
      EXPECT_EQ(line.find_first_not_of(' ', key.size()), 21u) << line;
    }
  }
  // The keys that --help once lacked.
  for (const char* key : {"] / [", ". / ,", "Home / End", "H", "E", "F12"}) {
    bool found = false;
    for (const std::string& line : lines)
      found = found || line.rfind(std::string("  ") + key + " ", 0) == 0;
    EXPECT_TRUE(found) << key;
  }
}

TEST(CommandTable, ManPageListsEveryKeyOfTheHelpOverlayInItsOrder) {
  const std::vector<std::string> man = manPageKeys();
  ASSERT_GT(man.size(), 10u) << "the man page's KEYS section was not found";
  EXPECT_EQ(man, helpKeys());
}

}  // namespace
