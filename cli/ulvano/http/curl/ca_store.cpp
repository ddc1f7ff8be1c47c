// Where the distributions keep the trust store, most common first.
#include "ulvano/http/curl/ca_store.h"

#include <sys/stat.h>

#include <cstdlib>

namespace ulvano::http {

namespace {

constexpr std::string_view bundleFiles[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Alpine, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL, CentOS
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL 7 and later
    "/etc/ssl/ca-bundle.pem",                             // openSUSE, SLES
    "/var/lib/ca-certificates/ca-bundle.pem",             // openSUSE, where /etc/ssl holds no link
    "/etc/ssl/cert.pem",                                  // Alpine, Arch
};

constexpr std::string_view hashedFolders[] = {
    "/etc/ssl/certs",      // Debian, Ubuntu, Alpine, Arch, openSUSE
    "/etc/pki/tls/certs",  // Fedora, RHEL
};

bool is(const std::string& path, mode_t type) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

template <std::size_t n>
std::string firstThatIs(const std::string_view (&paths)[n], const std::string& root, mode_t type) {
  for (std::string_view path : paths) {
    std::string candidate = root + std::string(path);
    if (is(candidate, type)) return candidate;
  }
  return {};
}

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

std::optional<caStore> findCaStore(std::string_view certFile, std::string_view certDir, const std::string& root) {
  caStore store{std::string(certFile), std::string(certDir)};
  if (store.file.empty()) store.file = firstThatIs(bundleFiles, root, S_IFREG);
  if (store.dir.empty()) store.dir = firstThatIs(hashedFolders, root, S_IFDIR);
  if (store.file.empty() && store.dir.empty()) return std::nullopt;
  return store;
}

std::optional<caStore> caStoreFromEnvironment() {
#if ULVANO_STATIC
  return findCaStore(environment("SSL_CERT_FILE"), environment("SSL_CERT_DIR"), "");
#else
  return caStore{std::string(environment("SSL_CERT_FILE")), std::string(environment("SSL_CERT_DIR"))};
#endif
}

}  // namespace ulvano::http
