// The value of --json: what readObject accepts must be one JSON object, and each member it keeps
// must be the value the object holds under that name. And any text as a terminal shows it: the
// indented text is the same value, differs from the original only in white space between tokens
// and grows by a bounded factor, and nothing of it reaches the terminal as a control character.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "fuzz/json_value.h"
#include "ulvano/base/failures.h"
#include "ulvano/base/json/write/indent.h"
#include "ulvano/base/text/line.h"
#include "ulvano/commands/data/parameters.h"

namespace {

ulvano::fuzz::jsonNode::kind kindOf(ulvano::data::jsonMember::kind k) {
  using ulvano::data::jsonMember;
  using ulvano::fuzz::jsonNode;
  switch (k) {
    case jsonMember::string:
      return jsonNode::string;
    case jsonMember::number:
      return jsonNode::number;
    case jsonMember::boolean:
      return jsonNode::boolean;
    case jsonMember::null:
      return jsonNode::null;
    case jsonMember::array:
      return jsonNode::array;
    case jsonMember::object:
      return jsonNode::object;
  }
  return jsonNode::null;
}

// The text less the white space outside strings.
std::string tokensOf(std::string_view text) {
  std::string out;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      continue;
    } else if (c == '"') {
      inString = true;
    }
    out += c;
  }
  return out;
}

// What a terminal is sent holds no control character from outside: each of its lines is as
// standard error would show it.
void checkShown(const std::string& text) {
  const std::string shown = ulvano::json::forTerminal(text + "\n");
  for (std::size_t start = 0; start < shown.size();) {
    const std::size_t end = shown.find('\n', start);
    const std::string_view line = std::string_view(shown).substr(start, end - start);
    ulvano::fuzz::require(ulvano::text::oneLine(line) == line, "a control character reaches the terminal", text);
    start = end == std::string::npos ? shown.size() : end + 1;
  }
}

void checkIndented(const std::string& text) {
  using ulvano::fuzz::require;
  checkShown(text);
  const std::optional<std::string> indented = ulvano::json::indentedJSON(text);
  if (!indented) return;
  const auto original = ulvano::fuzz::jsonReader::read(text);
  require(original.has_value(), "indented what is not JSON", text);
  require(ulvano::fuzz::jsonReader::read(*indented) == original, "indenting changed the value", text);
  require(tokensOf(*indented) == tokensOf(text), "indenting changed a token", text);
  require(indented->size() <= 8 * text.size() + 4096, "indenting grew the text beyond its bound", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ulvano;
  using fuzz::jsonNode;
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkIndented(text);
  if (text.starts_with('@')) return 0;  // a file path; the whole-run target reads files
  data::parameterObject read;
  try {
    read = data::readObject(text);
  } catch (const usageError&) {
    return 0;
  }
  const std::optional<jsonNode> object = fuzz::jsonReader::read(read.body);
  fuzz::require(object && object->type == jsonNode::object, "--json accepted what is not one object", text);

  std::size_t names = 0;
  for (std::size_t i = 0; i < object->members.size(); ++i) {
    const auto& [name, value] = object->members[i];
    if (object->member(name) != &value) continue;  // a later member of that name wins
    ++names;
    const auto kept = read.members.find(name);
    fuzz::require(kept != read.members.end(), "a member was lost", name);
    const data::jsonMember& m = kept->second;
    fuzz::require(kindOf(m.type) == value.type, "a member's kind changed", name);
    if (value.type == jsonNode::array || value.type == jsonNode::object)
      fuzz::require(fuzz::jsonReader::read(m.text) == value, "a member's raw value changed", name);
    else if (value.type != jsonNode::null)
      fuzz::require(m.text == value.text, "a member's value changed", name);
  }
  fuzz::require(names == read.members.size(), "--json kept a member the object does not hold", text);
  return 0;
}
