// The data of finished calls, made up deterministically from the call's parameters: the same
// call always gives the same answer, and paging through a list gives the same items as one
// large page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sandbox/lib/catalog.h"

namespace ulvano::sandbox {

struct generatedData {
  std::string data;  // the JSON value of the answer's "data" member
  std::string page;  // the JSON value of its "page" member, "null" when the endpoint does not page
};

generatedData generateData(const endpointSpec& endpoint, const paramValues& params);

// What a finished call is charged: its estimate, or for an endpoint whose charge varies, an amount
// from half the estimate up to the quote's max that the parameters pick.
credits chargeFor(const endpointSpec& endpoint, const paramValues& params, const priceQuote& quote);

// How many items the list of a call holds: the parameter length when given, or else by the words
// of its query (the endpoint's first parameter): one word 50,000, two words 2,000, more words 45.
std::int64_t listLength(const endpointSpec& endpoint, const paramValues& params);

// Cursors are "after-" and the number of items already seen.
std::optional<std::int64_t> cursorOffset(std::string_view cursor);
std::string cursorAfter(std::int64_t offset);

}  // namespace ulvano::sandbox
