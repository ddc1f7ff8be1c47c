// Host names and addresses as the client compares them: the canonical form of a name, IP
// literals, and which hosts are this machine. One rule for loopback, for the base URL that may
// use plain HTTP and for the proxy that loopback never goes through.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ulvano::http {

// Without regard to ASCII case or a final dot, and an IPv6 literal without its brackets, as DNS
// compares names.
std::string canonicalHost(std::string_view host);

struct ipAddress {
  int family = 0;  // AF_INET or AF_INET6
  std::array<unsigned char, 16> bytes{};
  int bits() const;
};

// An IPv4 or IPv6 literal, without brackets; nothing for anything else.
std::optional<ipAddress> addressOf(const std::string& text);

// localhost, 127.0.0.0/8, ::1 and 127.0.0.0/8 mapped into IPv6; the host as a URL writes it.
bool isLoopback(std::string_view host);

}  // namespace ulvano::http
