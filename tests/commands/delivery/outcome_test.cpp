// What the delivery's core tells of each end of an exchange, with no stream to write to: an
// answer kept (held for standard output, or at its path), a task with its ID and provider, or
// the typed failure with its charge note, the answer kept where the failure says.
#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "commands/delivery/temporary_dir_fixture.h"
#include "ulvano/base/failures.h"
#include "ulvano/commands/delivery/deliver.h"

namespace ulvano::delivery {
namespace {

namespace fs = std::filesystem;

std::string messageOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  }
}

using outcomeTest = temporaryDirTest;

TEST_F(outcomeTest, eachEndOfAnExchange) {
  const std::string out = tmp.path() + "/out.json";
  const std::string answer = R"({"data":{"items":[1,2]},"meta":{"requestId":"r-1","estimatedCredits":3}})";
  const std::vector<std::pair<std::string, std::string>> paid = {{"X-Router-Cost", "0.002"},
                                                                 {"X-Router-Request-Id", "r-1"}};
  struct Case {
    const char* what;
    std::string outPath;
    http::answer a;
    // answered: its file ("" when held) and items; task: its ID; failure: its message
    std::string told;
    std::string chargeNote;
    int kind;  // the index in outcome: answered, task, failure
  };
  const Case cases[] = {
      {"held for standard output", "", answerOf(200, answer, paid), "", "", 0},
      {"kept at --out", out, answerOf(200, answer, paid), out, "", 0},
      {"a task", "", answerOf(202, R"({"task":{"id":"t-7"}})", {{"X-Router-Provider", "p1"}}), "t-7", "", 1},
      {"a task without its ID", "", answerOf(202, R"({"task":{}})"), "HTTP 202 (nothing charged)", "", 2},
      {"a failure answer", "", answerOf(404, R"({"error":{"code":"capability_not_found","message":"m"}})"),
       "capability_not_found: m (nothing charged)", "", 2},
      {"a paid answer that is not JSON", "", answerOf(200, "{\"data\":", paid),
       "the answer is not JSON: ", " (charged 2 credits; request r-1)", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answerDelivery delivery(c.outPath);
    delivery.beforeSend();
    const outcome o = delivery.finish(c.a);
    ASSERT_EQ(o.index(), static_cast<std::size_t>(c.kind));
    if (const auto* kept = std::get_if<answered>(&o)) {
      EXPECT_EQ(kept->file, c.told);
      EXPECT_EQ(kept->requestID, "r-1");
      EXPECT_EQ(kept->bytes, answer.size());
      EXPECT_EQ(kept->items, 2u);
      EXPECT_EQ(kept->meta.EstimatedCredits, 3);
      if (c.told.empty())
        EXPECT_EQ(delivery.held(), answer);
      else
        EXPECT_TRUE(fs::exists(c.told));
    } else if (const auto* t = std::get_if<task>(&o)) {
      EXPECT_EQ(t->id, c.told);
      EXPECT_EQ(t->provider, "p1");
      EXPECT_EQ(t->body, c.a.body);
    } else {
      const failure& f = std::get<failure>(o);
      EXPECT_NE(messageOf(f.error).find(c.told), std::string::npos) << messageOf(f.error);
      EXPECT_EQ(f.chargeNote, c.chargeNote);
    }
  }
}

TEST_F(outcomeTest, aFailureOfTheExchangeIsItselfBeforeThePaidHeadAndKeepsWhatArrivedAfter) {
  const std::exception_ptr cut = std::make_exception_ptr(std::runtime_error("connection reset"));
  answerDelivery unpaid("");
  unpaid.beforeSend();
  EXPECT_FALSE(unpaid.accepts(500, {}));
  const failure before = unpaid.failed(cut);
  EXPECT_EQ(before.error, cut);
  EXPECT_EQ(before.chargeNote, "");

  answerDelivery paid("");
  http::headerFields head;
  head.add("X-Router-Request-Id", "r-2");
  ASSERT_TRUE(paid.accepts(200, head));
  paid.write("{\"data\":");
  const failure after = paid.failed(cut);
  EXPECT_EQ(after.chargeNote, " (request r-2; the call may have been charged)");
  EXPECT_EQ(messageOf(after.error), "connection reset; what arrived is kept in " + spillDir() +
                                        "/r-2.json.partial (request r-2; the call may have been charged)");
  EXPECT_EQ(contents(spillDir() + "/r-2.json.partial"), "{\"data\":");
  // The cause stays inside, for the exit status it earns.
  try {
    std::rethrow_exception(after.error);
  } catch (const std::nested_exception& n) {
    EXPECT_EQ(n.nested_ptr(), cut);
  }
}

}  // namespace
}  // namespace ulvano::delivery
