// A TLS failure before the answer, in words that say what happened and what to do: a server that
// does not speak TLS, a certificate that is not trusted, not for this host, or out of date. Any
// other failure keeps libcurl's own words, which name the cause well enough for a report.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

namespace ulvano::http {

struct tlsPeer {
  std::string host;  // as the URL writes it, an IPv6 literal in brackets
  std::string port;  // the URL's, or the scheme's default
};

// The words for a transfer that ended in `code` with `curlText` as libcurl's message and
// `verifyResult` as its certificate check (CURLINFO_SSL_VERIFYRESULT); nothing when the cause is
// not one of those above, or when libcurl's TLS is not the one whose codes these are.
std::optional<std::string> tlsFailureText(CURLcode code, long verifyResult, std::string_view curlText,
                                          const tlsPeer& peer);

}  // namespace ulvano::http
