// The fixed catalog of the sandbox. Platform and provider names are invented; the shapes are
// those of the real service's catalog.
#include "sandbox/lib/catalog.h"

#include <algorithm>
#include <cctype>

namespace ulvano::sandbox {

namespace {

parameterSpec text(std::string name, std::string description, bool required = false, std::string fallback = {}) {
  parameterSpec p;
  p.name = std::move(name);
  p.description = std::move(description);
  p.required = required;
  p.defaultValue = std::move(fallback);
  return p;
}

parameterSpec oneOf(std::string name, std::string description, std::vector<std::string> choices) {
  parameterSpec p = text(std::move(name), std::move(description), false, choices.front());
  p.choices = std::move(choices);
  return p;
}

parameterSpec integer(std::string name, std::string description, std::int64_t min, std::int64_t max,
                      std::string fallback, bool required = false) {
  parameterSpec p;
  p.name = std::move(name);
  p.type = paramType::integer;
  p.description = std::move(description);
  p.min = min;
  p.max = max;
  p.defaultValue = std::move(fallback);
  p.required = required;
  return p;
}

parameterSpec boolean(std::string name, std::string description) {
  parameterSpec p;
  p.name = std::move(name);
  p.type = paramType::boolean;
  p.description = std::move(description);
  p.defaultValue = "false";
  return p;
}

// Every list endpoint pages the same way; a large limit makes an answer of several MiB.
void addPaging(endpointSpec& e) {
  e.params.push_back(integer("limit", "how many items to return", 1, 50000, "20"));
  e.params.push_back(text("cursor", "where to continue: the nextCursor of the previous page"));
}

std::vector<endpointSpec> makeEndpoints() {
  std::vector<endpointSpec> all;
  const auto add = [&](std::string platform, std::string action, std::string category, std::string title,
                       std::string description, endpointKind kind, std::vector<parameterSpec> params,
                       std::vector<providerPrice> prices) -> endpointSpec& {
    endpointSpec e;
    e.capability = platform + "/" + action;
    e.platform = std::move(platform);
    e.action = std::move(action);
    e.category = std::move(category);
    e.title = std::move(title);
    e.description = std::move(description);
    e.kind = kind;
    e.params = std::move(params);
    e.providers = std::move(prices);
    return all.emplace_back(std::move(e));
  };

  addPaging(add("x", "search", "social", "Search posts", "Recent public posts that match a query, newest first.",
                endpointKind::list,
                {text("q", "the words to look for", true),
                 text("lang", "language of the posts, as a two-letter code", false, "en"),
                 text("since", "only posts from this day on (YYYY-MM-DD)")},
                {{"corvid", 20, 5}, {"tessera", 15, 8}}));
  add("x", "user", "social", "User profile", "One account's public profile: name, bio and counts.",
      endpointKind::single, {text("username", "the account's handle, without the at sign", true)},
      {{"corvid", 10, 0}, {"tessera", 8, 0}});
  addPaging(add("x", "followers", "social", "Followers", "Accounts that follow a user.", endpointKind::list,
                {text("username", "the account's handle, without the at sign", true)}, {{"tessera", 25, 10}}));
  addPaging(
      add("web", "search", "search", "Web search", "Organic results of a web search engine.", endpointKind::list,
          {text("q", "the search query", true), text("country", "two-letter country code of the results", false, "us")},
          {{"lumen", 30, 10}, {"harbor", 25, 12}, {"kestrel", 40, 5}}));
  add("web", "fetch", "search", "Fetch a page", "One web page, fetched and reduced to its title and text.",
      endpointKind::single,
      {text("url", "the address of the page", true), boolean("render", "run the page's scripts before reading it")},
      {{"harbor", 15, 0}, {"kestrel", 12, 0}});
  addPaging(add("news", "headlines", "news", "Headlines", "Current headlines by topic and country.", endpointKind::list,
                {text("topic", "a topic such as science or markets", false, "top"),
                 text("country", "two-letter country code", false, "us")},
                {{"lumen", 10, 4}}));
  addPaging(
      add("maps", "places", "local", "Places", "Places that match a query near a location, with ratings.",
          endpointKind::list,
          {text("q", "what to look for, such as coffee", true), text("near", "a town or an address", false, "Lisbon")},
          {{"kestrel", 30, 15}, {"harbor", 35, 10}}));
  addPaging(add(
      "shop", "products", "commerce", "Products", "Product listings that match a query, with prices.",
      endpointKind::list,
      {text("q", "what to look for", true), oneOf("sort", "order of the listings", {"relevance", "price", "rating"})},
      {{"tessera", 20, 6}, {"lumen", 25, 4}}));
  addPaging(add("shop", "reviews", "commerce", "Product reviews", "Reviews of one product, newest first.",
                endpointKind::list, {text("product", "the product's sku, as shop/products gives it", true)},
                {{"tessera", 15, 5}}));
  addPaging(add("video", "comments", "social", "Video comments", "Comments under a video.", endpointKind::list,
                {text("video", "the video's id", true)}, {{"corvid", 20, 5}, {"harbor", 18, 6}}));
  addPaging(add("jobs", "listings", "jobs", "Job listings", "Open positions that match a query.", endpointKind::list,
                {text("q", "a title or a skill", true), text("location", "a city or a region"),
                 boolean("remote", "only positions that can be worked remotely")},
                {{"harbor", 30, 10}}));
  add("archive", "crawl", "search", "Crawl a site",
      "Crawls a site from one address and lists the pages found. Slow: it runs for `seconds` seconds, so a call "
      "that waits less is answered with a task.",
      endpointKind::slow,
      {text("url", "where the crawl starts", true), integer("depth", "how many links deep to follow", 1, 5, "1"),
       integer("seconds", "how long the crawl runs", 0, 600, "8")},
      {{"kestrel", 50, 0}});
  add("test", "fail", "testing", "Fail on purpose",
      "Fails the way mode says, so that scripts can rehearse their error handling.", endpointKind::failing,
      {oneOf("mode", "how to fail",
             {"upstream_error", "upstream_charged", "upstream_timeout", "provider_unavailable", "upstream_rejected",
              "rate_limit"}),
       integer("retry_after", "seconds the rate limit asks to wait", 1, 3600, "7")},
      {{"chaos", 5, 0}});
  // The failure mode has no sensible default: it must be chosen.
  all.back().params.front().required = true;
  all.back().params.front().defaultValue.clear();
  addPaging(
      add("test", "vary", "testing", "Charge varies",
          "A page of made-up records whose charge varies from call to call, from half the estimate up to "
          "the quote's max (three times the estimate), so that budgets can be rehearsed.",
          endpointKind::list,
          {text("q", "any words; each query is charged differently", true),
           integer("pad", "bytes of filler in each record, for answers as large as wanted", 0, 1000000, "0"),
           integer("length", "how many items the whole list holds, in place of the rule by the query's words", 0,
                   100000000, ""),
           integer("loop_after", "from this page on, nextCursor is the cursor that brought the page", 1, 1000000, ""),
           integer("delay", "milliseconds each page takes to be answered, for interrupts to land", 0, 60000, "")},
          {{"chaos", 10, 2}}));
  all.back().chargeVaries = true;
  return all;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

const std::vector<endpointSpec>& endpoints() {
  static const std::vector<endpointSpec> all = makeEndpoints();
  return all;
}

const std::vector<providerInfo>& providers() {
  static const std::vector<providerInfo> all = {
      {"chaos", "fails on purpose, for rehearsals"},
      {"corvid", "social platforms, fast and complete"},
      {"harbor", "web, local and jobs data from many sources"},
      {"kestrel", "crawling and maps, careful with rate limits"},
      {"lumen", "search and news, cheapest per item"},
      {"tessera", "social and commerce data, cheapest per call"},
  };
  return all;
}

const endpointSpec* findEndpoint(std::string_view capability) {
  for (const auto& e : endpoints()) {
    if (e.capability == capability) return &e;
  }
  return nullptr;
}

const providerInfo* findProvider(std::string_view name) {
  for (const auto& p : providers()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

const providerPrice* priceOf(const endpointSpec& endpoint, std::string_view provider) {
  for (const auto& p : endpoint.providers) {
    if (p.provider == provider) return &p;
  }
  return nullptr;
}

priceQuote priceFor(const endpointSpec& endpoint, const providerPrice& price, const paramValues& params) {
  const auto number = [&](const char* name) -> credits {
    const auto it = params.find(name);
    return it == params.end() ? 0 : parseCredits(it->second).value_or(0);
  };
  switch (endpoint.kind) {
    case endpointKind::list: {
      const credits hundreds = (number("limit") + 99) / 100;
      const credits estimate = price.perCall + hundreds * price.perHundredItems;
      return {estimate, endpoint.chargeVaries ? estimate * 3 : estimate};
    }
    case endpointKind::slow: {
      // A crawl may have to retry pages, so it is sold with a ceiling above its estimate.
      const credits estimate = price.perCall * number("depth");
      return {estimate, estimate * 2};
    }
    case endpointKind::single:
    case endpointKind::failing:
      break;
  }
  return {price.perCall, price.perCall};
}

std::vector<const endpointSpec*> searchEndpoints(const searchFilter& filter) {
  std::vector<const endpointSpec*> found;
  for (const auto& e : endpoints()) {
    if (!filter.platform.empty() && e.platform != filter.platform) continue;
    if (!filter.category.empty() && e.category != filter.category) continue;
    if (!filter.provider.empty() && !priceOf(e, filter.provider)) continue;
    const std::string haystack = lower(e.capability + " " + e.title + " " + e.description + " " + e.category);
    const bool all = std::all_of(filter.words.begin(), filter.words.end(),
                                 [&](const std::string& w) { return haystack.find(lower(w)) != std::string::npos; });
    if (all) found.push_back(&e);
  }
  return found;
}

}  // namespace ulvano::sandbox
