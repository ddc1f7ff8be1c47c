// The command line as positional words and long options, and endpoint names PLATFORM/ACTION.
// Which options a command takes is the table's; the parser asks it only which take no value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ulvano/base/failures.h"
#include "ulvano/http/query.h"

namespace ulvano::commands {

struct flag {
  std::string name;   // without the dashes; never empty, never holds "="
  std::string value;  // "true" for an option that takes no value
};

struct optionValue {
  std::string value;
  bool present = false;
};

struct arguments {
  std::vector<std::string> words;  // positional words, the command word first
  std::vector<flag> flags;         // in command-line order, duplicates included
  bool optionsEnded = false;       // a "--" stood among them: every word after it is positional
  // Only for a line still being typed: its last word is an option that waits for its value.
  bool valueWanted = false;

  // The one value of an option; throws usageError "duplicate flag --NAME" when it stands twice.
  optionValue option(std::string_view name) const;
};

// Throws usageError.
arguments parse(const std::vector<std::string>& words);

// The words typed so far, read as parse reads them, for completion: a last option that needs a
// value is no failure but sets valueWanted. Throws usageError for what parse refuses otherwise.
arguments parseTyped(const std::vector<std::string>& words);

// The named options that are present, each as a query parameter of its own name.
http::queryParameters genericQuery(const arguments& args, const std::vector<std::string>& names);

// One word PLATFORM/ACTION or two words PLATFORM ACTION; throws usageError otherwise.
std::string capabilityOf(const std::vector<std::string>& words);

}  // namespace ulvano::commands
