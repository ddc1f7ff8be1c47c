// The sandbox's catalog: its endpoints, their parameters and providers, and their prices.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/lib/money.h"

namespace ulvano::sandbox {

enum class paramType { text, integer, boolean };

struct parameterSpec {
  std::string name;
  paramType type = paramType::text;
  bool required = false;
  std::string defaultValue;  // empty: no default
  std::string description;
  std::int64_t min = 0;  // bounds of an integer, when max > min
  std::int64_t max = 0;
  std::vector<std::string> choices;  // the only values a text may take, when not empty
};

// What an endpoint does with a call, which decides how it is answered.
enum class endpointKind {
  list,     // a page of items, as many as the limit asks for
  single,   // one record
  slow,     // a run of some seconds that becomes a task when it outlasts the wait
  failing,  // fails on purpose, as its mode parameter says
};

struct providerPrice {
  std::string provider;
  credits perCall = 0;
  credits perHundredItems = 0;  // per started hundred items asked for, on list endpoints
};

struct endpointSpec {
  std::string capability;  // PLATFORM/ACTION
  std::string platform;
  std::string action;
  std::string category;
  std::string title;
  std::string description;
  endpointKind kind = endpointKind::list;
  std::vector<parameterSpec> params;
  std::vector<providerPrice> providers;  // the first serves when the call names none
  // The charge of a call is not its estimate but anything up to the quote's max, so that a
  // client's budget can be rehearsed against charges above the estimate.
  bool chargeVaries = false;
};

struct providerInfo {
  std::string name;
  std::string description;
};

const std::vector<endpointSpec>& endpoints();
const std::vector<providerInfo>& providers();
const endpointSpec* findEndpoint(std::string_view capability);
const providerInfo* findProvider(std::string_view name);
const providerPrice* priceOf(const endpointSpec& endpoint, std::string_view provider);

// A call's parameters after checking: every parameter of the endpoint that was given or has a
// default, by name.
using paramValues = std::map<std::string, std::string>;

struct priceQuote {
  credits estimated = 0;
  credits max = 0;
};

// What a call with these parameters costs with this provider. Deterministic, so a quote and the
// call it quotes agree, and the charge of a finished call is its estimate unless the endpoint's
// charge varies.
priceQuote priceFor(const endpointSpec& endpoint, const providerPrice& price, const paramValues& params);

// Catalog search: every word of the query must appear in the endpoint's name, title,
// description or category (letter case aside); the other filters must match exactly.
struct searchFilter {
  std::vector<std::string> words;
  std::string platform;
  std::string category;
  std::string provider;
};
std::vector<const endpointSpec*> searchEndpoints(const searchFilter& filter);

}  // namespace ulvano::sandbox
