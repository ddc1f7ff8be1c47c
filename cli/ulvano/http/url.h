// A parser of the generic URI syntax, strict about what it accepts: a base URL or a request URL
// that does not fit the syntax is refused before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvano::http {

// What the client asks of a URL; the other parts are only checked.
struct urlParts {
  std::string scheme;  // lower-cased; empty when there is none
  bool hasUserInfo = false;
  std::string host;          // without the port; an IP literal keeps its brackets; empty without "//"
  bool hasQuery = false;     // even an empty one after a bare "?"
  bool hasFragment = false;  // even an empty one after a bare "#"
};

// Empty when the text is not a URI or relative reference.
std::optional<urlParts> parseURL(std::string_view text);

}  // namespace ulvano::http
