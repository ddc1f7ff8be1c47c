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

// The parameters of an endpoint as options, from its schema. Names that the command line would
// take for an option of data are left out: they can only go in --json.
std::vector<candidate> parameters(const service::client& c, const http::cancellation& cancel,
                                  const std::string& endpoint) {
  std::vector<candidate> found;
  try {
    for (service::schemaParameter& param : service::readSchemaParameters(checked(c.schema(cancel, endpoint)))) {
      if (!plainName(param.name) || !commands::isParameterName(param.name)) continue;
      if (param.required) param.description += param.description.empty() ? "required" : " (required)";
      found.push_back({"--" + param.name, param.description});
    }
  } catch (const std::exception&) {
  }
  return found;
}

// The command's own options not given yet: an option may stand once.
std::vector<candidate> ownOptions(const commands::command& row, const commands::arguments& typed) {
  std::vector<candidate> found;
  for (const commands::option& o : row.options) {
    const bool given =
        std::any_of(typed.flags.begin(), typed.flags.end(), [&](const commands::flag& f) { return f.name == o.name; });
    if (!given) found.push_back({"--" + std::string(o.name), std::string(o.summary)});
  }
  return found;
}

std::vector<candidate> candidates(const http::cancellation& cancel, const service::client* c,
                                  const std::vector<std::string>& words, const std::string& current) {
  const commands::arguments typed = commands::parseTyped(words);
  if (typed.valueWanted) return {};  // a value: the shell's own completion (files) serves better
  if (typed.words.empty()) {
    if (current.starts_with("-")) return {};
    std::vector<candidate> found;
    for (const commands::command& row : commands::commandTable())
      found.push_back({std::string(row.name), std::string(row.summary)});
    std::sort(found.begin(), found.end(), [](const candidate& a, const candidate& b) { return a.text < b.text; });
    return found;
  }
  const commands::command* row = commands::findCommand(typed.words.front());
  if (row == nullptr) return {};
  const std::vector<std::string> after(typed.words.begin() + 1, typed.words.end());
  const std::size_t index = after.size();  // of the word under completion, after the command
  const bool wantsOption = current.starts_with("-") && !typed.optionsEnded;
  const bool endpointCall = row->takes == commands::operands::call;

  if (!wantsOption) {
    if (row->takes == commands::operands::task && index == 0) return {{"result", "fetch a task's result"}};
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
  if (!wantsOption && !(current.empty() && (endpointDone || taskDone))) return {};

  std::vector<candidate> found = ownOptions(*row, typed);
  if (endpointCall && c != nullptr) {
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
