// The trust store that TLS verifies servers against. A libcurl from the system knows where its
// system keeps the store; a static build carries a libcurl that knows no path, since each
// distribution keeps the store in a place of its own, so it looks in each of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvano::http {

struct caStore {
  std::string file;  // a file of CA certificates (CURLOPT_CAINFO); empty: libcurl's own default
  std::string dir;   // a folder of them, named by hash (CURLOPT_CAPATH); empty: libcurl's own default
};

// SSL_CERT_FILE and SSL_CERT_DIR, each taking the place of its own default as in OpenSSL; an empty
// value counts as unset. Where one is unset, the first of the distributions' usual files or
// folders that exists under `root` (a test's stand-in for /). Empty when nothing is named or found.
std::optional<caStore> findCaStore(std::string_view certFile, std::string_view certDir, const std::string& root);

// The store for this process. A static build searches as above, and has none when nothing is
// found; any other build passes on only what the two variables name and keeps libcurl's default.
std::optional<caStore> caStoreFromEnvironment();

// The cause of the failure of a TLS request that has no trust store.
inline constexpr std::string_view noCaStoreText =
    "no trust store for TLS: none of the usual files of CA certificates exists here; set SSL_CERT_FILE to such a "
    "file or SSL_CERT_DIR to a folder of them";

}  // namespace ulvano::http
