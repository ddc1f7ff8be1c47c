// The manual page against the code it describes: every command and each of its options from the
// command table, and every exit status that the help text lists.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ulvano/commands/table.h"
#include "ulvano/main/run.h"

namespace ulvano::cli {
namespace {

// The page as text: font changes dropped and escaped hyphens made plain, lines kept.
std::string pageText() {
  std::ifstream in(ULVANO_MAN_PAGE);
  std::stringstream read;
  read << in.rdbuf();
  std::string roff = read.str(), text;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff.compare(i, 2, "\\-") == 0) {
      text += '-';
      ++i;
    } else if (roff.compare(i, 2, "\\f") == 0 && i + 2 < roff.size()) {
      i += 2;
    } else {
      text += roff[i];
    }
  }
  return text;
}

// The lines of each part that begins with a line starting with the marker, by the rest of it.
std::map<std::string, std::string> parts(const std::string& text, const std::string& marker) {
  std::map<std::string, std::string> found;
  std::istringstream lines(text);
  std::string* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".SH ") && marker != ".SH ") current = nullptr;
    if (line.starts_with(marker)) {
      current = &found[line.substr(marker.size())];
    } else if (current != nullptr) {
      *current += line + "\n";
    }
  }
  return found;
}

bool hasOption(const std::string& text, const std::string& name) {
  const std::string option = "--" + name;
  for (auto at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
    const char after = at + option.size() < text.size() ? text[at + option.size()] : ' ';
    if (!(after >= 'a' && after <= 'z') && after != '-') return true;
  }
  return false;
}

TEST(manPage, everyCommandWithEachOfItsOptions) {
  const std::string text = pageText();
  const auto sections = parts(text, ".SH ");
  for (const char* name :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
    EXPECT_TRUE(sections.contains(name)) << name;
  // Each command has a subsection of COMMANDS, named by its command word.
  std::map<std::string, std::string> commands;
  for (const auto& [title, body] : parts(sections.at("COMMANDS"), ".SS "))
    commands[title.substr(0, title.find(' '))] += body;
  for (const commands::command& row : commands::commandTable()) {
    const std::string command(row.name);
    ASSERT_TRUE(commands.contains(command)) << command;
    EXPECT_NE(sections.at("SYNOPSIS").find("ulvano " + command), std::string::npos) << command;
    for (const commands::option& o : row.options) {
      const std::string name(o.name);
      EXPECT_TRUE(hasOption(commands.at(command), name)) << command << " --" << name;
      EXPECT_TRUE(hasOption(sections.at("SYNOPSIS"), name)) << "--" << name;
    }
  }
  EXPECT_EQ(commands.size(), commands::commandTable().size());
}

TEST(manPage, theExitStatusesOfTheHelpText) {
  // The statuses the help lists: every number after "Exit codes:".
  const std::string help = helpText();
  std::set<std::string> listed, described;
  std::string number;
  for (char c : help.substr(help.find("Exit codes:")) + " ") {
    if (c >= '0' && c <= '9') {
      number += c;
    } else if (!number.empty()) {
      listed.insert(number);
      number.clear();
    }
  }
  // The page's statuses: the tags of EXIT STATUS.
  std::istringstream lines(parts(pageText(), ".SH ").at("EXIT STATUS"));
  for (std::string line; std::getline(lines, line);)
    if (line == ".TP" && std::getline(lines, line) && line.starts_with(".B ")) described.insert(line.substr(3));
  EXPECT_EQ(listed.size(), 14u);
  EXPECT_EQ(described, listed);
}

}  // namespace
}  // namespace ulvano::cli
