// The free catalog answers: search with paging, an endpoint's schema, and its providers.
#include "sandbox/lib/catalog_answers.h"

#include "sandbox/lib/items.h"
#include "sandbox/lib/json_writer.h"
#include "sandbox/lib/refusal.h"

namespace ulvano::sandbox {

namespace {

const char* typeName(paramType t) {
  switch (t) {
    case paramType::integer:
      return "integer";
    case paramType::boolean:
      return "boolean";
    case paramType::text:
      break;
  }
  return "string";
}

}  // namespace

std::string searchBody(const request& req) {
  searchFilter filter;
  std::string q = req.queryValue("q");
  for (std::size_t start = 0; start < q.size();) {
    const auto end = q.find(' ', start);
    const std::string word = q.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!word.empty()) filter.words.push_back(word);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  filter.platform = req.queryValue("platform");
  filter.category = req.queryValue("category");
  filter.provider = req.queryValue("provider");
  std::int64_t limit = 10;
  if (req.query.count("limit")) {
    const auto n = parseCredits(req.queryValue("limit"));
    if (!n || *n < 1 || *n > 100) throw invalidRequest("limit must be a whole number from 1 to 100", "limit");
    limit = *n;
  }
  std::int64_t offset = 0;
  const std::string cursor = req.queryValue("cursor");
  if (req.query.count("cursor")) {
    const auto n = cursorOffset(cursor);
    if (!n) throw invalidRequest("cursor is not one this service gave out", "cursor");
    offset = *n;
  }

  const auto found = searchEndpoints(filter);
  const auto total = static_cast<std::int64_t>(found.size());
  jsonWriter w;
  w.beginObject().key("data").beginObject().key("items").beginArray();
  for (std::int64_t i = offset; i < total && i < offset + limit; ++i) {
    const endpointSpec& e = *found[static_cast<std::size_t>(i)];
    w.beginObject().member("capability", e.capability).member("platform", e.platform).member("action", e.action);
    w.member("category", e.category).member("title", e.title).member("description", e.description);
    w.key("providers").beginArray();
    credits cheapest = -1;
    for (const auto& p : e.providers) {
      w.value(p.provider);
      if (cheapest < 0 || p.perCall < cheapest) cheapest = p.perCall;
    }
    w.endArray().member("fromCredits", cheapest).member("async", e.kind == endpointKind::slow).endObject();
  }
  w.endArray().endObject();
  w.key("page").beginObject().member("limit", limit).key("cursor");
  if (cursor.empty())
    w.null();
  else
    w.value(cursor);
  w.key("nextCursor");
  if (offset + limit < total)
    w.value(cursorAfter(offset + limit));
  else
    w.null();
  w.member("total", total).endObject();
  w.endObject();
  return w.take();
}

std::string schemaBody(const std::string& capability) {
  const endpointSpec* e = findEndpoint(capability);
  if (!e) throw capabilityNotFound(capability);
  jsonWriter w;
  w.beginObject().member("capability", e->capability).member("platform", e->platform).member("action", e->action);
  w.member("category", e->category).member("title", e->title).member("description", e->description);
  w.key("methods").beginArray().value("GET").value("POST").endArray();
  w.member("async", e->kind == endpointKind::slow);
  w.key("params").beginArray();
  for (const auto& p : e->params) {
    w.beginObject().member("name", p.name).member("type", typeName(p.type)).member("required", p.required);
    if (!p.defaultValue.empty()) {
      w.key("default");
      if (p.type == paramType::text)
        w.value(p.defaultValue);
      else
        w.raw(p.defaultValue);
    }
    if (p.max > p.min) w.member("min", p.min).member("max", p.max);
    if (!p.choices.empty()) {
      w.key("enum").beginArray();
      for (const auto& c : p.choices) w.value(c);
      w.endArray();
    }
    w.member("description", p.description).endObject();
  }
  w.endArray();
  w.key("providers").beginArray();
  for (const auto& p : e->providers) {
    w.beginObject().member("name", p.provider).member("perCallCredits", p.perCall);
    if (e->kind == endpointKind::list) w.member("perHundredItemsCredits", p.perHundredItems);
    w.endObject();
  }
  w.endArray().endObject();
  return w.take();
}

std::string providersBody(const request& req) {
  jsonWriter w;
  w.beginObject();
  if (!req.query.count("capability")) {
    w.key("providers").beginArray();
    for (const auto& p : providers()) {
      w.beginObject().member("name", p.name).member("description", p.description).key("capabilities").beginArray();
      for (const auto& e : endpoints()) {
        if (priceOf(e, p.name)) w.value(e.capability);
      }
      w.endArray().endObject();
    }
    w.endArray().endObject();
    return w.take();
  }
  const std::string capability = req.queryValue("capability");
  const endpointSpec* e = findEndpoint(capability);
  if (!e) throw capabilityNotFound(capability);
  // The estimate of a call that gives only what is required, with the defaults for the rest.
  paramValues defaults;
  for (const auto& p : e->params) {
    if (!p.defaultValue.empty()) defaults.emplace(p.name, p.defaultValue);
  }
  w.member("capability", e->capability).key("providers").beginArray();
  for (const auto& p : e->providers) {
    const priceQuote q = priceFor(*e, p, defaults);
    w.beginObject().member("name", p.provider).member("description", findProvider(p.provider)->description);
    w.member("default", &p == &e->providers.front()).member("status", "up");
    w.key("price").beginObject().member("perCallCredits", p.perCall);
    if (e->kind == endpointKind::list) w.member("perHundredItemsCredits", p.perHundredItems);
    w.endObject().member("estimatedCredits", q.estimated).endObject();
  }
  w.endArray().endObject();
  return w.take();
}

}  // namespace ulvano::sandbox
