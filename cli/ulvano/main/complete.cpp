// Completion asks only the free catalog (search and an endpoint's schema), never a paid or
// quoted call, and keeps nothing between runs. Every catalog request shares one time limit, so
// a slow or unreachable service costs the TAB key at most that long.
#include "ulvano/main/complete.h"

#include <poll.h>

#include <cerrno>
#include <optional>
#include <set>
#include <thread>

#include "ulvano/base/json/members.h"
#include "ulvano/base/text/line.h"
#include "ulvano/commands/arguments.h"
#include "ulvano/commands/execute.h"
#include "ulvano/http/query.h"

namespace ulvano::cli {

const char* const completeWord = "__complete";

namespace {

struct candidate {
  std::string text;
  std::string description;
};

const std::map<std::string, std::string, std::less<>> commandDescriptions = {
    {"search", "find endpoints in the catalog (free)"},
    {"schema", "the parameters of an endpoint (free)"},
    {"providers", "who serves an endpoint, and at what price (free)"},
    {"quote", "what a call would cost; nothing runs (free)"},
    {"data", "run a paid call"},
    {"tasks", "the result of a call that became a task"},
    {"status", "the service's status (free)"},
};

const std::map<std::string, std::string, std::less<>> optionDescriptions = {
    {"platform", "only endpoints of this platform"},
    {"category", "only endpoints of this category"},
    {"provider", "a provider, as ulvano providers lists them"},
    {"limit", "how many endpoints a page lists"},
    {"cursor", "the cursor of the previous page"},
    {"json", "the parameter object: JSON or @FILE"},
    {"wait", "seconds the service waits before it answers with a task"},
    {"dry-run", "only ask the price, as quote does"},
    {"max-price", "refuse a call estimated above this many Credits"},
    {"out", "write the answer to this file"},
};

// Ends the timed context when the limit passes or the run is cancelled, whichever comes first.
// The watcher waits on the two contexts' pipes, so it stops at once when completion is done.
class deadline {
 public:
  deadline(const http::cancellation& outer, std::chrono::milliseconds limit)
      : watcher_([this, &outer, limit] { watch(outer, limit); }) {}
  ~deadline() {
    finished_.cancel();
    watcher_.join();
  }
  deadline(const deadline&) = delete;
  deadline& operator=(const deadline&) = delete;

  const http::cancellation& context() const { return timed_; }

 private:
  void watch(const http::cancellation& outer, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{outer.wakeFd(), POLLIN, 0}, {finished_.wakeFd(), POLLIN, 0}};
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const int ready = poll(fds, 2, static_cast<int>(left.count()));
      if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    }
    timed_.cancel();
  }

  http::cancellation timed_, finished_;
  std::thread watcher_;  // last, so that it starts once the contexts exist
};

// A name from the catalog goes onto the user's command line as typed text, so only names made
// of plain characters are offered: nothing the shell would read as more than one word.
bool plainName(std::string_view name) {
  if (name.empty() || name.front() == '-') return false;
  for (char c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!plain) return false;
  }
  return true;
}

bool isEndpointName(const std::string& name) {
  try {
    return commands::capabilityOf({name}) == name;
  } catch (const usageError&) {
    return false;
  }
}

// The body of a free GET; throws for anything but a status-200 answer that is one JSON value.
std::string ask(const service::client& c, const http::cancellation& cancel, const std::string& path) {
  http::answer a = c.send(cancel, "GET", path);
  if (a.status != 200) throw std::runtime_error("status " + std::to_string(a.status));
  if (!json::isJSON(a.body)) throw std::runtime_error("not JSON");
  return std::move(a.body);
}

// The first member of that name of an object's text, as received; empty when the text is no
// object or lacks it.
std::string_view member(std::string_view object, std::string_view name) {
  std::string_view found;
  bool seen = false;
  const auto top = json::readMembers(object, [&](std::string_view n, std::string_view value) {
    if (!seen && n == name) {
      found = value;
      seen = true;
    }
  });
  return top == '{' ? found : std::string_view();
}

// A member that is a string, decoded; nothing for a missing member or one of another type.
std::optional<std::string> text(std::string_view object, std::string_view name) {
  std::optional<std::string> field;
  if (!json::readText(member(object, name), field)) return std::nullopt;
  return field;
}

// Every endpoint of the catalog, or of one platform, with its title: the pages of search, as
// many as come within the time limit. Pages after a failed one are left out.
std::vector<candidate> endpoints(const service::client& c, const http::cancellation& cancel,
                                 const std::string& platform) {
  constexpr int maxPages = 10;
  std::vector<candidate> found;
  http::queryParameters query{{"limit", {"100"}}};
  if (!platform.empty()) query["platform"] = {platform};
  try {
    for (int page = 0; page < maxPages; ++page) {
      const std::string body = ask(c, cancel, "/data/v1/_search?" + http::encodeQuery(query));
      const auto list = json::readElements(member(member(body, "data"), "items"), [&](std::string_view item) {
        const std::optional<std::string> name = text(item, "capability");
        if (!name || !isEndpointName(*name)) return;
        found.push_back({*name, text(item, "title").value_or("")});
      });
      if (list != '[') break;
      const std::optional<std::string> next = text(member(body, "page"), "nextCursor");
      if (!next || next->empty()) break;
      query["cursor"] = {*next};
    }
  } catch (const std::exception&) {
  }
  return found;
}

// The parameters of an endpoint as options, from its schema. Names that the command line would
// take for an option of data are left out: they can only go in --json.
std::vector<candidate> parameters(const service::client& c, const http::cancellation& cancel,
                                  const std::string& endpoint) {
  std::vector<candidate> found;
  try {
    const std::string schema = ask(c, cancel, "/data/v1/_schema/" + endpoint);
    json::readElements(member(schema, "params"), [&](std::string_view param) {
      const std::optional<std::string> name = text(param, "name");
      if (!name || !plainName(*name) || commands::names(commands::dataOptions, *name) ||
          commands::booleanOptions.contains(*name))
        return;
      std::string description = text(param, "description").value_or("");
      bool required = false;
      if (json::readFlag(member(param, "required"), required) && required)
        description += description.empty() ? "required" : " (required)";
      found.push_back({"--" + *name, description});
    });
  } catch (const std::exception&) {
  }
  return found;
}

// What the words before the one under completion say, read the way the parser reads them.
struct typedLine {
  std::vector<std::string> positional;  // the command word first
  std::set<std::string, std::less<>> options;
  bool valueWanted = false;   // the word under completion is the value of an option
  bool optionsEnded = false;  // a "--" stood among them
};

typedLine readTyped(const std::vector<std::string>& before) {
  typedLine typed;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const std::string& w = before[i];
    if (typed.optionsEnded || w.size() <= 2 || !w.starts_with("--")) {
      if (w == "--" && !typed.optionsEnded)
        typed.optionsEnded = true;
      else
        typed.positional.push_back(w);
      continue;
    }
    const auto equals = w.find('=');
    const std::string name = w.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    typed.options.insert(name);
    if (equals != std::string::npos || commands::booleanOptions.contains(name)) continue;
    if (i + 1 == before.size())
      typed.valueWanted = true;
    else
      ++i;
  }
  return typed;
}

std::vector<candidate> ownOptions(const std::string& command, const typedLine& typed) {
  std::vector<candidate> found;
  const std::string& list = commands::commandOptions.find(command)->second;
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = list.find(' ', start);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(start, end - start);
    start = end + 1;
    if (name.empty() || typed.options.contains(name)) continue;  // an option may stand once
    const auto description = optionDescriptions.find(name);
    found.push_back({"--" + name, description == optionDescriptions.end() ? "" : description->second});
  }
  return found;
}

std::vector<candidate> candidates(const http::cancellation& cancel, const service::client* c,
                                  const std::vector<std::string>& words, const std::string& current) {
  const typedLine typed = readTyped(words);
  if (typed.valueWanted) return {};  // a value: the shell's own completion (files) serves better
  if (typed.positional.empty()) {
    if (current.starts_with("-")) return {};
    std::vector<candidate> found;
    for (const auto& [command, description] : commandDescriptions) found.push_back({command, description});
    return found;
  }
  const std::string& command = typed.positional.front();
  if (!commands::commandOptions.contains(command)) return {};
  const std::vector<std::string> after(typed.positional.begin() + 1, typed.positional.end());
  const std::size_t index = after.size();  // of the word under completion, after the command
  const bool wantsOption = current.starts_with("-") && !typed.optionsEnded;
  const bool endpointCommand = command == "data" || command == "quote";

  if (!wantsOption) {
    if (command == "tasks" && index == 0) return {{"result", "fetch a task's result"}};
    if (c == nullptr) return {};
    if ((command == "schema" || command == "providers") && index == 0) {
      const auto slash = current.find('/');
      return endpoints(*c, cancel, slash == std::string::npos ? "" : current.substr(0, slash));
    }
    if (endpointCommand && index == 0) {
      const auto slash = current.find('/');
      if (slash != std::string::npos) return endpoints(*c, cancel, current.substr(0, slash));
      std::vector<candidate> platforms;
      for (const candidate& e : endpoints(*c, cancel, ""))
        platforms.push_back({e.text.substr(0, e.text.find('/')), ""});
      return platforms;
    }
    if (endpointCommand && index == 1 && after[0].find('/') == std::string::npos) {
      std::vector<candidate> actions;
      for (const candidate& e : endpoints(*c, cancel, after[0]))
        if (e.text.starts_with(after[0] + "/")) actions.push_back({e.text.substr(after[0].size() + 1), e.description});
      return actions;
    }
  }
  const bool endpointDone = endpointCommand && (index >= 2 || (index == 1 && after[0].find('/') != std::string::npos));
  const bool tasksDone = command == "tasks" && index >= 2;
  if (!wantsOption && !(current.empty() && (endpointDone || tasksDone))) return {};

  std::vector<candidate> found = ownOptions(command, typed);
  if (endpointCommand && c != nullptr) {
    std::string endpoint;
    try {
      endpoint = commands::capabilityOf(after);
    } catch (const usageError&) {
    }
    if (!endpoint.empty()) {
      std::vector<candidate> params = parameters(*c, cancel, endpoint);
      found.insert(found.end(), params.begin(), params.end());
    }
  }
  return found;
}

}  // namespace

void complete(const http::cancellation& cancel, const service::client* c, const std::vector<std::string>& words,
              std::ostream& out, std::chrono::milliseconds limit) {
  try {
    const std::vector<std::string> before =
        words.empty() ? std::vector<std::string>() : std::vector<std::string>(words.begin(), words.end() - 1);
    const std::string current = words.empty() ? std::string() : words.back();
    const deadline timed(cancel, limit);
    std::string text;
    std::set<std::string, std::less<>> shown;
    for (const candidate& found : candidates(timed.context(), c, before, current)) {
      if (!found.text.starts_with(current) || !shown.insert(found.text).second) continue;
      text += found.text;
      if (!found.description.empty()) text += "\t" + text::oneLine(found.description);
      text += '\n';
    }
    out << text << std::flush;
  } catch (...) {
  }
  // A reader that went away is no failure of completion.
  out.clear();
}

}  // namespace ulvano::cli
