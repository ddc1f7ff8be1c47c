// The command line as positional words and long options, and endpoint names PLATFORM/ACTION.
// How a command reads its options is its row's: the reader asks, word by word, how --NAME is read
// now that the command word is known (or not yet), and knows nothing of any command itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ulvano/base/failures.h"
#include "ulvano/http/query.h"

namespace ulvano::commands {

struct flag {
  std::string name;        // without the dashes; never empty, never holds "="
  std::string value;       // "true" for an option that takes no value
  bool parameter = false;  // a parameter of the endpoint, as the command reads it, not an option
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

// How one --NAME is read.
enum class readAs {
  value,      // it takes a value: the rest of its word after "=", or else the next word
  bare,       // it takes no value
  parameter,  // a parameter of the endpoint, with a value
};

// How --NAME is read on the line of a command word, or with none before the command word (null).
using optionReading = std::function<readAs(const std::string* commandWord, std::string_view name)>;

// The words read with those rules; typing is for a line still being typed, whose last option may
// wait for its value. Throws usageError. The table's parse and parseTyped are the callers.
arguments readWords(const std::vector<std::string>& words, const optionReading& how, bool typing);

// The named options that are present, each as a query parameter of its own name.
http::queryParameters genericQuery(const arguments& args, const std::vector<std::string>& names);

// One word PLATFORM/ACTION or two words PLATFORM ACTION; throws usageError otherwise.
std::string capabilityOf(const std::vector<std::string>& words);

}  // namespace ulvano::commands
