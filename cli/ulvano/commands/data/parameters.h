// Endpoint parameters from the command line: the --json object.
#pragma once

#include <map>
#include <string>

namespace ulvano::data {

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

}  // namespace ulvano::data
