// Completion asks only the free catalog (search and an endpoint's schema), never a paid or
// quoted call, and keeps nothing between runs. Every catalog request shares one time limit, so
// a slow or unreachable service costs the TAB key at most that long.
#include "ulvano/main/complete.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <thread>

#include "ulvano/base/json/members.h"
#include "ulvano/base/text/line.h"
#include "ulvano/commands/arguments.h"
#include "ulvano/commands/table.h"
#include "ulvano/http/query.h"
#include "ulvano/service/answers.h"

namespace ulvano::cli {

const char* const completeWord = "__complete";

namespace {

struct candidate {
  std::string text;
  std::string description;
};

// What the word under completion is offered: candidates, or names from the disk.
struct offer {
  enum class names { none, files, folders };

  offer() = default;
  offer(std::vector<candidate> candidates) : found(std::move(candidates)) {}
  // A file's or a folder's name, after the lead that the word holds before it (such as "@" or
  // "--out="): the shell's own names serve better than any list the program could make.
  offer(names kind, std::string before) : disk(kind), lead(std::move(before)) {}

  std::vector<candidate> found;
  names disk = names::none;
  std::string lead;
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

// A word from the catalog goes onto the user's command line as typed text, so only words made
// of plain characters are offered: nothing the shell would read as more than one word, nor as
// the marks of the lines it is given (":", the tab).
bool plainText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!plain) return false;
  }
  return true;
}

// A parameter's name besides must not read as an option's dashes.
bool plainName(std::string_view name) { return plainText(name) && name.front() != '-'; }

bool isEndpointName(const std::string& name) {
  try {
    return commands::capabilityOf({name}) == name;
  } catch (const usageError&) {
    return false;
  }
}

// A catalog answer counts only when it is one JSON value.
const std::string& checked(const http::answer& a) {
  if (!json::isJSON(a.body)) throw std::runtime_error("not JSON");
  return a.body;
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
      const service::searchPage read = service::readSearchPage(checked(c.search(cancel, query)));
      for (const service::listedEndpoint& e : read.items)
        if (isEndpointName(e.capability)) found.push_back({e.capability, e.title});
      if (!read.listed || !read.nextCursor || read.nextCursor->empty()) break;
      query["cursor"] = {*read.nextCursor};
    }
  } catch (const std::exception&) {
  }
  return found;
}

// An endpoint's parameters as its schema lists them; none when the schema cannot be had.
std::vector<service::schemaParameter> schemaOf(const service::client& c, const http::cancellation& cancel,
                                               const std::string& endpoint) {
  try {
    return service::readSchemaParameters(checked(c.schema(cancel, endpoint)));
  } catch (const std::exception&) {
    return {};
  }
}

// The parameters of an endpoint as options. Names that the command line would take for an
// option of data are left out: they can only go in --json.
std::vector<candidate> parameters(const service::client& c, const http::cancellation& cancel,
                                  const commands::command& row, const std::string& endpoint) {
  std::vector<candidate> found;
  for (service::schemaParameter& param : schemaOf(c, cancel, endpoint)) {
    if (!plainName(param.name) || !row.takesParameter(param.name)) continue;
    if (param.required) param.description += param.description.empty() ? "required" : " (required)";
    found.push_back({"--" + param.name, param.description});
  }
  return found;
}

// The values that the schema lists for one parameter, each after the lead.
std::vector<candidate> choices(const service::client& c, const http::cancellation& cancel, const std::string& endpoint,
                               std::string_view name, const std::string& lead) {
  std::vector<candidate> found;
  for (const service::schemaParameter& param : schemaOf(c, cancel, endpoint)) {
    if (param.name != name) continue;
    for (const std::string& choice : param.choices)
      if (plainText(choice)) found.push_back({lead + choice, ""});
  }
  return found;
}

// The option of that name: the command's own, or, before the command word, any command's.
const commands::option* optionOf(const commands::command* row, std::string_view name) {
  if (row != nullptr) return row->optionNamed(name);
  for (const commands::command& r : commands::commandTable())
    if (const commands::option* o = r.optionNamed(name)) return o;
  return nullptr;
}

// What the value of --NAME under completion is offered, given what is typed of it and the lead
// before it in the word. Only a value the table calls a file's or a folder's is a name on the
// disk; an endpoint parameter's is one of the values its schema lists, when it lists them; any
// other is offered nothing.
offer valueOf(const http::cancellation& cancel, const service::client* c, const commands::command* row,
              const std::vector<std::string>& operands, std::string_view name, std::string_view value,
              const std::string& lead) {
  using names = offer::names;
  if (const commands::option* o = optionOf(row, name)) {
    switch (o->type) {
      case commands::valueType::file:
        return {names::files, lead};
      case commands::valueType::folder:
        return {names::folders, lead};
      case commands::valueType::jsonOrFile:
        if (value.starts_with('@')) return {names::files, lead + "@"};
        return {};
      case commands::valueType::flag:
      case commands::valueType::text:
      case commands::valueType::count:
      case commands::valueType::credits:
      case commands::valueType::kOfN:
      case commands::valueType::pages:
        return {};
    }
    return {};
  }
  if (row == nullptr || c == nullptr || !row->takesParameter(name)) return {};
  try {
    return choices(*c, cancel, commands::capabilityOf(operands), name, lead);
  } catch (const usageError&) {
    return {};
  }
}

// Where help shows --NAME among the command's usage lines: "[--NAME" before a blank or a "]".
std::size_t shownAt(const commands::command& row, std::string_view name) {
  std::string usage;
  for (const std::string_view line : row.usage) usage.append(line).append(" ");
  const std::string lead = "[--" + std::string(name);
  for (std::size_t at = usage.find(lead); at != std::string::npos; at = usage.find(lead, at + 1)) {
    const char next = at + lead.size() < usage.size() ? usage[at + lead.size()] : ' ';
    if (next == ' ' || next == ']') return at;
  }
  return usage.size();
}

// The command's own options not given yet, in the order help shows them: an option may stand once.
std::vector<candidate> ownOptions(const commands::command& row, const commands::arguments& typed) {
  std::vector<const commands::option*> shown;
  for (const commands::option& o : row.options) shown.push_back(&o);
  std::stable_sort(shown.begin(), shown.end(), [&](const commands::option* a, const commands::option* b) {
    return shownAt(row, a->name) < shownAt(row, b->name);
  });
  std::vector<candidate> found;
  for (const commands::option* option : shown) {
    const commands::option& o = *option;
    const bool given =
        std::any_of(typed.flags.begin(), typed.flags.end(), [&](const commands::flag& f) { return f.name == o.name; });
    if (!given) found.push_back({"--" + std::string(o.name), std::string(o.summary)});
  }
  return found;
}

offer candidates(const http::cancellation& cancel, const service::client* c, const std::vector<std::string>& words,
                 const std::string& current) {
  const commands::arguments typed = commands::parseTyped(words);
  const commands::command* row = typed.words.empty() ? nullptr : commands::findCommand(typed.words.front());
  if (!typed.words.empty() && row == nullptr) return {};
  const std::vector<std::string> after(typed.words.empty() ? typed.words.end() : typed.words.begin() + 1,
                                       typed.words.end());
  if (typed.valueWanted) return valueOf(cancel, c, row, after, typed.flags.back().name, current, "");
  // --NAME=VALUE: the value, after a lead of "--NAME=".
  const std::size_t equals = typed.optionsEnded || !current.starts_with("--") ? std::string::npos : current.find('=');
  if (equals != std::string::npos && equals > 2) {
    const std::string name = current.substr(2, equals - 2);
    if (commands::readingOf(row, name) == commands::readAs::bare) return {};  // refused by the parser
    return valueOf(cancel, c, row, after, name, current.substr(equals + 1), current.substr(0, equals + 1));
  }
  if (row == nullptr) {
    if (current.starts_with("-")) return {};
    std::vector<candidate> found;
    for (const commands::command& r : commands::commandTable())
      found.push_back({std::string(r.name), std::string(r.summary)});
    std::sort(found.begin(), found.end(), [](const candidate& a, const candidate& b) { return a.text < b.text; });
    return found;
  }
  const std::size_t index = after.size();  // of the word under completion, after the command
  const bool wantsOption = current.starts_with("-") && !typed.optionsEnded;
  const bool endpointCall = row->takes == commands::operands::call;

  if (!wantsOption) {
    if (row->takes == commands::operands::task && index == 0) return {{{"result", "fetch a task's result"}}};
    if (row->takes == commands::operands::file && index == 0) return {offer::names::files, ""};
    if (c == nullptr) return {};
    if (row->takes == commands::operands::endpoint && index == 0) {
      const auto slash = current.find('/');
      return endpoints(*c, cancel, slash == std::string::npos ? "" : current.substr(0, slash));
    }
    if (endpointCall && index == 0) {
      const auto slash = current.find('/');
      if (slash != std::string::npos) return endpoints(*c, cancel, current.substr(0, slash));
      std::vector<candidate> platforms;
      for (const candidate& e : endpoints(*c, cancel, ""))
        platforms.push_back({e.text.substr(0, e.text.find('/')), ""});
      return platforms;
    }
    if (endpointCall && index == 1 && after[0].find('/') == std::string::npos) {
      std::vector<candidate> actions;
      for (const candidate& e : endpoints(*c, cancel, after[0]))
        if (e.text.starts_with(after[0] + "/")) actions.push_back({e.text.substr(after[0].size() + 1), e.description});
      return actions;
    }
  }
  const bool endpointDone = endpointCall && (index >= 2 || (index == 1 && after[0].find('/') != std::string::npos));
  const bool taskDone = row->takes == commands::operands::task && index >= 2;
  const bool fileDone = row->takes == commands::operands::file && index >= 1;
  if (!wantsOption && !(current.empty() && (endpointDone || taskDone || fileDone))) return {};

  std::vector<candidate> found = ownOptions(*row, typed);
  if (endpointCall && c != nullptr) {
    std::string endpoint;
    try {
      endpoint = commands::capabilityOf(after);
    } catch (const usageError&) {
    }
    if (!endpoint.empty()) {
      std::vector<candidate> params = parameters(*c, cancel, *row, endpoint);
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
    const offer offered = candidates(timed.context(), c, before, current);
    std::string text;
    if (offered.disk != offer::names::none)
      text = (offered.disk == offer::names::files ? ":files\t" : ":folders\t") + offered.lead + "\n";
    std::set<std::string, std::less<>> shown;
    for (const candidate& found : offered.found) {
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
