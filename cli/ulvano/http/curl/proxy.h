// The proxy of one request, chosen from the usual environment variables. libcurl's own reading of
// them ignores upper-case HTTP_PROXY and does not spare loopback, so the choice is made here and
// handed to libcurl explicitly.
#pragma once

#include <string>
#include <string_view>

namespace ulvano::http {

struct proxySettings {
  std::string httpsProxy;  // HTTPS_PROXY, or https_proxy when that is unset or empty
  std::string httpProxy;   // HTTP_PROXY, or http_proxy
  std::string noProxy;     // NO_PROXY, or no_proxy
};

proxySettings proxySettingsFromEnvironment();

// The proxy URL for a request to scheme://host:port, or empty text to go direct. The host is as
// a URL writes it (an IPv6 address may keep its brackets); the port is the effective one.
std::string proxyFor(const proxySettings& settings, std::string_view scheme, std::string_view host, long port);

}  // namespace ulvano::http
