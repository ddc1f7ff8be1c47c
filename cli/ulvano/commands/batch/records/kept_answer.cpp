// Judging the end of a call: which failures may be asked again, which ended the call without a
// charge, which came after the charge, and which leave the call's fate unknown.
#include "ulvano/commands/batch/records/kept_answer.h"

#include <stdexcept>
#include <variant>

#include "ulvano/base/exit_code.h"
#include "ulvano/base/failures.h"
#include "ulvano/commands/delivery/spill.h"
#include "ulvano/service/client.h"
#include "ulvano/service/credits.h"
#include "ulvano/service/protocol.h"
#include "ulvano/service/retry_after.h"

namespace ulvano::batch {

namespace {

// The failure itself when it is of kind T; the caller keeps failure alive.
template <typename T>
const T* kindOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const T& e) {
    // The exception lives as long as the pointer that holds it.
    return &e;
  } catch (...) {
  }
  return nullptr;
}

// The codes of failures that every later call of the run would meet as well.
bool endsEveryCall(const std::exception& failure) {
  const int exit = exitCode(failure);
  return exit == exitStatus::noKey || exit == exitStatus::spendLimit || exit == exitStatus::noCredits;
}

void fill(verdict& v, const std::exception_ptr& failure) {
  v.failure = failure;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    v.exit = exitCode(e);
    v.reason = e.what();
    v.endsRun = endsEveryCall(e);
  }
}

// Whether the service itself gave the answer: a gateway in between that failed on its own (a bare
// 502 or 504) may have done so after the service ran the call, so its word is not the service's.
bool serviceSaid(const http::headerFields& header) {
  return !header.first(service::requestIDHeader).empty() || !header.first(service::errorHeader).empty();
}

// A failure once the head was in: a status-200 head means the call was charged, whatever broke
// later or could not be kept; any other head charged nothing only when the service sent it.
verdict failedAfterHead(verdict& v, const http::answer& a, const std::string& cost) {
  if (a.status != 200) {
    v.how = serviceSaid(a.header) ? verdict::fate::failed : verdict::fate::unknown;
    return v;
  }
  v.how = verdict::fate::charged;
  v.charged = service::creditsOfUSD(cost);
  v.endsRun = true;
  return v;
}

}  // namespace

keptAnswer::keptAnswer(std::string outDir, std::uint32_t line, std::uint32_t page)
    : outDir_(std::move(outDir)), line_(line), page_(page) {}

bool keptAnswer::accepts(int status, const http::headerFields& header) {
  if (status != 200) return false;
  const std::string id = header.first(service::requestIDHeader);
  name_ = "answers/" + std::to_string(line_) + (page_ > 0 ? "-p" + std::to_string(page_) : "") +
          (delivery::matchesSpillName(id) ? "-" + id : "") + ".json";
  delivery_.emplace(outDir_ + "/" + name_);
  return delivery_->accepts(status, header);
}

void keptAnswer::write(std::string_view piece) { delivery_->write(piece); }

verdict notSent(const std::exception_ptr& failure) {
  verdict v;
  v.how = verdict::fate::failed;
  fill(v, failure);
  return v;
}

verdict judge(http::exchangeEnd& end, keptAnswer& kept, const service::request& sent) {
  verdict v;
  const std::string cost = end.result.header.first(service::costHeader);
  v.request = end.result.header.first(service::requestIDHeader);

  if (end.failure && !end.headInHand) {
    // Before the head: prefixed as a single call's failure is, the cause kept inside.
    fill(v, service::client::exchangeFailure(sent, end.failure));
    // A request that never went out whole cannot have run; one that did may have.
    v.how = end.requestSent ? verdict::fate::unknown : verdict::fate::retry;
    return v;
  }
  if (end.failure) {
    // After the head: the delivery keeps what arrived and says where.
    delivery::answerDelivery* taken = kept.delivery();
    fill(v, taken ? taken->failed(end.failure).error : end.failure);
    return failedAfterHead(v, end.result, cost);
  }

  delivery::outcome o;
  if (delivery::answerDelivery* taken = kept.delivery())
    o = taken->finish(end.result);
  else if (end.result.status != 200)
    o = delivery::outcomeOf(end.result);
  else  // a finished answer always has a delivery; a body no sink took was not a 200
    o = delivery::failure{std::make_exception_ptr(std::runtime_error("the answer was not kept")), ""};
  if (const auto* r = std::get_if<delivery::answered>(&o)) {
    v.how = verdict::fate::answered;
    v.request = r->requestID;
    v.file = kept.name();
    v.bytes = static_cast<std::int64_t>(r->bytes);
    if (r->items) v.items = static_cast<std::int64_t>(*r->items);
    v.page = r->page;
    v.estimated = r->meta.EstimatedCredits;
    v.charged = service::creditsOfUSD(cost);
    if (!v.charged) v.charged = r->meta.Credits;
    return v;
  }
  if (const auto* t = std::get_if<delivery::task>(&o)) {
    v.how = verdict::fate::task;
    v.task = t->id;
    return v;
  }
  fill(v, std::get<delivery::failure>(o).error);

  if (const auto* api = kindOf<apiError>(v.failure)) {
    if (api->charged) {
      v.how = verdict::fate::charged;
      v.charged = service::creditsOfUSD(cost);
      return v;
    }
    // Too many calls, or a service that is busy: nothing happened, and asking again later is
    // what it asks for.
    const bool said = !api->code.empty() || !api->requestID.empty();
    if (api->status == 429 || (said && api->status == 503)) {
      v.how = verdict::fate::retry;
      v.wait = service::retryAfter(api->retryAfter);
      v.slowDown = true;
      return v;
    }
    // Nothing charged is only the service's word: a failure no one signed may have come after
    // the call ran.
    v.how = said ? verdict::fate::failed : verdict::fate::unknown;
    return v;
  }
  return failedAfterHead(v, end.result, cost);
}

}  // namespace ulvano::batch
