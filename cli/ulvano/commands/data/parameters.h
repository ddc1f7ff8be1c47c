// Endpoint parameters from the command line: routing options, the --json object, the price cap.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ulvano/commands/arguments.h"
#include "ulvano/http/query.h"

namespace ulvano::data {

http::queryParameters genericQuery(const commands::arguments& args, const std::vector<std::string>& names);

// A member of the --json object: a string decoded, a number as its literal text, true/false,
// null, or an array or object (kept as its raw text).
struct jsonMember {
  enum kind { string, number, boolean, null, array, object } type;
  std::string text;  // the decoded string, the number's literal, "true"/"false", or raw JSON
};

struct parameterObject {
  std::map<std::string, jsonMember> members;  // a member named twice holds the later value
  std::string body;                           // the trimmed text as the user gave it
};

// Inline JSON, or "@" and a file path. Throws usageError.
parameterObject readObject(const std::string& value);

// "20" -> "0.020". Throws usageError.
std::string creditsToUSD(const std::string& credits);

// The name double-quoted with backslash escapes, as the --json member message shows it.
std::string quoted(std::string_view name);

}  // namespace ulvano::data
