// One answer of the service: status, header fields and the whole decoded body, unless a sink
// took the body as it arrived.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvano::http {

// 64 MiB: the largest body the tool accepts.
inline constexpr std::size_t bodyCap = std::size_t{64} * 1024 * 1024;

struct headerFields {
  std::vector<std::pair<std::string, std::string>> fields;  // in the order received

  // The first value of a name compared without regard to case; empty when missing.
  std::string first(std::string_view name) const;
  void add(std::string name, std::string value) { fields.emplace_back(std::move(name), std::move(value)); }
};

struct answer {
  int status = 0;
  headerFields header;
  // Empty when the request's sink took the body as it arrived.
  std::string body;
};

}  // namespace ulvano::http
