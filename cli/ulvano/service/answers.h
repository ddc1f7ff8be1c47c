// What the service's small answers say, read from their text held whole: a page of the catalog's
// search, an endpoint's schema, and a quote. A member of the wrong type reads as missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvano::service {

struct listedEndpoint {
  std::string capability;
  std::string title;  // empty when missing
};

struct searchPage {
  std::vector<listedEndpoint> items;  // those with a capability that is text
  bool listed = false;                // "data"."items" is a list
  std::optional<std::string> nextCursor;
};

searchPage readSearchPage(std::string_view body);

struct schemaParameter {
  std::string name;
  std::string description;  // empty when missing
  bool required = false;
  std::vector<std::string> choices;  // the texts of its "enum", when it lists its values
};

// The "params" whose name is text, in order.
std::vector<schemaParameter> readSchemaParameters(std::string_view body);

// What a quote answer says; everything stays empty unless the whole body is one object of UTF-8.
struct quoteAnswer {
  std::string capability;
  std::string provider;
  std::optional<std::int64_t> estimated;  // Credits
  std::optional<std::int64_t> max;        // Credits; absent when the price has no upper bound
};

quoteAnswer readQuote(std::string_view body);

// What a data answer's "page" member says of the list it is a page of.
struct pageAnswer {
  std::optional<std::string> nextCursor;  // absent when missing, null or not text
  std::optional<bool> hasMore;            // absent when missing or not true or false
};

pageAnswer readPage(std::string_view page);

}  // namespace ulvano::service
