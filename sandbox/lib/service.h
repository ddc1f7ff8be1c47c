// The sandbox service: one test key with its account, the catalog, paid calls and their tasks.
// `handle` answers one request; it is safe to call from many threads at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sandbox/lib/catalog.h"
#include "sandbox/lib/exchange.h"
#include "sandbox/lib/money.h"
#include "sandbox/lib/refusal.h"

namespace ulvano::sandbox {

using clock = std::chrono::steady_clock;

struct serviceOptions {
  std::string key;  // the one accepted key
  credits balance = 5000;
  std::optional<credits> spendLimit;
  // How long a call waits for a slow run when the request names no wait.
  std::chrono::seconds defaultWait{3};
  // The time, replaceable so that tests can move it on without sleeping.
  std::function<clock::time_point()> now = [] { return clock::now(); };
  // Data calls beyond this many in one second are answered 429 with Retry-After.
  std::optional<int> rateLimit;
  // How many TLS handshakes the server has made, told by the status answer when set.
  std::function<std::int64_t()> tlsHandshakes;
};

struct accountState {
  credits balance = 0;
  credits spent = 0;
};

class service {
 public:
  explicit service(serviceOptions options);

  response handle(const request& req);

  // Wakes every request that waits for a task, so that a server can stop at once.
  void shutdown();

  accountState account() const;

 private:
  struct task {
    std::string id;
    std::string requestId;
    const endpointSpec* endpoint = nullptr;
    const providerPrice* price = nullptr;
    paramValues params;
    credits estimate = 0;
    clock::time_point finishAt;
    std::optional<response> result;  // once the run has ended: the answer every fetch gets
  };

  // What a call with an Idempotency-Key left, so that the same key sent again gets the same
  // outcome and is not charged twice.
  struct replay {
    bool done = false;
    enum class kind { none, answer, refused, task } what = kind::none;
    const endpointSpec* endpoint = nullptr;
    const providerPrice* price = nullptr;
    paramValues params;
    credits estimate = 0, charge = 0, balanceBefore = 0;
    std::string requestId;
    std::optional<refusal> refused;
    std::string taskId;
  };

  response route(const request& req, const std::string& requestId);
  response status();
  response call(const request& req, const std::string& capability, const std::string& requestId);
  response runCall(const request& req, const std::string& capability, const std::string& requestId, replay& kept);
  response replayed(const request& req, const replay& kept);
  void checkRate();
  response taskResult(const request& req, const std::string& id);

  // Charges a finished call (under the lock) and gives its answer; refuses when the account
  // can no longer pay.
  response finish(const endpointSpec& endpoint, const providerPrice& price, const paramValues& params, credits estimate,
                  credits charge, const std::string& requestId, replay& kept);
  void checkCanPay(credits estimate, const std::string& provider) const;  // under the lock
  // Ends the task's run if its time has come; under the lock.
  void settle(task& t);
  // Waits, at most `wait`, for the task to end; gives with the lock held again.
  void awaitTask(std::unique_lock<std::mutex>& lock, task& t, std::chrono::seconds wait);
  std::chrono::seconds waitOf(const request& req) const;
  response taskAnswer(const task& t) const;  // the 202 of a run that goes on
  std::string newId(const char* prefix);

  serviceOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  accountState account_;
  std::map<std::string, task> tasks_;
  std::map<std::string, replay> replays_;  // by Idempotency-Key
  clock::time_point rateSecond_{};         // the second whose calls are being counted
  int rateCount_ = 0;
  std::uint64_t counter_ = 0;
  std::string instance_;  // distinguishes this run's ids from another run's
};

// The key a sandbox issues when none is given: "ulv_test_" and 24 letters and digits.
std::string newTestKey();

}  // namespace ulvano::sandbox
