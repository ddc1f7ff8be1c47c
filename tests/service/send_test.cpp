// What send puts on a request, what it refuses to send, and how it reports a failure before the
// answer arrives. The fake transport records the request instead of sending it.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>

#include "support/fake_transport.h"
#include "ulvano/base/failures.h"
#include "ulvano/service/client.h"

namespace ulvano::service {
namespace {

using headerList = std::vector<std::pair<std::string, std::string>>;

request get(std::string path) {
  request r;
  r.path = std::move(path);
  return r;
}

class sendTest : public testing::Test {
 protected:
  std::shared_ptr<test::fakeTransport> http = std::make_shared<test::fakeTransport>();
  http::cancellation cancel;
  client withKey(const std::string& key) { return newClient("https://api.example.com/router/", key, http); }
};

TEST_F(sendTest, joinsBaseAndPathAndSetsTheFixedHeaders) {
  const http::answer a = withKey("ulv_test_1").send(cancel, get("/data/v1/x/search?limit=5&q=cats"));
  EXPECT_EQ(a.status, 200);
  ASSERT_EQ(http->requests.size(), 1u);
  const http::request& req = http->requests[0];
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.url, "https://api.example.com/router/data/v1/x/search?limit=5&q=cats");
  EXPECT_FALSE(req.body);
  EXPECT_EQ(req.headers, (headerList{{"Authorization", "Bearer ulv_test_1"}, {"Accept", "application/json"}}));
}

TEST_F(sendTest, aGivenBodyEvenEmptyCarriesContentType) {
  for (const std::string body : {"", "{\"q\":\"cats\"}"}) {
    http->requests.clear();
    request r = get("/data/v1/x/search");
    r.method = "POST";
    r.body = body;
    withKey("k").send(cancel, r);
    ASSERT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(http->requests[0].body, body);
    EXPECT_EQ(http->requests[0].headers, (headerList{{"Authorization", "Bearer k"},
                                                     {"Accept", "application/json"},
                                                     {"Content-Type", "application/json"}}));
  }
}

TEST_F(sendTest, extraHeadersReplaceFixedOnesWhateverTheirCase) {
  request r = get("/p");
  r.headers = {{"aCCEPT", "text/plain"}, {"X-Router-Cost-Mode", "quote"}};
  withKey("k").send(cancel, r);
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(http->requests[0].headers,
            (headerList{{"Authorization", "Bearer k"}, {"aCCEPT", "text/plain"}, {"X-Router-Cost-Mode", "quote"}}));
}

TEST_F(sendTest, refusesAKeyItCannotSendAndSendsNothing) {
  struct Case {
    std::string key;
    std::string message;
  };
  const Case cases[] = {
      {"", "set ULVANO_API_KEY to an Ulvano key"},
      {" \t\r\n", "set ULVANO_API_KEY to an Ulvano key"},
      {"ulv_live_1\r\nX-Injected: 1", "ULVANO_API_KEY holds a character that cannot be sent in a header"},
      {"ulv_live_1\x7f", "ULVANO_API_KEY holds a character that cannot be sent in a header"},
      {"ulv\x01live", "ULVANO_API_KEY holds a character that cannot be sent in a header"},
      {"ulv\tlive", "ULVANO_API_KEY holds a character that cannot be sent in a header"},
  };
  for (const auto& c : cases) {
    const client cl = withKey(c.key);
    try {
      cl.send(cancel, get("/_router/status"));
      ADD_FAILURE() << "sent with key [" << c.key << "]";
    } catch (const credentialError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(sendTest, refusesARequestURLThatDoesNotParse) {
  EXPECT_THROW(withKey("k").send(cancel, get("/data/v1/_tasks/a b")), std::runtime_error);
  for (const std::string value : {"1\r\nX: y", "1\t"}) {
    request r = get("/p");
    r.headers = {{"X-Router-Max-Price-USD", value}};
    EXPECT_THROW(withKey("k").send(cancel, r), std::runtime_error) << value;
  }
  EXPECT_TRUE(http->requests.empty());
}

// The innermost failure of a chain built with std::throw_with_nested, and the chain's length.
template <class Inner>
bool nests(const std::exception& e) {
  try {
    std::rethrow_if_nested(e);
  } catch (const Inner&) {
    return true;
  } catch (const std::exception& inner) {
    return nests<Inner>(inner);
  }
  return false;
}

TEST_F(sendTest, aFailureBeforeTheHeadNamesMethodAndPathAndKeepsItsCause) {
  http->answerWith = []() -> http::answer {
    try {
      throw cancelledError("interrupted");
    } catch (...) {
      std::throw_with_nested(http::headFailure("interrupted"));
    }
  };
  try {
    newClient("https://secret-host.example.com/base", "ulv_live_key", http)
        .send(cancel, get("/data/v1/_tasks/t1?wait=30"));
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "GET /data/v1/_tasks/t1?wait=30: interrupted");
    EXPECT_FALSE(dynamic_cast<const http::headFailure*>(&e));
    EXPECT_TRUE(nests<http::headFailure>(e));
    EXPECT_TRUE(nests<cancelledError>(e));
  }
}

TEST_F(sendTest, aFailureAfterTheHeadPassesUpUnchanged) {
  http->answerWith = []() -> http::answer { throw std::runtime_error("the answer exceeds 64 MiB"); };
  try {
    withKey("k").send(cancel, get("/p"));
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the answer exceeds 64 MiB");
  }
}

// Each call names its request for whoever waits for it: the endpoint, the catalog's page, or the
// task by the ID as the user typed it, whatever its path had to escape.
TEST_F(sendTest, eachCallLabelsItsRequestForTheWaitingLine) {
  const client c = withKey("k");
  endpointCall call;
  call.endpoint = "x/search";
  call.query["q"] = {"cats"};
  const std::string ids[] = {"t-7", "a/b c%41", "caf\xc3\xa9", "%", "50%"};
  const auto ignore = [](auto&& action) {
    try {
      action();
    } catch (const std::exception&) {
      // Only the request is looked at.
    }
  };
  ignore([&] { c.data(cancel, call, nullptr); });
  ignore([&] { c.quote(cancel, call); });
  ignore([&] { c.status(cancel); });
  ignore([&] { c.schema(cancel, "x/search"); });
  ignore([&] { c.providers(cancel, "x/search"); });
  ignore([&] { c.search(cancel, {{"q", {"cats"}}}); });
  for (const std::string& id : ids) ignore([&] { c.taskResult(cancel, id, {{"wait", {"30"}}}, nullptr); });
  std::vector<std::string> labels;
  for (const http::request& r : http->requests) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"x/search", "x/search", "_router/status", "_schema/x/search",
                                              "_providers", "_search", "task t-7", "task a/b c%41", "task caf\xc3\xa9",
                                              "task %", "task 50%"}));
}

}  // namespace
}  // namespace ulvano::service
