// Host names and IP literals, read with the C library's own address parser.
#include "ulvano/http/host.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace ulvano::http {

std::string canonicalHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::string out(host);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

int ipAddress::bits() const { return family == AF_INET ? 32 : 128; }

std::optional<ipAddress> addressOf(const std::string& text) {
  ipAddress a;
  if (::inet_pton(AF_INET, text.c_str(), a.bytes.data()) == 1) {
    a.family = AF_INET;
    return a;
  }
  if (::inet_pton(AF_INET6, text.c_str(), a.bytes.data()) == 1) {
    a.family = AF_INET6;
    return a;
  }
  return std::nullopt;
}

bool isLoopback(std::string_view host) {
  const std::string name = canonicalHost(host);
  if (name == "localhost") return true;
  const std::optional<ipAddress> a = addressOf(name);
  if (!a) return false;
  if (a->family == AF_INET) return a->bytes[0] == 127;
  static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(a->bytes.data(), mappedPrefix, 12) == 0) return a->bytes[12] == 127;
  return std::memcmp(a->bytes.data(), &in6addr_loopback, 16) == 0;
}

bool mayUsePlainHTTP(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "[::1]"; }

}  // namespace ulvano::http
