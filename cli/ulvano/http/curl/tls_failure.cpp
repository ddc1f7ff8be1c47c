// libcurl's outcome and OpenSSL's verdict on the certificate read as a cause. Both codes are
// numbers that keep their meaning from one version to the next, unlike OpenSSL's texts.
#include "ulvano/http/curl/tls_failure.h"

#include <openssl/x509_vfy.h>

#include "ulvano/http/host.h"

namespace ulvano::http {

namespace {

bool tlsIsOpenSsl() {
  static const bool openSsl = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->ssl_version != nullptr &&
           std::string_view(info->ssl_version).starts_with("OpenSSL/");
  }();
  return openSsl;
}

// What libcurl reports as the verdict until it has read OpenSSL's.
constexpr long notReadYet = !X509_V_OK;

constexpr std::string_view trustHint = ", or SSL_CERT_DIR to a folder of certificates named by hash";

std::optional<std::string> certificateText(long verifyResult, const tlsPeer& peer) {
  switch (verifyResult) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return "the server's certificate is self-signed and not trusted here; to trust it, set SSL_CERT_FILE to a "
             "file that holds it" +
             std::string(trustHint);
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "the server's certificate is signed by a CA not trusted here; to trust it, set SSL_CERT_FILE to a "
             "file that holds the CA's certificate" +
             std::string(trustHint);
    // libcurl compares the name itself once OpenSSL has accepted the chain, and reads OpenSSL's
    // verdict only after that: a name that does not match leaves it at what libcurl set before
    // the handshake. OpenSSL's own codes for it come when it makes the comparison.
    case notReadYet:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "the server's certificate is not for " + peer.host +
             "; check the URL's host name, or give the server a certificate that names it";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return std::string(
          "the server's certificate has expired; the server needs a new one, unless this machine's "
          "clock is wrong");
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return std::string("the server's certificate is not yet valid; check this machine's clock");
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> tlsFailureText(CURLcode code, long verifyResult, std::string_view curlText,
                                          const tlsPeer& peer) {
  if (!tlsIsOpenSsl()) return std::nullopt;
  if (code == CURLE_PEER_FAILED_VERIFICATION) return certificateText(verifyResult, peer);
  // OpenSSL gives no code that survives libcurl, only its text: a record whose version is no TLS
  // version is what any other protocol's first bytes look like, an HTTP server's "HTTP/1.1 400".
  if (code != CURLE_SSL_CONNECT_ERROR || curlText.find("wrong version number") == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string server = "the server at " + peer.host + ":" + peer.port + " does not speak TLS; ";
  // Only where an http:// URL would be taken: "LOCALHOST" is loopback, but the key goes in clear
  // text only to the exact names.
  if (mayUsePlainHTTP(peer.host))
    return server + "if it serves plain HTTP, begin the URL with http:// (allowed on loopback)";
  return server + "check the URL's host and port (HTTP is allowed only on loopback)";
}

}  // namespace ulvano::http
