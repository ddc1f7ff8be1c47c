// Which base URLs the client accepts, and what it keeps of them and of the key.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/fake_transport.h"
#include "ulvano/base/failures.h"
#include "ulvano/service/client.h"

namespace ulvano::service {
namespace {

const std::string notAbsolute = "ULVANO_URL must be an absolute URL without credentials, query or fragment";
const std::string notSecure = "ULVANO_URL requires HTTPS (HTTP is allowed only on loopback)";

TEST(newClient, baseURLRules) {
  struct Case {
    std::string url;
    std::string expected;  // the base kept, or the failure message
  };
  const Case cases[] = {
      {"https://api.example.com", "https://api.example.com"},
      {"https://api.example.com/", "https://api.example.com"},
      {"https://api.example.com/router///", "https://api.example.com/router"},
      {"HTTPS://api.example.com", "HTTPS://api.example.com"},
      {"https://api.example.com:8443/a%20b", "https://api.example.com:8443/a%20b"},
      {"HtTp://localhost:8080/", "HtTp://localhost:8080"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"http://[::1]", "http://[::1]"},
      // The key goes in clear text to the three names alone, byte for byte: not to other spellings
      // of loopback, which the proxy choice still treats as loopback.
      {"http://LOCALHOST", notSecure},
      {"http://Localhost:8080", notSecure},
      {"http://localhost.:8080", notSecure},
      {"http://127.0.0.2", notSecure},
      {"http://127.255.255.254", notSecure},
      {"http://[0:0:0:0:0:0:0:1]", notSecure},
      {"http://[::ffff:127.0.0.1]", notSecure},
      {"http://128.0.0.1", notSecure},
      {"http://127.1", notSecure},
      {"http://2130706433", notSecure},
      {"http://[::2]", notSecure},
      {"http://[::ffff:10.0.0.1]", notSecure},
      {"http://127.0.0.1.example.com", notSecure},
      {"http://localhost..", notSecure},
      {"http://example.com", notSecure},
      {"http://localhost.example.com", notSecure},
      {"ftp://api.example.com", notSecure},
      {"//api.example.com", notSecure},
      {"//localhost:8080", notSecure},
      // No host: a host and port without scheme reads as a scheme and an opaque path.
      {"localhost:8080", notAbsolute},
      {"127.0.0.1:8080", notAbsolute},
      {"api.example.com", notAbsolute},
      {"", notAbsolute},
      {"https:", notAbsolute},
      {"https://", notAbsolute},
      {"https:///path", notAbsolute},
      {"https://:443", notAbsolute},
      {"://api.example.com", notAbsolute},
      // Credentials, query and fragment, even empty ones.
      {"https://@api.example.com", notAbsolute},
      {"https://user:secret@api.example.com", notAbsolute},
      {"https://api.example.com?x=1", notAbsolute},
      {"https://api.example.com/#top", notAbsolute},
      {"https://api.example.com/?", notAbsolute},
      {"https://api.example.com#", notAbsolute},
      // Texts that do not parse.
      {"https://api.example.com/%zz", notAbsolute},
      {"https://api.example.com/%4", notAbsolute},
      {"https://api.example.com:80a", notAbsolute},
      {"https://api.example.com:8:80", notAbsolute},
      {"https://[::1", notAbsolute},
      {"https://::1]", notAbsolute},
      {"https://[::1]]", notAbsolute},
      {"https://[::1]x", notAbsolute},
      {"https://[not-an-address]", notAbsolute},
      // The address is checked whole, past a NUL too.
      {std::string("https://[::1\0x]", 15), notAbsolute},
      {std::string("http://[::1\0]", 13), notAbsolute},
      {std::string("https://[fe80::1%25eth0\0]", 25), notAbsolute},
      {"http://::1", notAbsolute},
      {"https://api.example.com/a]", notAbsolute},
      {"https://api example.com", notAbsolute},
      {"https://api.example.com/a b", notAbsolute},
      {" https://api.example.com", notAbsolute},
      {"https://api.example.com/\t", notAbsolute},
      {"https://api.example.com/\x7f", notAbsolute},
      {"https://api.example.com/caf\xC3\xA9", notAbsolute},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = newClient(c.url, "k", std::make_shared<test::fakeTransport>()).base;
    } catch (const usageError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected) << "base URL [" << c.url << "]";
  }
}

TEST(newClient, trimsTheKeyOfAnyWhiteSpace) {
  const auto http = std::make_shared<test::fakeTransport>();
  EXPECT_EQ(newClient("https://h", " \t ulv_test_1\r\n", http).key, "ulv_test_1");
  EXPECT_EQ(newClient("https://h", "\xE3\x80\x80ulv_test_1\xC2\xA0", http).key, "ulv_test_1");
  EXPECT_EQ(newClient("https://h", " \n\xE2\x80\x83", http).key, "");
}

TEST(newClient, keepsTheGivenTransport) {
  const auto http = std::make_shared<test::fakeTransport>();
  EXPECT_EQ(newClient("https://h", "", http).http, http);
}

}  // namespace
}  // namespace ulvano::service
