// batch pays for a call once, whatever happens to its runs, even through a gateway that drops the
// Idempotency-Key (as a service that ignores it would): a task whose fetch fails stays a task, a
// gateway's bare failure after the service ran the call leaves it unknown, a resend that never
// goes out leaves it unknown, and runs killed at random points never send a call twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <random>

#include "commands/batch/batch_support.h"
#include "support/keyless_gateway.h"
#include "support/sandbox_process.h"

namespace ulvano::test {
namespace {

std::vector<std::string> batchWords(const batchFolder& folder, std::vector<std::string> more = {}) {
  std::vector<std::string> words = {ULVANO_BINARY, "batch", folder.calls()};
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// The data calls (not quotes, not task fetches) the service was given with the key it takes,
// by their body.
std::map<std::string, int> callsPassedOn(const keylessGateway& gateway, const sandboxProcess& sandbox) {
  std::map<std::string, int> bodies;
  for (const recordedRequest& r : gateway.passedOn())
    if (r.method == "POST" && r.header("X-Router-Cost-Mode").empty() &&
        r.header("Authorization") == "Bearer " + sandbox.key())
      ++bodies[r.body];
  return bodies;
}

TEST(paidOnce, aTaskWhoseFetchFailsStaysATask) {
  sandboxProcess sandbox;
  keylessGateway gateway(static_cast<std::uint16_t>(std::stoi(sandbox.port())));
  // The service answers with a task after 3 seconds; the crawl ends after 5.
  batchFolder folder({R"({"endpoint":"archive/crawl","params":{"url":"https://key.example","seconds":5}})"});

  // Its fetch fails at the gateway, then with a key the service refuses.
  gateway.failWhen([](const recordedRequest& r) -> std::optional<gatewayFailure> {
    if (r.method == "GET" && r.target.find("/_tasks/") != std::string::npos) return gatewayFailure{502, false};
    return std::nullopt;
  });
  const processResult first = runProcess(batchWords(folder, {"--retries", "0"}), reaching(sandbox, gateway.url()));
  EXPECT_NE(first.err.find("still running as tasks: 1 call"), std::string::npos) << first.err;
  // A task is counted apart from the calls of unknown outcome.
  EXPECT_NE(first.err.find(": 0 answered, 0 failed, 0 skipped, 0 unknown, 1 task still running, "), std::string::npos)
      << first.err;
  gateway.failWhen({});
  const processResult typo =
      runProcess(batchWords(folder), reaching(sandbox, gateway.url(), "ulv_test_typo0000000000000000"));
  EXPECT_EQ(typo.exitStatus, 3) << typo.err;

  const processResult last = runProcess(batchWords(folder), reaching(sandbox, gateway.url()));
  EXPECT_EQ(last.exitStatus, 0) << last.err;
  EXPECT_NE(last.err.find(": 1 answered, 0 failed"), std::string::npos) << last.err;
  EXPECT_EQ(callsPassedOn(gateway, sandbox).size(), 1u);
  EXPECT_EQ(callsPassedOn(gateway, sandbox).begin()->second, 1);
  EXPECT_EQ(sandbox.spent(), 50);
}

TEST(paidOnce, aBareGatewayFailureAndAResendThatNeverGoesOutLeaveTheCallUnknown) {
  sandboxProcess sandbox;
  keylessGateway gateway(static_cast<std::uint16_t>(std::stoi(sandbox.port())));
  batchFolder folder(userCalls(1));

  // The service runs the call and charges it; the gateway answers 504 on its own.
  gateway.failWhen([](const recordedRequest& r) -> std::optional<gatewayFailure> {
    if (r.method == "POST") return gatewayFailure{504, true};
    return std::nullopt;
  });
  const processResult first = runProcess(batchWords(folder), reaching(sandbox, gateway.url()));
  EXPECT_EQ(first.exitStatus, 1) << first.err;
  EXPECT_NE(first.err.find(": 0 answered, 0 failed, 0 skipped, 1 unknown, "), std::string::npos) << first.err;
  EXPECT_EQ(sandbox.spent(), 10);
  gateway.failWhen({});

  // A resend that the service refuses for its key, or that finds no service at all.
  const processResult refused = runProcess(batchWords(folder, {"--resend-unknown"}),
                                           reaching(sandbox, gateway.url(), "ulv_test_typo0000000000000000"));
  EXPECT_EQ(refused.exitStatus, 3) << refused.err;
  const processResult unreachable =
      runProcess(batchWords(folder, {"--resend-unknown", "--retries", "0"}), reaching(sandbox, deadURL()));
  EXPECT_NE(unreachable.err.find(": 0 answered, 0 failed, 0 skipped, 1 unknown, "), std::string::npos)
      << unreachable.err;

  const processResult plain = runProcess(batchWords(folder), reaching(sandbox, gateway.url()));
  EXPECT_EQ(plain.exitStatus, 1) << plain.err;
  EXPECT_NE(plain.err.find(": 0 answered, 0 failed, 0 skipped, 1 unknown, "), std::string::npos) << plain.err;
  EXPECT_EQ(sandbox.spent(), 10);
}

TEST(paidOnce, runsKilledAtRandomNeverSendACallTwice) {
  sandboxProcess sandbox({"--balance", "1000000"});
  keylessGateway gateway(static_cast<std::uint16_t>(std::stoi(sandbox.port())));
  // Answers come back slowly enough that every kill lands in a run still sending, as often after
  // the service charged a call as before.
  gateway.holdAnswers(std::chrono::milliseconds(40));
  batchFolder folder(varyingCalls(1000));
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int killed = 0;
  for (int i = 0; i < 40; ++i) {
    childProcess child(batchWords(folder, {"--jobs", "2"}), reaching(sandbox, gateway.url()));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 400)(random)));
    child.signal(SIGKILL);
    killed += child.wait().exitStatus == 128 + SIGKILL;
    // Between the kills, a resend of the calls left unknown that never goes out: a service that
    // refuses the key, or once no service at all (which a run waits out for 10 seconds).
    if (i == 19)
      runProcess(batchWords(folder, {"--resend-unknown", "--retries", "0"}), reaching(sandbox, deadURL()));
    else
      runProcess(batchWords(folder, {"--resend-unknown"}),
                 reaching(sandbox, gateway.url(), "ulv_test_typo0000000000000000"));
  }
  EXPECT_GE(killed, 30);
  const processResult last = runProcess(batchWords(folder, {"--jobs", "8"}), reaching(sandbox, gateway.url()));
  EXPECT_TRUE(last.exitStatus == 0 || last.exitStatus == 1) << last.err;

  const std::map<std::string, int> passed = callsPassedOn(gateway, sandbox);
  for (const auto& [body, times] : passed) EXPECT_EQ(times, 1) << body;
  std::int64_t answeredCredits = 0;
  std::size_t answered = 0;
  for (const ledgerLine& l : ledgerOf(folder.outDir())) {
    if (l.status != "answered") continue;
    ++answered;
    answeredCredits += creditsOfAnswer(contentsOf(folder.outDir() + "/" + l.file));
  }
  EXPECT_LE(passed.size(), 1000u);
  EXPECT_GT(answered, 800u);
  // The calls killed in flight were charged, once each, and are the only charges not answered.
  EXPECT_GE(sandbox.spent(), answeredCredits);
  EXPECT_NE(last.err.find(" " + std::to_string(answered) + " answered, 0 failed, 0 skipped, " +
                          std::to_string(1000 - answered) + " unknown"),
            std::string::npos)
      << last.err;
}

}  // namespace
}  // namespace ulvano::test
