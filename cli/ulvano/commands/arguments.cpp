// The command-line parser: positional words and long options, and endpoint names.
#include "ulvano/commands/arguments.h"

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

arguments readWords(const std::vector<std::string>& words, const optionReading& how, bool typing) {
  arguments args;
  // Options before the command word are read before any command is known: once it is, those it
  // reads as its endpoint's parameters are marked so.
  std::size_t beforeCommand = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      if (args.words.empty()) beforeCommand = args.flags.size();
      args.words.insert(args.words.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      args.optionsEnded = true;
      break;
    }
    if (word.size() <= 2 || word.compare(0, 2, "--") != 0) {
      if (args.words.empty()) beforeCommand = args.flags.size();
      args.words.push_back(word);
      continue;
    }
    const std::string body = word.substr(2);
    const std::size_t equals = body.find('=');
    const std::string name = body.substr(0, equals);
    if (name.empty()) throw usageError("invalid flag " + word);
    const readAs kind = how(args.words.empty() ? nullptr : &args.words.front(), name);
    if (kind == readAs::bare) {
      if (equals != std::string::npos) throw usageError("--" + name + " takes no value");
      args.flags.push_back({name, "true"});
      continue;
    }
    const bool parameter = kind == readAs::parameter;
    if (equals != std::string::npos) {
      args.flags.push_back({name, body.substr(equals + 1), parameter});
    } else if (i + 1 < words.size()) {
      args.flags.push_back({name, words[++i], parameter});
    } else if (typing) {
      args.flags.push_back({name, "", parameter});
      args.valueWanted = true;
    } else {
      throw usageError("--" + name + " needs a value");
    }
  }
  if (args.words.empty()) return args;
  for (std::size_t i = 0; i < beforeCommand; ++i) {
    flag& f = args.flags[i];
    // A name read without a value cannot be a parameter, which always has one.
    if (how(nullptr, f.name) == readAs::bare) continue;
    f.parameter = how(&args.words.front(), f.name) == readAs::parameter;
  }
  return args;
}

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
