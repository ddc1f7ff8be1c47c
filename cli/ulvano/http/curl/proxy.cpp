// Proxy choice: which variable serves a scheme, the NO_PROXY list and the loopback exemption.
#include "ulvano/http/curl/proxy.h"

#include <cstdlib>
#include <optional>

#include "ulvano/base/text/trim_blanks.h"
#include "ulvano/http/host.h"

namespace ulvano::http {

namespace {

std::string environment(const char* upper, const char* lower) {
  const char* value = std::getenv(upper);
  if (value == nullptr || *value == '\0') value = std::getenv(lower);
  return value == nullptr ? std::string() : std::string(value);
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool inNetwork(const std::string& host, std::string_view network, std::string_view prefixText) {
  std::optional<ipAddress> a = addressOf(host);
  std::optional<ipAddress> net = addressOf(std::string(network));
  if (!a || !net || a->family != net->family || prefixText.empty()) return false;
  int prefix = 0;
  for (char c : prefixText) {
    if (c < '0' || c > '9' || prefix > net->bits()) return false;
    prefix = prefix * 10 + (c - '0');
  }
  if (prefix > net->bits()) return false;
  for (int bit = 0; bit < prefix; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((a->bytes[bit / 8] & mask) != (net->bytes[bit / 8] & mask)) return false;
  }
  return true;
}

// One entry of NO_PROXY: a host name (with a leading "." or "*." it is a domain; either way its
// subdomains match too), an IP address, or a network in CIDR form, each with an optional port.
bool matchesEntry(const std::string& host, long port, std::string_view entry) {
  if (entry == "*") return true;
  std::string_view name = entry;
  std::string_view portText;
  if (entry.front() == '[') {
    std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    name = entry.substr(1, close - 1);
    std::string_view rest = entry.substr(close + 1);
    if (!rest.empty() && rest.front() == ':') portText = rest.substr(1);
  } else if (std::size_t colon = entry.find(':');
             colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    name = entry.substr(0, colon);
    portText = entry.substr(colon + 1);
  }
  if (!portText.empty() && portText != std::to_string(port)) return false;

  if (std::size_t slash = name.find('/'); slash != std::string_view::npos) {
    return inNetwork(host, name.substr(0, slash), name.substr(slash + 1));
  }
  if (name.substr(0, 2) == "*.") {
    name.remove_prefix(2);
  } else if (name.substr(0, 1) == ".") {
    name.remove_prefix(1);
  }
  const std::string domain = canonicalHost(name);
  if (domain.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

bool bypassed(const std::string& host, long port, std::string_view noProxy) {
  while (!noProxy.empty()) {
    std::size_t comma = noProxy.find(',');
    std::string_view entry = text::trimBlanks(noProxy.substr(0, comma));
    noProxy = comma == std::string_view::npos ? std::string_view() : noProxy.substr(comma + 1);
    if (!entry.empty() && matchesEntry(host, port, entry)) return true;
  }
  return false;
}

}  // namespace

proxySettings proxySettingsFromEnvironment() {
  return {environment("HTTPS_PROXY", "https_proxy"), environment("HTTP_PROXY", "http_proxy"),
          environment("NO_PROXY", "no_proxy")};
}

std::string proxyFor(const proxySettings& settings, std::string_view scheme, std::string_view host, long port) {
  const std::string kind = lowered(scheme);
  std::string proxy;
  if (kind == "https") proxy = settings.httpsProxy;
  if (kind == "http") proxy = settings.httpProxy;
  if (proxy.empty()) return {};
  const std::string name = canonicalHost(host);
  if (isLoopback(name) || bypassed(name, port, settings.noProxy)) return {};
  return proxy;
}

}  // namespace ulvano::http
