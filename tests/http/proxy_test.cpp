// The proxy choice: which variable serves a scheme, what NO_PROXY exempts, and loopback.
#include "ulvano/http/curl/proxy.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/scoped_env.h"

namespace ulvano::test {
namespace {

using http::proxyFor;
using http::proxySettings;

TEST(proxyFor, choosesByScheme_NoProxyAndLoopback) {
  const std::string hp = "http://hp:3128", sp = "http://sp:3128";
  struct Case {
    std::string noProxy;
    std::string scheme;
    std::string host;
    long port;
    std::string proxy;
  };
  const Case cases[] = {
      {"", "https", "api.example.com", 443, sp},
      {"", "http", "api.example.com", 80, hp},
      {"", "HTTPS", "api.example.com", 443, sp},
      {"", "ftp", "api.example.com", 21, ""},
      // loopback is never proxied, in any of its written forms
      {"", "http", "localhost", 8080, ""},
      {"", "https", "LocalHost.", 443, ""},
      {"", "http", "127.0.0.1", 80, ""},
      {"", "http", "127.3.2.1", 80, ""},
      {"", "http", "[::1]", 80, ""},
      {"", "http", "[0:0:0:0:0:0:0:1]", 80, ""},
      {"", "http", "[::ffff:127.0.0.1]", 80, ""},
      {"", "http", "128.0.0.1", 80, hp},
      {"", "http", "localhost.example.com", 80, hp},
      // NO_PROXY entries
      {"*", "https", "api.example.com", 443, ""},
      {"example.com", "https", "example.com", 443, ""},
      {"example.com", "https", "api.example.com", 443, ""},
      {"example.com", "https", "badexample.com", 443, sp},
      {".example.com", "https", "api.example.com", 443, ""},
      {"*.example.com", "https", "api.example.com", 443, ""},
      {" other.org , EXAMPLE.com ", "https", "api.example.com", 443, ""},
      {"other.org,,", "https", "api.example.com", 443, sp},
      {"example.com:443", "https", "example.com", 443, ""},
      {"example.com:8443", "https", "example.com", 443, sp},
      {"10.0.0.0/8", "https", "10.1.2.3", 443, ""},
      {"10.0.0.0/8", "https", "11.1.2.3", 443, sp},
      {"10.1.2.3", "https", "10.1.2.3", 443, ""},
      {"fd00::/8", "https", "[fd12::1]", 443, ""},
      {"[fd12::1]:443", "https", "[fd12::1]", 443, ""},
      {"fd12::1", "https", "[fd12::2]", 443, sp},
  };
  for (const auto& c : cases) {
    const proxySettings settings{sp, hp, c.noProxy};
    EXPECT_EQ(proxyFor(settings, c.scheme, c.host, c.port), c.proxy)
        << c.scheme << "://" << c.host << ":" << c.port << " with NO_PROXY \"" << c.noProxy << "\"";
  }
}

TEST(proxySettingsFromEnvironment, prefersUpperCaseUnlessUnsetOrEmpty) {
  scopedEnv a("HTTPS_PROXY", "http://upper:1");
  scopedEnv b("https_proxy", "http://lower:1");
  scopedEnv c("HTTP_PROXY", "");
  scopedEnv d("http_proxy", "http://lower:2");
  scopedEnv e("NO_PROXY", std::nullopt);
  scopedEnv f("no_proxy", "example.com");
  const proxySettings s = http::proxySettingsFromEnvironment();
  EXPECT_EQ(s.httpsProxy, "http://upper:1");
  EXPECT_EQ(s.httpProxy, "http://lower:2");
  EXPECT_EQ(s.noProxy, "example.com");
}

}  // namespace
}  // namespace ulvano::test
