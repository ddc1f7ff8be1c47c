// Query parameters and their encoding into a query string, and a path segment's escaping.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ulvano::http {

// A name is present only with at least one value. std::map keeps names in ascending byte order.
using queryParameters = std::map<std::string, std::vector<std::string>>;

// name=value pairs joined by "&", names sorted, values in order, both form-escaped.
std::string encodeQuery(const queryParameters& query);

// ASCII letters, digits and - _ . ~ stay, a blank becomes "+", every other byte %XX.
std::string formEscape(std::string_view text);

// Text as one path segment: ASCII letters, digits and - _ . ~ $ & + : = @ stay, every other byte
// %XX, the slash included.
std::string escapeSegment(std::string_view text);

}  // namespace ulvano::http
