// The command line as positional words and long options, and endpoint names PLATFORM/ACTION.
// The parser knows nothing of commands; which options a command takes is decided by execute.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ulvano/base/failures.h"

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

  // The one value of an option; throws usageError "duplicate flag --NAME" when it stands twice.
  optionValue option(std::string_view name) const;
};

// Options that take no value.
extern const std::set<std::string, std::less<>> booleanOptions;

// The options of data; for data and quote every other name is an endpoint parameter. It lives
// here, beside the parser, because the dispatcher and the data commands both read it.
extern const char* const dataOptions;

// Whether the space-separated list names the name.
bool names(std::string_view list, std::string_view name);

// Throws usageError.
arguments parse(const std::vector<std::string>& words);

// One word PLATFORM/ACTION or two words PLATFORM ACTION; throws usageError otherwise.
std::string capabilityOf(const std::vector<std::string>& words);

}  // namespace ulvano::commands
