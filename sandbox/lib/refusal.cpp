// Failure answers in the service's shape.
#include "sandbox/lib/refusal.h"

#include "sandbox/lib/json_writer.h"

namespace ulvano::sandbox {

refusal invalidRequest(std::string message, std::string param) {
  refusal r;
  r.status = 400;
  r.code = "invalid_request";
  r.message = std::move(message);
  r.param = std::move(param);
  return r;
}

refusal notFoundRefusal(std::string code, std::string message) {
  refusal r;
  r.status = 404;
  r.code = std::move(code);
  r.message = std::move(message);
  return r;
}

refusal capabilityNotFound(const std::string& capability) {
  return notFoundRefusal("capability_not_found", "no endpoint " + capability + "; ulvano search lists them");
}

response failureAnswer(const refusal& r, const std::string& requestId) {
  jsonWriter w;
  w.beginObject().key("error").beginObject();
  w.member("code", r.code).member("message", r.message).member("charged", r.charged);
  w.member("requestId", requestId);
  if (!r.provider.empty()) w.member("provider", r.provider);
  if (!r.param.empty()) w.member("param", r.param);
  if (r.upstream) {
    w.key("upstream").beginObject().member("status", r.upstream->status);
    if (!r.upstream->code.empty()) w.member("code", r.upstream->code);
    if (!r.upstream->message.empty()) w.member("message", r.upstream->message);
    w.endObject();
  }
  w.endObject().endObject();

  response out;
  out.status = r.status;
  out.body = w.take();
  out.headers.emplace_back("X-Router-Error", r.code);
  out.headers.emplace_back("X-Router-Request-Id", requestId);
  if (!r.provider.empty()) out.headers.emplace_back("X-Router-Provider", r.provider);
  if (!r.retryAfter.empty()) out.headers.emplace_back("Retry-After", r.retryAfter);
  for (const auto& h : r.headers) out.headers.push_back(h);
  return out;
}

}  // namespace ulvano::sandbox
