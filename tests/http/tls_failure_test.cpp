// The causes no loopback server can show: a server beyond loopback that does not speak TLS, a
// certificate not yet valid, and the failures that keep libcurl's words.
#include "ulvano/http/curl/tls_failure.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

namespace ulvano::test {
namespace {

TEST(tlsFailureText, namesTheCauseOrLeavesLibcurlsWords) {
  const std::string wrongVersion = "OpenSSL/3.0.22: error:0A00010B:SSL routines::wrong version number";
  struct Case {
    CURLcode code;
    long verifyResult;
    std::string curlText;
    http::tlsPeer peer;
    std::optional<std::string> said;
  };
  const Case cases[] = {
      {CURLE_SSL_CONNECT_ERROR,
       0,
       wrongVersion,
       {"example.com", "80"},
       "the server at example.com:80 does not speak TLS; check the URL's host and port (HTTP is allowed only on "
       "loopback)"},
      {CURLE_SSL_CONNECT_ERROR,
       0,
       wrongVersion,
       {"[::1]", "8443"},
       "the server at [::1]:8443 does not speak TLS; if it serves plain HTTP, begin the URL with http:// (allowed "
       "on loopback)"},
      {CURLE_SSL_CONNECT_ERROR,
       0,
       wrongVersion,
       {"LocalHost", "443"},
       "the server at LocalHost:443 does not speak TLS; check the URL's host and port (HTTP is allowed only on "
       "loopback)"},
      {CURLE_PEER_FAILED_VERIFICATION,
       X509_V_ERR_CERT_NOT_YET_VALID,
       "",
       {"example.com", "443"},
       "the server's certificate is not yet valid; check this machine's clock"},
      // Any other failure, of the handshake or of the certificate, as libcurl said it.
      {CURLE_SSL_CONNECT_ERROR,
       0,
       "OpenSSL/3.0.22: error:0A000410:SSL routines::sslv3 alert handshake failure",
       {"example.com", "443"},
       std::nullopt},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_REVOKED, "", {"example.com", "443"}, std::nullopt},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_OK, "", {"example.com", "443"}, std::nullopt},
      {CURLE_COULDNT_CONNECT, 0, wrongVersion, {"example.com", "443"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.verifyResult) + " " + c.peer.host);
    EXPECT_EQ(http::tlsFailureText(c.code, c.verifyResult, c.curlText, c.peer), c.said);
  }
}

}  // namespace
}  // namespace ulvano::test
