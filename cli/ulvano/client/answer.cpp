// Header lookup of an answer: the first value of a name wins.
#include "ulvano/client/answer.h"

#include "ulvano/client/header_name.h"

namespace ulvano::client {

std::string headerFields::first(std::string_view name) const {
  for (const auto& [fieldName, value] : fields) {
    if (sameHeaderName(fieldName, name)) return value;
  }
  return {};
}

}  // namespace ulvano::client
