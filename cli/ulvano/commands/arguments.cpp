// The command-line parser: positional words and long options, and endpoint names.
#include "ulvano/commands/arguments.h"

#include "ulvano/commands/table.h"

namespace ulvano::commands {

optionValue arguments::option(std::string_view name) const {
  optionValue found;
  for (const auto& f : flags) {
    if (f.name != name) continue;
    if (found.present) throw usageError("duplicate flag --" + std::string(name));
    found = {f.value, true};
  }
  return found;
}

namespace {

arguments parseWords(const std::vector<std::string>& words, bool typing) {
  arguments args;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      args.words.insert(args.words.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      args.optionsEnded = true;
      break;
    }
    if (word.size() <= 2 || word.compare(0, 2, "--") != 0) {
      args.words.push_back(word);
      continue;
    }
    const std::string body = word.substr(2);
    const std::size_t equals = body.find('=');
    const std::string name = body.substr(0, equals);
    if (name.empty()) throw usageError("invalid flag " + word);
    if (takesNoValue(name)) {
      if (equals != std::string::npos) throw usageError("--" + name + " takes no value");
      args.flags.push_back({name, "true"});
    } else if (equals != std::string::npos) {
      args.flags.push_back({name, body.substr(equals + 1)});
    } else if (i + 1 < words.size()) {
      args.flags.push_back({name, words[++i]});
    } else if (typing) {
      args.flags.push_back({name, ""});
      args.valueWanted = true;
    } else {
      throw usageError("--" + name + " needs a value");
    }
  }
  return args;
}

}  // namespace

arguments parse(const std::vector<std::string>& words) { return parseWords(words, false); }

arguments parseTyped(const std::vector<std::string>& words) { return parseWords(words, true); }

http::queryParameters genericQuery(const arguments& args, const std::vector<std::string>& names) {
  http::queryParameters query;
  for (const auto& name : names) {
    const optionValue found = args.option(name);
    if (found.present) query[name] = {found.value};
  }
  return query;
}

namespace {

bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The whole name against ^[a-z0-9][a-z0-9-]*/[a-z0-9_]+$, one character class at a time.
bool matchesCapability(std::string_view name) {
  const std::size_t slash = name.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == name.size()) return false;
  const std::string_view platform = name.substr(0, slash);
  const std::string_view action = name.substr(slash + 1);
  if (!isLowerOrDigit(platform.front())) return false;
  for (char c : platform)
    if (!isLowerOrDigit(c) && c != '-') return false;
  for (char c : action)
    if (!isLowerOrDigit(c) && c != '_') return false;
  return true;
}

}  // namespace

std::string capabilityOf(const std::vector<std::string>& words) {
  if (words.size() == 1 || words.size() == 2) {
    std::string name = words[0];
    if (words.size() == 2) name += "/" + words[1];
    if (matchesCapability(name)) return name;
  }
  throw usageError("name the endpoint as PLATFORM/ACTION, such as x/search; find one with ulvano search");
}

}  // namespace ulvano::commands
