// Header lookup of an answer: the first value of a name wins.
#include "ulvano/http/answer.h"

#include "ulvano/http/header_name.h"

namespace ulvano::http {

std::string headerFields::first(std::string_view name) const {
  for (const auto& [fieldName, value] : fields) {
    if (sameHeaderName(fieldName, name)) return value;
  }
  return {};
}

}  // namespace ulvano::http
