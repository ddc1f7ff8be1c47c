// One request to the sandbox and its answer, free of any HTTP library, so that the service can
// be driven in-process.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvano::sandbox {

struct request {
  std::string method;
  std::string path;  // percent-decoded, without the query
  std::multimap<std::string, std::string> query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header, names compared without regard to case; empty when missing.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // The first value of a query parameter; empty when missing.
  std::string queryValue(const std::string& name) const;
};

struct response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // always JSON

  std::string header(std::string_view name) const;
};

}  // namespace ulvano::sandbox
