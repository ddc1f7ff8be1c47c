// The end of one call of a batch in the ledger's terms: which answers are kept, which are asked
// again and after how long, which were charged, which leave the call's fate unknown, and which
// stop the run.
#include "ulvano/commands/batch/records/kept_answer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/process.h"
#include "ulvano/base/failures.h"

namespace ulvano::batch {
namespace {

using fate = verdict::fate;

http::answer answerOf(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  http::answer a;
  a.status = status;
  a.body = std::move(body);
  for (auto& [name, value] : headers) a.header.add(name, value);
  return a;
}

std::exception_ptr headFailure(bool cancelled) {
  try {
    if (!cancelled) throw http::headFailure("connection refused");
    try {
      throw cancelledError("interrupted");
    } catch (...) {
      std::throw_with_nested(http::headFailure("interrupted"));
    }
  } catch (...) {
    return std::current_exception();
  }
}

TEST(judge, eachEndInTheLedgersTerms) {
  test::tempDir dir;
  std::filesystem::create_directory(dir.path() + "/answers");
  service::request sent;
  sent.path = "/data/v1/x/search";

  struct Case {
    const char* what;
    http::answer answer;
    std::exception_ptr failure;
    bool sentWhole;
    fate expected;
    int exit;
    bool endsRun;
  };
  auto failureBody = [&](const char* code, bool charged) {
    return std::string(R"({"error":{"code":")") + code + R"(","message":"m","charged":)" +
           (charged ? "true" : "false") + "}}";
  };
  const Case cases[] = {
      {"429", answerOf(429, "", {{"Retry-After", "7"}}), nullptr, true, fate::retry, 23, false},
      {"503 nothing charged", answerOf(503, failureBody("provider_unavailable", false)), nullptr, true, fate::retry, 20,
       false},
      {"502 charged", answerOf(502, failureBody("upstream_error", true), {{"X-Router-Cost", "0.005"}}), nullptr, true,
       fate::charged, 21, false},
      {"404", answerOf(404, failureBody("capability_not_found", false)), nullptr, true, fate::failed, 4, false},
      {"402", answerOf(402, failureBody("payment_required", false)), nullptr, true, fate::failed, 13, true},
      {"401", answerOf(401, failureBody("router_user_invalid", false)), nullptr, true, fate::failed, 3, true},
      {"404 named by its header alone", answerOf(404, "", {{"X-Router-Error", "capability_not_found"}}), nullptr, true,
       fate::failed, 4, false},
      // A gateway's own failure may come after the service ran the call.
      {"bare 504", answerOf(504, "<html>gateway timeout</html>"), nullptr, true, fate::unknown, 1, false},
      {"bare 502", answerOf(502, ""), nullptr, true, fate::unknown, 1, false},
      {"bare 503", answerOf(503, "<html>busy</html>"), nullptr, true, fate::unknown, 1, false},
      {"202", answerOf(202, R"({"task":{"id":"t-7"}})"), nullptr, true, fate::task, 0, false},
      {"refused before sending", {}, headFailure(false), false, fate::retry, 1, false},
      {"lost after sending", {}, headFailure(false), true, fate::unknown, 1, false},
      {"interrupted after sending", {}, headFailure(true), true, fate::unknown, 1, false},
  };
  for (const auto& c : cases) {
    keptAnswer kept(dir.path(), 3);
    http::exchangeEnd end;
    end.result = c.answer;
    end.failure = c.failure;
    end.headInHand = !c.failure;
    end.requestSent = c.sentWhole;
    const verdict v = judge(end, kept, sent);
    EXPECT_EQ(v.how, c.expected) << c.what;
    EXPECT_EQ(v.exit, c.exit) << c.what << ": " << v.reason;
    EXPECT_EQ(v.endsRun, c.endsRun) << c.what;
    if (c.expected == fate::retry) {
      EXPECT_EQ(v.slowDown, !c.failure) << c.what;
      EXPECT_EQ(v.wait, c.answer.status == 429 ? std::optional(std::chrono::milliseconds(7000)) : std::nullopt);
    }
    if (c.expected == fate::charged) {
      EXPECT_EQ(v.charged, 5) << c.what;
    }
    if (c.expected == fate::task) {
      EXPECT_EQ(v.task, "t-7");
    }
    if (c.failure && !c.sentWhole) {
      EXPECT_EQ(v.reason, "GET /data/v1/x/search: connection refused");
    }
  }
}

TEST(judge, aFinishedAnswerIsKeptWholeUnderItsLineAndRequest) {
  test::tempDir dir;
  std::filesystem::create_directory(dir.path() + "/answers");
  const std::string body = R"({"data":{"items":[1,2]},"meta":{"estimatedCredits":20,"credits":25}})";
  keptAnswer kept(dir.path(), 12);
  http::headerFields head;
  head.add("X-Router-Request-Id", "r-9");
  head.add("X-Router-Cost", "0.025");
  ASSERT_TRUE(kept.accepts(200, head));
  kept.write(body.substr(0, 10));
  kept.write(body.substr(10));
  http::exchangeEnd end;
  end.result.status = 200;
  end.result.header = head;
  end.headInHand = true;
  const verdict v = judge(end, kept, service::request{});
  ASSERT_EQ(v.how, fate::answered) << v.reason;
  EXPECT_EQ(v.file, "answers/12-r-9.json");
  EXPECT_EQ(v.request, "r-9");
  EXPECT_EQ(v.bytes, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(v.items, 2);
  EXPECT_EQ(v.estimated, 20);
  EXPECT_EQ(v.charged, 25);
  struct stat st {};
  ASSERT_EQ(stat((dir.path() + "/" + v.file).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), body.size());

  // After a status-200 head the call was paid for, whatever became of the body: it is kept as far
  // as it came, and the run stops.
  struct Case {
    std::uint32_t line;
    std::string arrived;
    const char* failure;  // how the exchange ended; nullptr: with the whole body
    const char* reason;
  };
  const Case paid[] = {
      {13, body.substr(0, 10), "transfer closed with 20 bytes remaining to read", "what arrived is kept in "},
      {14, "<html>", nullptr, "the answer is not JSON: "},
  };
  for (const auto& c : paid) {
    keptAnswer cut(dir.path(), c.line);
    ASSERT_TRUE(cut.accepts(200, head));
    cut.write(c.arrived);
    http::exchangeEnd ended;
    ended.result.status = 200;
    ended.result.header = head;
    ended.headInHand = true;
    if (c.failure) ended.failure = std::make_exception_ptr(std::runtime_error(c.failure));
    const verdict b = judge(ended, cut, service::request{});
    EXPECT_EQ(b.how, fate::charged) << c.line;
    EXPECT_TRUE(b.endsRun) << c.line;
    EXPECT_EQ(b.charged, 25) << c.line;
    EXPECT_NE(b.reason.find(c.reason), std::string::npos) << b.reason;
    EXPECT_NE(b.reason.find("(charged 25 credits; request r-9)"), std::string::npos) << b.reason;
  }
}

}  // namespace
}  // namespace ulvano::batch
