// Header lookups of requests and answers.
#include "sandbox/lib/exchange.h"

#include <strings.h>

namespace ulvano::sandbox {

namespace {

const std::string* find(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return &v;
  }
  return nullptr;
}

}  // namespace

std::string request::header(std::string_view name) const {
  const auto* v = find(headers, name);
  return v ? *v : std::string();
}

bool request::hasHeader(std::string_view name) const { return find(headers, name) != nullptr; }

std::string request::queryValue(const std::string& name) const {
  const auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

std::string response::header(std::string_view name) const {
  const auto* v = find(headers, name);
  return v ? *v : std::string();
}

}  // namespace ulvano::sandbox
