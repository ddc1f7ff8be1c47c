// Host names and addresses as the client compares them: the canonical form of a name, IP
// literals, which hosts are this machine (never reached through a proxy), and the few names that
// may be sent the key over plain HTTP.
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

// Exactly "localhost", "127.0.0.1" or "[::1]", byte for byte: the hosts the key may reach in clear text.
// Narrower than isLoopback, since a resolver may send another spelling ("localhost.") to a DNS server.
bool mayUsePlainHTTP(std::string_view host);

}  // namespace ulvano::http
