// Failure answers read into service failures, and the one-line messages of the failure kinds.
#include "ulvano/service/failure_of.h"

#include <gtest/gtest.h>

#include <string>

#include "ulvano/base/failures.h"

namespace ulvano::service {
namespace {

using headerList = std::vector<std::pair<std::string, std::string>>;

TEST(apiError, composesItsMessage) {
  struct Case {
    apiError fields;
    std::string message;
  };
  auto make = [](auto set) {
    apiError e;
    set(e);
    return e;
  };
  const Case cases[] = {
      {make([](apiError& e) { e.status = 502; }), "HTTP 502 (nothing charged)"},
      {make([](apiError& e) { e.code = "CODE", e.message = "MSG", e.requestID = "RID"; }),
       "CODE: MSG (nothing charged; request RID)"},
      {make([](apiError& e) { e.status = 503, e.retryAfter = "120"; }),
       "HTTP 503 (retry after 120 seconds; nothing charged)"},
      {make([](apiError& e) { e.status = 402, e.message = "MSG"; }), "HTTP 402: MSG (nothing charged)"},
      {make([](apiError& e) {
         e.code = "CODE", e.message = "MSG", e.param = "NAME", e.provider = "PROV";
         e.upstream = upstreamWords{502, "UCODE", "UMSG"};
         e.retryAfter = "30", e.charged = true, e.requestID = "RID";
       }),
       "CODE: MSG (parameter NAME; PROV; upstream 502 UCODE: UMSG; retry after 30 seconds; charged; request RID)"},
      // Upstream parts present as empty text still show; absent ones do not.
      {make([](apiError& e) {
         e.code = "C", e.upstream = upstreamWords{0, "", ""};
       }),
       "C (upstream 0 : ; nothing charged)"},
      {make([](apiError& e) {
         e.code = "C", e.upstream = upstreamWords{504, std::nullopt, "slow"};
       }),
       "C (upstream 504: slow; nothing charged)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fields.what(), c.message);
}

TEST(pendingError, namesTheTaskAndHowToFetchIt) {
  EXPECT_STREQ(pendingError("t-7", "p1").what(),
               "p1, not finished, nothing charged yet: task t-7; fetch it with ulvano tasks result t-7");
  EXPECT_STREQ(pendingError("t-7", "").what(),
               "not finished, nothing charged yet: task t-7; fetch it with ulvano tasks result t-7");
  EXPECT_STREQ(pendingError("", "p1").what(), "p1, not finished, nothing charged yet");
  EXPECT_STREQ(pendingError("", "").what(), "not finished, nothing charged yet");
}

// A value of arrays nested n deep.
std::string nested(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }

const std::string fullDetail =
    R"({"error":{"code":"C","message":"M","charged":true,"requestId":"R","provider":"P","param":"q",)"
    R"("upstream":{"status":502,"code":"UC","message":"UM","extra":[{}]},"extra":null}})";

TEST(failureOf, readsHeadAndBody) {
  struct Case {
    int status;
    headerList headers;
    std::string body;
    std::string message;
  };
  const headerList allHeads = {
      {"X-Router-Error", "HCODE"}, {"x-router-request-id", "HRID"}, {"X-Router-Provider", "HPROV"}};
  const Case cases[] = {
      // Head alone.
      {502, {}, "", "HTTP 502 (nothing charged)"},
      {429, {{"Retry-After", "7"}}, "", "HTTP 429 (retry after 7 seconds; nothing charged)"},
      {302, {{"Location", "https://elsewhere.example.com/"}}, "", "HTTP 302 (nothing charged)"},
      {500, {{"X-Router-Error", "CODE"}}, "<html><body>oops</body></html>", "CODE (nothing charged)"},
      {500, allHeads, "", "HCODE (HPROV; nothing charged; request HRID)"},
      // Flat fields.
      {400, {}, R"({"code":"CODE","reason":"REASON"})", "CODE: REASON (nothing charged)"},
      {400, allHeads, R"({"reason":"REASON"})", "HCODE: REASON (HPROV; nothing charged; request HRID)"},
      {400, allHeads, R"({"code":"","reason":""})", "HCODE (HPROV; nothing charged; request HRID)"},
      {400, {}, R"({"code":"C","reason":"a\u0026b \"q\" \u00e9"})", "C: a&b \"q\" \xC3\xA9 (nothing charged)"},
      // The detail decides when it is well typed and has a code.
      {502,
       {{"Retry-After", "30"}},
       fullDetail,
       "C: M (parameter q; P; upstream 502 UC: UM; retry after 30 seconds; charged; request R)"},
      {402, allHeads, R"({"error":{"code":"payment_required","charged":null,"upstream":null}})",
       "payment_required (HPROV; nothing charged; request HRID)"},
      {400, allHeads, R"({"error":{"code":"C","requestId":"","provider":""}})", "C (nothing charged)"},
      {400, allHeads, R"({"error":{"code":"C","requestId":null,"provider":null,"param":null}})",
       "C (HPROV; nothing charged; request HRID)"},
      {400, {}, R"({"error":{"code":"C","upstream":{}}})", "C (upstream 0; nothing charged)"},
      {400,
       {},
       R"({"error":{"code":"C","upstream":{"status":-1,"code":"","message":null}}})",
       "C (upstream -1 ; nothing charged)"},
      // A detail without a code, of the wrong type, or with a wrong type inside: the flat fields.
      {400, {}, R"({"error":{"code":"","message":"x"},"code":"F","reason":"R"})", "F: R (nothing charged)"},
      {400, {}, R"({"error":"boom","code":"F","reason":"R"})", "F: R (nothing charged)"},
      {400, {}, R"({"error":[{"code":"C"}],"code":"F"})", "F (nothing charged)"},
      {400, {}, R"({"error":null,"code":"F"})", "F (nothing charged)"},
      {400, allHeads, R"({"error":{"code":"C","charged":"true"},"reason":"R"})",
       "HCODE: R (HPROV; nothing charged; request HRID)"},
      {400, {}, R"({"error":{"code":"C","upstream":{"status":502.0}},"reason":"R"})", "HTTP 400: R (nothing charged)"},
      {400, {}, R"({"error":{"code":"C","upstream":{"status":"502"}},"reason":"R"})", "HTTP 400: R (nothing charged)"},
      {400, {}, R"({"error":{"code":"C","upstream":{"status":5e2}},"reason":"R"})", "HTTP 400: R (nothing charged)"},
      {400,
       {},
       R"({"error":{"code":"C","upstream":{"status":99999999999999999999}},"reason":"R"})",
       "HTTP 400: R (nothing charged)"},
      {400, {}, R"({"error":{"code":"C","upstream":{"code":7}},"reason":"R"})", "HTTP 400: R (nothing charged)"},
      {400, {}, R"({"error":{"code":"C","upstream":"down"},"reason":"R"})", "HTTP 400: R (nothing charged)"},
      {400, {}, R"({"error":{"code":"C","message":5},"reason":"R"})", "HTTP 400: R (nothing charged)"},
      {400, {}, R"({"error":{"code":1},"reason":"R"})", "HTTP 400: R (nothing charged)"},
      // Bytes that are not UTF-8 inside strings read as "?" and cost nothing else; outside a
      // string they are no JSON.
      {502,
       {},
       "{\"error\":{\"code\":\"upstream_error\",\"charged\":true},\"note\":\"caf\xE9\"}",
       "upstream_error (charged)"},
      {400,
       {},
       "{\"code\":\"C\",\"reason\":\"caf\xE9 \xED\xA0\x80 \xC3\xA9\"}",
       "C: caf? ??? \xC3\xA9 (nothing charged)"},
      {400, {}, "{\"code\":\"C\"}\xFF", "HTTP 400 (nothing charged)"},
      // An escaped surrogate without its pair, as a text cut short leaves it, reads as U+FFFD.
      {502,
       {},
       R"({"error":{"code":"upstream_error","charged":true,"message":"cut \ud83d"}})",
       "upstream_error: cut \xEF\xBF\xBD (charged)"},
      {400,
       {},
       R"({"code":"C","reason":"\ud83d\ude00 \ud800\u0041 \udc00\/"})",
       "C: \xF0\x9F\x98\x80 \xEF\xBF\xBD"
       "A \xEF\xBF\xBD/ (nothing charged)"},
      // Not one valid envelope: the head alone.
      {400, allHeads, R"({"code":5,"reason":"R"})", "HCODE (HPROV; nothing charged; request HRID)"},
      {400, {}, R"({"code":"C","reason":true})", "HTTP 400 (nothing charged)"},
      {400, {}, R"({"code":"C","reason":{}})", "HTTP 400 (nothing charged)"},
      {400, {}, R"([{"code":"C"}])", "HTTP 400 (nothing charged)"},
      {400, {}, R"("C")", "HTTP 400 (nothing charged)"},
      {400, {}, "null", "HTTP 400 (nothing charged)"},
      {400, {}, "nul", "HTTP 400 (nothing charged)"},
      {400, {}, "null x", "HTTP 400 (nothing charged)"},
      {400, {}, R"({"code":"C"} x)", "HTTP 400 (nothing charged)"},
      {400, {}, R"({"code":"C"}{})", "HTTP 400 (nothing charged)"},
      {400, {}, R"({"code":"C")", "HTTP 400 (nothing charged)"},
      {400, {}, R"({"code":"C","other":[1,tru]})", "HTTP 400 (nothing charged)"},
      {400, {}, R"({"code":"C","other":01})", "HTTP 400 (nothing charged)"},
      {400, {}, R"({"code":"C","other":1.})", "HTTP 400 (nothing charged)"},
      {400, {}, R"({"code":"C","other":{"a":1,}})", "HTTP 400 (nothing charged)"},
      {400, {}, "{\"code\":\"C\",\"other\":\"a\x01\"}", "HTTP 400 (nothing charged)"},
      {400, {}, R"({"code":"C","other":"\x"})", "HTTP 400 (nothing charged)"},
      {400, {}, R"({"error":{"code":"C","upstream":{"status":502,"x":[}}})", "HTTP 400 (nothing charged)"},
      // Nesting is followed to a bounded depth; deeper, the body is not read.
      {400, {}, "{\"code\":\"C\",\"x\":" + nested(990) + "}", "C (nothing charged)"},
      {400, {}, "{\"code\":\"C\",\"x\":" + nested(1100) + "}", "HTTP 400 (nothing charged)"},
      {400, {}, "{\"code\":\"C\",\"x\":" + nested(100000) + "}", "HTTP 400 (nothing charged)"},
      // Valid JSON around what is read.
      {400, {}, " {\"code\":\"C\",\"n\":[1e999,-0.5E+3,123456789012345678901234567890]}\r\n ", "C (nothing charged)"},
      {400, {}, R"({"code":null,"reason":null,"error":{"code":null}})", "HTTP 400 (nothing charged)"},
  };
  for (const auto& c : cases) {
    // Once as the transport hands bodies over, with room for the JSON reader's padding, once without.
    for (const bool roomy : {true, false}) {
      http::answer a{c.status, {}, c.body};
      for (const auto& [name, value] : c.headers) a.header.add(name, value);
      if (roomy) a.body.reserve(a.body.size() + 64);
      const apiError e = failureOf(a);
      EXPECT_EQ(e.what(), c.message) << "body [" << c.body << "]";
    }
  }
}

TEST(failureOf, keepsTheFieldsExitStatusesAreChosenBy) {
  http::answer a{502, {}, fullDetail};
  a.header.add("Retry-After", "30");
  const apiError e = failureOf(a);
  EXPECT_EQ(e.status, 502);
  EXPECT_EQ(e.code, "C");
  EXPECT_TRUE(e.charged);
  EXPECT_EQ(e.retryAfter, "30");
  ASSERT_TRUE(e.upstream);
  EXPECT_EQ(e.upstream->Status, 502);

  http::answer flat{402, {}, R"({"error":{"code":"C","charged":"yes"},"code":"payment_required"})"};
  const apiError f = failureOf(flat);
  EXPECT_EQ(f.code, "payment_required");
  EXPECT_FALSE(f.charged);
  EXPECT_FALSE(f.upstream);
}

}  // namespace
}  // namespace ulvano::service
