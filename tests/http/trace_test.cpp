// What the request trace shows of a header and of a proxy, and what turns it on.
#include "ulvano/http/trace.h"

#include <gtest/gtest.h>

#include <optional>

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
  };
  for (const auto& c : cases) EXPECT_EQ(traceValue(c.name, c.value), c.shown) << c.name << ": " << c.value;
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
