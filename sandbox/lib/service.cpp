// Routing, authentication, money and tasks of the sandbox service.
#include "sandbox/lib/service.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <thread>

#include "sandbox/lib/call_input.h"
#include "sandbox/lib/catalog_answers.h"
#include "sandbox/lib/items.h"
#include "sandbox/lib/json_writer.h"
#include "sandbox/lib/refusal.h"

namespace ulvano::sandbox {

namespace {

refusal methodNotAllowed(const request& req) {
  refusal r;
  r.status = 405;
  r.code = "method_not_allowed";
  r.message = req.method + " is not served here";
  return r;
}

response jsonAnswer(int status, std::string body) {
  response out;
  out.status = status;
  out.body = std::move(body);
  return out;
}

// Compared in full whatever the first difference, so that timing tells nothing about the key.
bool sameKey(const std::string& given, const std::string& key) {
  unsigned char difference = given.size() == key.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ key[key.empty() ? 0 : i % key.size()]);
  }
  return difference == 0 && !key.empty();
}

void checkKey(const request& req, const std::string& key) {
  const std::string auth = req.header("Authorization");
  constexpr std::string_view scheme = "bearer ";
  std::string token;
  if (auth.size() > scheme.size()) {
    bool isBearer = true;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(auth[i])) != scheme[i]) isBearer = false;
    }
    if (isBearer) token = auth.substr(scheme.size());
  }
  while (!token.empty() && token.back() == ' ') token.pop_back();
  while (!token.empty() && token.front() == ' ') token.erase(0, 1);
  refusal r;
  r.status = 401;
  if (token.empty()) {
    r.code = "router_auth_required";
    r.message = "send your key in the Authorization header as Bearer and the key";
    throw r;
  }
  if (!sameKey(token, key)) {
    r.code = "router_user_invalid";
    r.message = "the key is not valid here; use the key the sandbox printed at start";
    throw r;
  }
}

void writeParams(jsonWriter& w, const paramValues& params) {
  w.beginObject();
  for (const auto& [name, value] : params) w.member(name, value);
  w.endObject();
}

// The answer of a finished call: data, page and meta, with the money in the headers.
response dataAnswer(const endpointSpec& endpoint, const providerPrice& price, const paramValues& params,
                    const generatedData& generated, credits estimate, credits charge, credits balanceBefore,
                    const std::string& requestId) {
  jsonWriter meta;
  meta.beginObject().member("capability", endpoint.capability).member("provider", price.provider);
  meta.member("requestId", requestId).member("estimatedCredits", estimate).member("credits", charge);
  meta.key("params");
  writeParams(meta, params);
  meta.endObject();

  response out;
  out.body.reserve(generated.data.size() + generated.page.size() + meta.text().size() + 32);
  out.body += "{\"data\":";
  out.body += generated.data;
  out.body += ",\"page\":";
  out.body += generated.page;
  out.body += ",\"meta\":";
  out.body += meta.text();
  out.body += "}";
  out.headers = {{"X-Router-Request-Id", requestId},
                 {"X-Router-Provider", price.provider},
                 {"X-Router-Cost", dollarsOf(charge)},
                 {"X-Router-Balance", dollarsOf(balanceBefore)}};
  return out;
}

refusal upstreamFailure(const std::string& mode, const std::string& retryAfter) {
  refusal r;
  if (mode == "upstream_error" || mode == "upstream_charged") {
    r.status = 502;
    r.code = "upstream_error";
    if (mode == "upstream_charged") {
      r.message = "the provider ran the query and failed while sending its result";
      r.upstream = upstreamWords{500, "internal", "result stream interrupted"};
    } else {
      r.message = "the provider failed before running the query";
      r.upstream = upstreamWords{503, "backend_unavailable", "backend down for maintenance"};
    }
  } else if (mode == "upstream_timeout") {
    r.status = 504;
    r.code = "upstream_timeout";
    r.message = "the provider did not answer in time";
    r.upstream = upstreamWords{504, "timeout", "no answer within 30 seconds"};
  } else if (mode == "provider_unavailable") {
    r.status = 503;
    r.code = "provider_unavailable";
    r.message = "the provider is not taking calls right now";
    r.retryAfter = "30";
  } else if (mode == "upstream_rejected") {
    r.status = 422;
    r.code = "upstream_rejected";
    r.message = "the provider refused the query";
    r.upstream = upstreamWords{400, "bad_query", "query rejected by the provider"};
  } else {
    r.status = 429;
    r.code = "rate_limited";
    r.message = "too many calls for this key";
    r.retryAfter = retryAfter;
  }
  return r;
}

}  // namespace

std::string newTestKey() {
  constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string key = "ulv_test_";
  for (int i = 0; i < 24; ++i) key += alphabet[random() % alphabet.size()];
  return key;
}

service::service(serviceOptions options) : options_(std::move(options)) {
  account_.balance = options_.balance;
  std::random_device random;
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(random()));
  instance_ = text;
}

void service::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

accountState service::account() const {
  std::lock_guard lock(mutex_);
  return account_;
}

std::string service::newId(const char* prefix) {
  std::lock_guard lock(mutex_);
  char text[64];
  std::snprintf(text, sizeof text, "%s-%s-%06llu", prefix, instance_.c_str(),
                static_cast<unsigned long long>(++counter_));
  return text;
}

response service::handle(const request& req) {
  const std::string requestId = newId("req");
  response out;
  try {
    checkKey(req, options_.key);
    out = route(req, requestId);
  } catch (const refusal& r) {
    return failureAnswer(r, requestId);
  }
  if (out.header("X-Router-Request-Id").empty()) out.headers.emplace_back("X-Router-Request-Id", requestId);
  return out;
}

response service::route(const request& req, const std::string& requestId) {
  constexpr std::string_view base = "/router";
  const std::string_view path = req.path;
  if (path.substr(0, base.size() + 1) != "/router/") {
    throw notFoundRefusal("not_found", "no such path; the service answers under /router");
  }
  const std::string_view rest = path.substr(base.size());
  const bool get = req.method == "GET";
  if (rest == "/_router/status") {
    if (!get) throw methodNotAllowed(req);
    return status();
  }
  constexpr std::string_view data = "/data/v1/";
  if (rest.substr(0, data.size()) != data) throw notFoundRefusal("not_found", "no such path");
  const std::string_view sub = rest.substr(data.size());
  const auto under = [&](std::string_view prefix) { return sub.substr(0, prefix.size()) == prefix; };
  if (sub == "_search" || sub == "_providers" || under("_schema/") || under("_tasks/")) {
    if (!get) throw methodNotAllowed(req);
    if (sub == "_search") return jsonAnswer(200, searchBody(req));
    if (sub == "_providers") return jsonAnswer(200, providersBody(req));
    if (under("_schema/")) return jsonAnswer(200, schemaBody(std::string(sub.substr(8))));
    return taskResult(req, std::string(sub.substr(7)));
  }
  if (under("_")) throw notFoundRefusal("not_found", "no such path");
  if (!get && req.method != "POST") throw methodNotAllowed(req);
  return call(req, std::string(sub), requestId);
}

response service::status() {
  accountState a;
  std::size_t running = 0;
  std::size_t finished = 0;
  {
    // Settling a task charges the account, so the account is read after the tasks are settled
    // and under the same lock: a task counted as finished is always one already paid for.
    std::lock_guard lock(mutex_);
    for (auto& [id, t] : tasks_) {
      settle(t);
      ++(t.result ? finished : running);
    }
    a = account_;
  }
  jsonWriter w;
  w.beginObject().member("status", "ok").member("service", "ulvano-sandbox").member("sandbox", true);
  w.member("endpoints", static_cast<std::int64_t>(endpoints().size()));
  w.key("account").beginObject();
  w.member("balance", dollarsOf(a.balance)).member("balanceCredits", a.balance);
  w.member("spent", dollarsOf(a.spent)).member("spentCredits", a.spent);
  w.key("spendLimitCredits");
  if (options_.spendLimit)
    w.value(*options_.spendLimit);
  else
    w.null();
  w.endObject();
  w.key("tasks").beginObject().member("running", static_cast<std::int64_t>(running));
  w.member("finished", static_cast<std::int64_t>(finished)).endObject();
  if (options_.tlsHandshakes) w.member("tlsHandshakes", options_.tlsHandshakes());
  w.endObject();
  return jsonAnswer(200, w.take());
}

void service::checkCanPay(credits estimate, const std::string& provider) const {
  refusal r;
  r.provider = provider;
  if (options_.spendLimit && account_.spent + estimate > *options_.spendLimit) {
    r.status = 403;
    r.code = "spend_limit_reached";
    r.message = "this key may spend $" + dollarsOf(*options_.spendLimit) + " and has spent $" +
                dollarsOf(account_.spent) + "; the call is estimated at $" + dollarsOf(estimate);
    throw r;
  }
  if (estimate > account_.balance) {
    r.status = 402;
    r.code = "payment_required";
    r.message =
        "the call is estimated at $" + dollarsOf(estimate) + " and the balance is $" + dollarsOf(account_.balance);
    throw r;
  }
}

response service::finish(const endpointSpec& endpoint, const providerPrice& price, const paramValues& params,
                         credits estimate, credits charge, const std::string& requestId, replay& kept) {
  // The data is made before the lock is taken: a large answer takes a while, and it is paid for
  // only once it is ready.
  const generatedData generated = generateData(endpoint, params);
  credits before = 0;
  {
    std::lock_guard lock(mutex_);
    checkCanPay(std::max(estimate, charge), price.provider);
    before = account_.balance;
    account_.balance -= charge;
    account_.spent += charge;
  }
  kept.what = replay::kind::answer;
  kept.endpoint = &endpoint;
  kept.price = &price;
  kept.params = params;
  kept.estimate = estimate;
  kept.charge = charge;
  kept.balanceBefore = before;
  kept.requestId = requestId;
  return dataAnswer(endpoint, price, params, generated, estimate, charge, before, requestId);
}

void service::settle(task& t) {
  if (t.result || options_.now() < t.finishAt) return;
  try {
    checkCanPay(t.estimate, t.price->provider);
    const credits before = account_.balance;
    account_.balance -= t.estimate;
    account_.spent += t.estimate;
    t.result = dataAnswer(*t.endpoint, *t.price, t.params, generateData(*t.endpoint, t.params), t.estimate, t.estimate,
                          before, t.requestId);
  } catch (const refusal& r) {
    // The account could no longer pay when the run ended: the task ends in that failure, and
    // nothing is charged.
    t.result = failureAnswer(r, t.requestId);
  }
  changed_.notify_all();
}

void service::awaitTask(std::unique_lock<std::mutex>& lock, task& t, std::chrono::seconds wait) {
  const auto deadline = clock::now() + wait;
  for (;;) {
    settle(t);
    if (t.result || stopping_) return;
    const auto untilEnd = t.finishAt - options_.now();
    const auto untilDeadline = deadline - clock::now();
    const auto pause = std::min<clock::duration>(untilEnd, untilDeadline);
    if (untilDeadline <= clock::duration::zero()) return;
    changed_.wait_for(lock, pause + std::chrono::milliseconds(1));
  }
}

std::chrono::seconds service::waitOf(const request& req) const {
  const auto n = req.query.count("wait");
  if (n == 0) return options_.defaultWait;
  if (n > 1) throw invalidRequest("wait is given more than once", "wait");
  return std::chrono::seconds(waitSeconds(req.queryValue("wait")));
}

void service::checkRate() {
  if (!options_.rateLimit) return;
  std::lock_guard lock(mutex_);
  const auto now = options_.now();
  if (now - rateSecond_ >= std::chrono::seconds(1)) {
    rateSecond_ = now;
    rateCount_ = 0;
  }
  if (++rateCount_ <= *options_.rateLimit) return;
  refusal r;
  r.status = 429;
  r.code = "rate_limited";
  r.message = "more than " + std::to_string(*options_.rateLimit) + " calls in one second; slow down";
  r.retryAfter = "1";
  throw r;
}

response service::call(const request& req, const std::string& capability, const std::string& requestId) {
  checkRate();
  const std::string key = req.header("Idempotency-Key");
  replay kept;
  if (key.empty() || req.header("X-Router-Cost-Mode") == "quote") return runCall(req, capability, requestId, kept);

  {
    std::unique_lock lock(mutex_);
    // The same key while its first call still runs waits for that call's outcome.
    for (auto it = replays_.find(key); it != replays_.end(); it = replays_.find(key)) {
      if (it->second.done) {
        const replay earlier = it->second;
        lock.unlock();
        return replayed(req, earlier);
      }
      if (stopping_) throw notFoundRefusal("not_found", "the service is stopping");
      changed_.wait(lock);
    }
    replays_[key];
  }
  // Kept only when it cost something or left a task: a call that failed with nothing charged is
  // simply run again.
  const auto settleKey = [&] {
    std::lock_guard lock(mutex_);
    if (kept.what == replay::kind::none) {
      replays_.erase(key);
    } else {
      kept.done = true;
      replays_[key] = kept;
    }
    changed_.notify_all();
  };
  try {
    response out = runCall(req, capability, requestId, kept);
    settleKey();
    return out;
  } catch (...) {
    settleKey();
    throw;
  }
}

response service::replayed(const request& req, const replay& kept) {
  switch (kept.what) {
    case replay::kind::answer:
      return dataAnswer(*kept.endpoint, *kept.price, kept.params, generateData(*kept.endpoint, kept.params),
                        kept.estimate, kept.charge, kept.balanceBefore, kept.requestId);
    case replay::kind::refused:
      throw *kept.refused;
    case replay::kind::task:
    case replay::kind::none:
      break;
  }
  const std::chrono::seconds wait = waitOf(req);
  std::unique_lock lock(mutex_);
  task& t = tasks_.at(kept.taskId);
  awaitTask(lock, t, wait);
  if (t.result) return *t.result;
  return taskAnswer(t);
}

response service::runCall(const request& req, const std::string& capability, const std::string& requestId,
                          replay& kept) {
  const endpointSpec* endpoint = findEndpoint(capability);
  if (!endpoint) throw capabilityNotFound(capability);
  const callInput in = readCall(*endpoint, req);

  const providerPrice* price = &endpoint->providers.front();
  if (!in.provider.empty()) {
    refusal r;
    r.status = 400;
    r.param = "provider";
    if (!findProvider(in.provider)) {
      r.code = "provider_not_found";
      r.message = "no provider " + in.provider + "; ulvano providers lists them";
      throw r;
    }
    price = priceOf(*endpoint, in.provider);
    if (!price) {
      r.code = "provider_not_supported";
      r.message = in.provider + " does not serve " + endpoint->capability + "; ulvano providers " +
                  endpoint->capability + " lists who does";
      r.provider = in.provider;
      throw r;
    }
  }
  if (const auto cursor = in.params.find("cursor"); cursor != in.params.end() && !cursorOffset(cursor->second)) {
    throw invalidRequest("cursor is not one this service gave out", "cursor");
  }
  const std::chrono::seconds wait = in.wait ? std::chrono::seconds(waitSeconds(*in.wait)) : options_.defaultWait;
  const priceQuote quote = priceFor(*endpoint, *price, in.params);
  credits charge = chargeFor(*endpoint, in.params, quote);

  if (req.hasHeader("X-Router-Max-Price-USD")) {
    const std::string cap = req.header("X-Router-Max-Price-USD");
    const auto allowed = creditsAllowedBy(cap);
    if (!allowed) throw invalidRequest("X-Router-Max-Price-USD must be a dollar amount such as 0.020");
    // A price cap is the most a call may cost, whatever its charge would have been.
    charge = std::min(charge, *allowed);
    if (quote.estimated > *allowed) {
      refusal r;
      r.status = 412;
      r.code = "max_price_exceeded";
      r.message = "estimated at " + std::to_string(quote.estimated) + " credits ($" + dollarsOf(quote.estimated) +
                  "), above the price cap of $" + cap + "; nothing was run";
      r.provider = price->provider;
      throw r;
    }
  }

  const std::string mode = req.header("X-Router-Cost-Mode");
  if (mode == "quote") {
    const accountState a = account();
    jsonWriter w;
    w.beginObject()
        .member("capability", endpoint->capability)
        .member("provider", price->provider)
        .member("mode", "quote");
    w.key("credits").beginObject().member("estimated", quote.estimated).member("max", quote.max).endObject();
    w.key("usd")
        .beginObject()
        .member("estimated", dollarsOf(quote.estimated))
        .member("max", dollarsOf(quote.max))
        .endObject();
    w.key("balance").beginObject().member("credits", a.balance).member("usd", dollarsOf(a.balance)).endObject();
    w.member("async", endpoint->kind == endpointKind::slow).key("params");
    writeParams(w, in.params);
    w.endObject();
    response out = jsonAnswer(200, w.take());
    out.headers = {{"X-Router-Request-Id", requestId},
                   {"X-Router-Provider", price->provider},
                   {"X-Router-Cost", dollarsOf(0)},
                   {"X-Router-Balance", dollarsOf(a.balance)}};
    return out;
  }
  if (!mode.empty()) throw invalidRequest("X-Router-Cost-Mode is quote or absent");

  switch (endpoint->kind) {
    case endpointKind::list:
    case endpointKind::single:
      // A page that takes its time, so that an interrupt can come while it is on its way.
      if (const auto delay = in.params.find("delay"); delay != in.params.end())
        std::this_thread::sleep_for(std::chrono::milliseconds(parseCredits(delay->second).value_or(0)));
      return finish(*endpoint, *price, in.params, quote.estimated, charge, requestId, kept);
    case endpointKind::failing: {
      std::lock_guard lock(mutex_);
      checkCanPay(quote.estimated, price->provider);
      const std::string failMode = in.params.at("mode");
      refusal r = upstreamFailure(failMode, in.params.at("retry_after"));
      r.provider = price->provider;
      if (failMode == "upstream_charged") {
        r.charged = true;
        r.headers = {{"X-Router-Cost", dollarsOf(quote.estimated)}, {"X-Router-Balance", dollarsOf(account_.balance)}};
        account_.balance -= quote.estimated;
        account_.spent += quote.estimated;
        kept.what = replay::kind::refused;
        kept.refused = r;
      }
      throw r;
    }
    case endpointKind::slow:
      break;
  }

  std::unique_lock lock(mutex_);
  checkCanPay(quote.estimated, price->provider);
  char id[64];
  std::snprintf(id, sizeof id, "task-%s-%06llu", instance_.c_str(), static_cast<unsigned long long>(++counter_));
  task& t = tasks_[id];
  t.id = id;
  t.requestId = requestId;
  t.endpoint = endpoint;
  t.price = price;
  t.params = in.params;
  t.estimate = quote.estimated;
  t.finishAt = options_.now() + std::chrono::seconds(parseCredits(in.params.at("seconds")).value_or(0));
  kept.what = replay::kind::task;
  kept.taskId = id;
  awaitTask(lock, t, wait);
  if (t.result) return *t.result;
  return taskAnswer(t);
}

response service::taskAnswer(const task& t) const {
  // Rounded up, so that a run with time left never reads as 0 seconds left.
  const auto left = std::chrono::ceil<std::chrono::seconds>(t.finishAt - options_.now()).count();
  jsonWriter w;
  w.beginObject().key("task").beginObject().member("id", t.id).member("status", "running");
  w.member("capability", t.endpoint->capability).member("provider", t.price->provider).member("requestId", t.requestId);
  w.member("estimatedCredits", t.estimate)
      .member("secondsLeft", static_cast<std::int64_t>(std::max<long long>(0, left)));
  w.endObject().endObject();
  response out = jsonAnswer(202, w.take());
  out.headers = {{"X-Router-Request-Id", t.requestId}, {"X-Router-Provider", t.price->provider}};
  return out;
}

response service::taskResult(const request& req, const std::string& id) {
  const std::chrono::seconds wait = waitOf(req);
  std::unique_lock lock(mutex_);
  const auto it = tasks_.find(id);
  if (it == tasks_.end()) throw notFoundRefusal("entity_not_found", "no task " + id);
  task& t = it->second;
  awaitTask(lock, t, wait);
  if (t.result) return *t.result;
  return taskAnswer(t);
}

}  // namespace ulvano::sandbox
