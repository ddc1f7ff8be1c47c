// What the request trace shows of a header and of a proxy, and what turns it on.
#include "ulvano/http/trace.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <vector>

namespace ulvano::http {
namespace {

TEST(trace, authorizationShowsOnlyTheKindOfKey) {
  struct Case {
    std::string name, value, shown;
  };
  const Case cases[] = {
      {"Authorization", "Bearer ulv_live_abc123", "Bearer ulv_live_\xe2\x80\xa6"},
      {"authorization", "Bearer ulv_test_abc123", "Bearer ulv_test_\xe2\x80\xa6"},
      {"Authorization", "Bearer sk_other", "Bearer \xe2\x80\xa6"},
      {"Authorization", "Bearer ulv_live", "Bearer \xe2\x80\xa6"},
      {"Authorization", "Basic dXNlcjpwYXNz", "Bearer \xe2\x80\xa6"},
      {"Accept", "application/json", "application/json"},
      {"Set-Cookie", "session=abc; HttpOnly", "\xe2\x80\xa6"},
      {"cookie", "session=abc", "\xe2\x80\xa6"},
      {"WWW-Authenticate", "Bearer realm=\"ulv_test_abc123\"", "\xe2\x80\xa6"},
      {"Proxy-Authorization", "Basic dXNlcjpwYXNz", "\xe2\x80\xa6"},
  };
  for (const auto& c : cases) EXPECT_EQ(traceValue(c.name, c.value), c.shown) << c.name << ": " << c.value;
}

// A server may send the key back in any header, whole or cut: around other text, across the end
// of one header and the start of the next, split by a folded line's blank, in pieces with other
// headers between, in a name. Pieces of three bytes are any text's and stay.
TEST(trace, theKeyIsHiddenWhereverAHeaderHoldsIt) {
  const std::string key = "ulv_test_s3cr3tKEY0123456789ab";
  const std::string hidden = "\xe2\x80\xa6";
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{{"X-Echo", "Bearer " + key}}, {"X-Echo: Bearer ulv_test_" + hidden}},
      {{{"X-Around", "a=s3cr3tKEY0123456789ab;b"}}, {"X-Around: a=" + hidden + ";b"}},
      {{{"X-A", "one ulv_test_s3cr3tK"}, {"X-B", "EY0123456789ab two"}},
       {"X-A: one ulv_test_" + hidden, "X-B: " + hidden + " two"}},
      {{{"X-Fold", key.substr(0, 14) + " " + key.substr(14) + " end"}}, {"X-Fold: ulv_test_" + hidden + " end"}},
      {{{"X-C", "s3cr3tK"}, {"X-D", "other"}, {"X-E", "EY012"}, {"X-F", "3456789ab"}},
       {"X-C: " + hidden, "X-D: other", "X-E: " + hidden, "X-F: " + hidden}},
      {{{"X-s3cr3tKEY", "1"}}, {"X-" + hidden + ": 1"}},
      {{{"X-Short", "s3c ab"}, {"Content-Type", "application/json"}},
       {"X-Short: s3c ab", "Content-Type: application/json"}},
      {{{"Set-Cookie", "k=" + key}, {"X-After", "9ab"}}, {"Set-Cookie: " + hidden, "X-After: 9ab"}},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    headerFields header;
    for (const auto& [name, value] : c.fields) header.add(name, value);
    tracer(out, key).head(200, header);
    std::string expected = "ulvano: debug: status 200\n";
    for (const auto& line : c.shown) expected += "ulvano: debug: < " + line + "\n";
    EXPECT_EQ(out.str(), expected);
  }

  std::ostringstream out;
  tracer(out, key).line("GET https://h.test/router/data/v1/x/search?q=" + key.substr(9));
  EXPECT_EQ(out.str(), "ulvano: debug: GET https://h.test/router/data/v1/x/search?q=" + hidden + "\n");
}

TEST(trace, proxyLosesItsUserInformation) {
  struct Case {
    std::string proxy, shown;
  };
  const Case cases[] = {
      {"http://user:secret@proxy.test:3128", "http://proxy.test:3128/"},
      {"proxy.test:3128", "http://proxy.test:3128/"},
      {"socks5://user@proxy.test", "socks5://proxy.test/"},
      {"http://us er:secret@[::1", "(not shown)"},
  };
  for (const auto& c : cases) EXPECT_EQ(proxyShown(c.proxy), c.shown) << c.proxy;
}

TEST(trace, wantedUnlessUnsetEmptyOrZero) {
  const std::pair<const char*, bool> cases[] = {{nullptr, false}, {"", false},   {"0", false},
                                                {"1", true},      {"yes", true}, {"00", true}};
  for (const auto& [value, wanted] : cases) EXPECT_EQ(traceWanted(value), wanted) << (value ? value : "(unset)");
}

}  // namespace
}  // namespace ulvano::http
