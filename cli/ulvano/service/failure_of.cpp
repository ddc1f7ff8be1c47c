// Reading a failure answer: the head alone gives a failure; a body that is one valid JSON object
// may add the service's structured detail or its flat code and reason. The whole body is checked,
// since a body that is not JSON as a whole must not count.
#include "ulvano/service/failure_of.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ulvano/base/json/lexical.h"
#include "ulvano/base/json/members.h"
#include "ulvano/service/exit_status.h"
#include "ulvano/service/protocol.h"

namespace ulvano::service {
namespace {

// The structured failure under "error"; typed is false when any member had the wrong type.
struct failureDetail {
  bool typed = true;
  std::optional<std::string> Code;
  std::optional<std::string> Message;
  bool Charged = false;
  std::optional<std::string> RequestID;
  std::optional<std::string> Provider;
  std::optional<upstreamWords> Upstream;
  std::optional<std::string> Param;
};

// null leaves the field as it was; a value that is no object is of the wrong type.
bool readUpstream(std::string_view v, std::optional<upstreamWords>& field) {
  if (v == "null") return true;
  if (v.front() != '{') return false;
  upstreamWords words;
  bool typed = true;
  json::readMembers(v, [&](std::string_view key, std::string_view member) {
    if (key == "status") {
      typed = json::readInteger(member, words.Status) && typed;
    } else if (key == "code") {
      typed = json::readText(member, words.Code) && typed;
    } else if (key == "message") {
      typed = json::readText(member, words.Message) && typed;
    }
  });
  field = std::move(words);
  return typed;
}

// Empty when "error" is null; a detail that is not an object is not typed.
std::optional<failureDetail> readDetail(std::string_view v) {
  std::optional<failureDetail> detail;
  if (v == "null") return detail;
  failureDetail& d = detail.emplace();
  if (v.front() != '{') {
    d.typed = false;
    return detail;
  }
  json::readMembers(v, [&](std::string_view key, std::string_view member) {
    bool memberTyped = true;
    if (key == "code") {
      memberTyped = json::readText(member, d.Code);
    } else if (key == "message") {
      memberTyped = json::readText(member, d.Message);
    } else if (key == "charged") {
      memberTyped = json::readFlag(member, d.Charged);
    } else if (key == "requestId") {
      memberTyped = json::readText(member, d.RequestID);
    } else if (key == "provider") {
      memberTyped = json::readText(member, d.Provider);
    } else if (key == "param") {
      memberTyped = json::readText(member, d.Param);
    } else if (key == "upstream") {
      memberTyped = readUpstream(member, d.Upstream);
    }
    d.typed = d.typed && memberTyped;
  });
  return detail;
}

struct failureEnvelope {
  std::optional<failureDetail> Error;
  std::optional<std::string> Code;
  std::optional<std::string> Reason;
};

// The body read whole as one envelope; empty when it is not one. A stray byte that is not UTF-8
// in some string reads as "?" rather than costing the code and the charge.
std::optional<failureEnvelope> readEnvelope(const std::string& body) {
  // Most bodies that are not JSON (an HTML page, say) are told at their first byte.
  std::size_t first = 0;
  while (first < body.size() && json::isJSONSpace(body[first])) ++first;
  if (first == body.size() || (body[first] != '{' && body[first] != 'n')) return std::nullopt;

  failureEnvelope envelope;
  bool typed = true;
  const std::optional<char> top = json::readMembers(body, [&](std::string_view key, std::string_view member) {
    if (key == "error") {
      envelope.Error = readDetail(member);
    } else if (key == "code") {
      typed = json::readText(member, envelope.Code) && typed;
    } else if (key == "reason") {
      typed = json::readText(member, envelope.Reason) && typed;
    }
  });
  if (!top || !typed) return std::nullopt;
  return envelope;
}

}  // namespace

apiError failureOf(const http::answer& a) {
  apiError e;
  e.status = a.status;
  e.code = a.header.first(errorHeader);
  e.requestID = a.header.first(requestIDHeader);
  e.provider = a.header.first(providerHeader);
  e.retryAfter = a.header.first(retryAfterHeader);

  // Moved, never copied: a message may be nearly as large as the body, which is still held.
  if (std::optional<failureEnvelope> envelope = readEnvelope(a.body)) {
    std::optional<failureDetail>& detail = envelope->Error;
    if (detail && detail->typed && detail->Code && !detail->Code->empty()) {
      e.code = std::move(*detail->Code);
      if (detail->Message) e.message = std::move(*detail->Message);
      e.charged = detail->Charged;
      e.upstream = std::move(detail->Upstream);
      // Present even as empty text, the body's value wins over the header's.
      if (detail->RequestID) e.requestID = std::move(*detail->RequestID);
      if (detail->Provider) e.provider = std::move(*detail->Provider);
      if (detail->Param) e.param = std::move(*detail->Param);
    } else {
      if (envelope->Code && !envelope->Code->empty()) e.code = std::move(*envelope->Code);
      if (envelope->Reason) e.message = std::move(*envelope->Reason);
    }
  }
  e.exit = exitStatusOf(e);
  return e;
}

}  // namespace ulvano::service
