// Made-up records for every endpoint of the catalog.
#include "sandbox/lib/items.h"

#include <algorithm>
#include <cstdio>

#include "sandbox/lib/json_writer.h"

namespace ulvano::sandbox {

namespace {

constexpr const char* words[] = {
    "river",   "signal", "maple",  "orbit",  "harvest", "lantern", "quiet",   "copper",  "meadow", "pixel",
    "thunder", "cobalt", "garden", "summit", "velvet",  "harbor",  "ember",   "glacier", "willow", "canyon",
    "echo",    "falcon", "marble", "nectar", "prairie", "quartz",  "saffron", "tundra",  "violet", "zephyr",
    "beacon",  "cinder", "drift",  "fable",  "grove",   "hollow",  "island",  "juniper", "kettle", "lagoon",
};
constexpr std::size_t wordCount = sizeof words / sizeof words[0];

// splitmix64: small, fast and good enough to make varied, repeatable records.
class generator {
 public:
  explicit generator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::int64_t below(std::int64_t n) { return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n)); }
  const char* word() { return words[next() % wordCount]; }
  std::string sentence(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (i) s += ' ';
      s += word();
    }
    return s;
  }
  std::string handle() { return std::string(word()) + "_" + word() + std::to_string(below(1000)); }
  std::string date() {
    char text[32];
    std::snprintf(text, sizeof text, "2024-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(1 + below(12)),
                  static_cast<int>(1 + below(28)), static_cast<int>(below(24)), static_cast<int>(below(60)),
                  static_cast<int>(below(60)));
    return text;
  }
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + below(10));
    if (s[0] == '0') s[0] = '1';
    return s;
  }
  // A decimal with two places, as text, for prices and ratings.
  std::string decimal(std::int64_t lowCents, std::int64_t highCents) {
    const std::int64_t cents = lowCents + below(highCents - lowCents + 1);
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return text;
  }

 private:
  std::uint64_t state_;
};

std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 0xCBF29CE484222325ull) {
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// The seed of a call leaves out the paging parameters, so a page of a list is a slice of the
// same sequence whatever the page size.
std::uint64_t seedOf(const endpointSpec& endpoint, const paramValues& params) {
  std::uint64_t h = fnv1a(endpoint.capability);
  for (const auto& [name, value] : params) {
    if (name == "limit" || name == "cursor" || name == "length" || name == "loop_after" || name == "delay") continue;
    h = fnv1a(name, h);
    h = fnv1a("=", h);
    h = fnv1a(value, h);
    h = fnv1a("&", h);
  }
  return h;
}

std::string param(const paramValues& params, const char* name) {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

void writeItem(jsonWriter& w, const endpointSpec& e, const paramValues& params, generator& g, std::int64_t index) {
  const std::string& a = e.capability;
  w.beginObject();
  if (a == "x/search" || a == "video/comments") {
    w.member("id", g.digits(19)).member("author", std::string("@").append(g.handle()));
    std::string textOf = g.sentence(6) + " " + param(params, "q") + " " + g.sentence(12);
    w.member("text", textOf);
    if (a == "x/search") w.member("lang", param(params, "lang"));
    if (a == "video/comments") w.member("video", param(params, "video"));
    w.member("likes", g.below(50000)).member("replies", g.below(900));
    if (a == "x/search") w.member("reposts", g.below(8000));
    w.member("createdAt", g.date());
  } else if (a == "x/followers") {
    const std::string handle = g.handle();
    w.member("username", handle).member("displayName", std::string(g.word()) + " " + g.word());
    w.member("followers", g.below(100000)).member("following", g.below(3000)).member("bio", g.sentence(10));
  } else if (a == "web/search") {
    const std::string domain = std::string(g.word()) + "-" + g.word() + ".example";
    w.member("rank", index + 1).member("title", g.sentence(5) + " " + param(params, "q"));
    w.member("url", "https://" + domain + "/" + g.word() + "/" + g.digits(6)).member("domain", domain);
    w.member("snippet", g.sentence(24));
  } else if (a == "news/headlines") {
    w.member("title", g.sentence(8)).member("source", std::string(g.word()) + " times");
    w.member("url", "https://news-" + std::string(g.word()) + ".example/" + g.digits(8));
    w.member("topic", param(params, "topic")).member("country", param(params, "country"));
    w.member("publishedAt", g.date()).member("summary", g.sentence(30));
  } else if (a == "maps/places") {
    w.member("name", std::string(g.word()) + " " + param(params, "q"))
        .member("address", g.digits(3) + " " + g.word() + " street, " + param(params, "near"));
    w.key("rating").raw(g.decimal(250, 500));
    w.member("reviews", g.below(4000)).member("open", g.below(4) != 0);
  } else if (a == "shop/products") {
    w.member("sku", "sku-" + g.digits(9)).member("title", param(params, "q") + " " + g.sentence(4));
    w.key("price").beginObject().member("amount", g.decimal(299, 49999)).member("currency", "USD").endObject();
    w.key("rating").raw(g.decimal(100, 500));
    w.member("reviews", g.below(20000)).member("seller", std::string(g.word()) + " goods");
  } else if (a == "shop/reviews") {
    w.member("product", param(params, "product")).member("author", g.handle()).member("rating", 1 + g.below(5));
    w.member("title", g.sentence(4)).member("text", g.sentence(40)).member("date", g.date());
  } else if (a == "jobs/listings") {
    const bool remote = param(params, "remote") == "true" || g.below(3) == 0;
    const std::string location = param(params, "location");
    w.member("title", param(params, "q") + " " + g.word() + " engineer")
        .member("company", std::string(g.word()) + " labs");
    w.member("location", location.empty() ? std::string(g.word()) + " city" : location).member("remote", remote);
    w.key("salary")
        .beginObject()
        .member("min", 40000 + g.below(60) * 1000)
        .member("max", 100000 + g.below(90) * 1000)
        .member("currency", "USD")
        .endObject();
    w.member("postedAt", g.date());
  } else if (a == "test/vary") {
    w.member("n", index + 1).member("q", param(params, "q")).member("word", g.word());
    const auto pad = parseCredits(param(params, "pad")).value_or(0);
    if (pad > 0) w.member("pad", std::string(static_cast<std::size_t>(pad), 'x'));
  } else if (a == "archive/crawl") {
    std::string url = param(params, "url");
    if (index > 0) url.append("/").append(g.word()).append("/").append(g.digits(4));
    w.member("url", url);
    w.member("depth",
             index == 0 ? 0 : 1 + index % std::max<std::int64_t>(1, parseCredits(param(params, "depth")).value_or(1)));
    w.member("status", g.below(20) == 0 ? 404 : 200)
        .member("title", g.sentence(5))
        .member("bytes", 2000 + g.below(90000));
  }
  w.endObject();
}

}  // namespace

std::optional<std::int64_t> cursorOffset(std::string_view cursor) {
  constexpr std::string_view prefix = "after-";
  if (cursor.substr(0, prefix.size()) != prefix) return std::nullopt;
  const auto n = parseCredits(cursor.substr(prefix.size()));
  if (!n || *n > 1'000'000'000) return std::nullopt;
  return n;
}

std::string cursorAfter(std::int64_t offset) { return "after-" + std::to_string(offset); }

std::int64_t listLength(const endpointSpec& endpoint, const paramValues& params) {
  if (const auto exact = parseCredits(param(params, "length"))) return *exact;
  // The query is the endpoint's first parameter: q, or the account, product, video or topic.
  const std::string query =
      endpoint.params.empty() ? std::string() : param(params, endpoint.params.front().name.c_str());
  std::int64_t words = 0;
  bool inWord = false;
  for (const char c : query) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (!blank && !inWord) ++words;
    inWord = !blank;
  }
  if (words <= 1) return 50000;
  if (words == 2) return 2000;
  return 45;
}

credits chargeFor(const endpointSpec& endpoint, const paramValues& params, const priceQuote& quote) {
  if (!endpoint.chargeVaries) return quote.estimated;
  const credits least = (quote.estimated + 1) / 2;
  const std::uint64_t pick = fnv1a(param(params, "limit"), seedOf(endpoint, params));
  return least + static_cast<credits>(pick % static_cast<std::uint64_t>(quote.max - least + 1));
}

generatedData generateData(const endpointSpec& e, const paramValues& params) {
  const std::uint64_t seed = seedOf(e, params);
  jsonWriter w;
  generatedData out;

  if (e.kind == endpointKind::single) {
    generator g(seed);
    w.beginObject();
    if (e.capability == "x/user") {
      const std::string username = param(params, "username");
      w.key("user")
          .beginObject()
          .member("username", username)
          .member("displayName", std::string(g.word()) + " " + g.word());
      w.member("bio", g.sentence(14)).member("followers", g.below(2000000)).member("following", g.below(5000));
      w.member("posts", g.below(90000)).member("verified", g.below(5) == 0).member("joined", g.date()).endObject();
    } else {
      const std::string url = param(params, "url");
      w.key("page").beginObject().member("url", url).member("status", 200).member("title", g.sentence(5));
      w.member("text", g.sentence(120))
          .member("links", g.below(300))
          .member("rendered", param(params, "render") == "true");
      w.endObject();
    }
    w.endObject();
    out.data = w.take();
    out.page = "null";
    return out;
  }

  std::int64_t offset = 0;
  std::int64_t count = 0;
  if (e.kind == endpointKind::slow) {
    count = 5 * parseCredits(param(params, "depth")).value_or(1);
  } else {
    offset = cursorOffset(param(params, "cursor")).value_or(0);
    count = parseCredits(param(params, "limit")).value_or(20);
    // A list ends: past its length a page is short, and the page after the end is empty.
    count = std::clamp<std::int64_t>(listLength(e, params) - offset, 0, count);
  }
  w.reserve(static_cast<std::size_t>(count) * 360 + 64);
  w.beginObject().key("items").beginArray();
  for (std::int64_t i = 0; i < count; ++i) {
    // Each item has its own stream, so item k is the same whichever page it falls on.
    generator g(seed ^ (0xA24BAED4963EE407ull * static_cast<std::uint64_t>(offset + i + 1)));
    writeItem(w, e, params, g, offset + i);
  }
  w.endArray().endObject();
  out.data = w.take();

  jsonWriter p;
  if (e.kind == endpointKind::slow) {
    p.beginObject().member("count", count).endObject();
  } else {
    const std::string cursor = param(params, "cursor");
    p.beginObject().member("limit", count);
    p.key("cursor");
    if (cursor.empty())
      p.null();
    else
      p.value(cursor);
    const bool more = offset + count < listLength(e, params);
    p.key("nextCursor");
    const auto loopAfter = parseCredits(param(params, "loop_after"));
    const std::int64_t limit = parseCredits(param(params, "limit")).value_or(20);
    if (more && loopAfter && *loopAfter >= 1 && offset / std::max<std::int64_t>(limit, 1) + 1 >= *loopAfter)
      p.value(cursorAfter(offset));  // the cursor that brought this page: the service goes round
    else if (more)
      p.value(cursorAfter(offset + count));
    else
      p.null();
    p.member("hasMore", more).endObject();
  }
  out.page = p.take();
  return out;
}

}  // namespace ulvano::sandbox
