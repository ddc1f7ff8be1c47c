// The trust store's lookup, in a temporary folder that stands in for / and holds what each
// distribution keeps there; and which build looks at all.
#include "ulvano/http/curl/ca_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scoped_env.h"

namespace ulvano::test {
namespace {

namespace fs = std::filesystem;

// Files (and, ending in '/', folders) under a fresh stand-in for /.
class fakeRoot {
 public:
  explicit fakeRoot(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      if (path.ends_with('/')) {
        fs::create_directories(root() + path);
      } else {
        fs::create_directories(fs::path(root() + path).parent_path());
        std::ofstream(root() + path) << "-----BEGIN CERTIFICATE-----\n";
      }
    }
  }
  const std::string& root() const { return dir_.path(); }

 private:
  tempDir dir_;
};

TEST(findCaStore, takesTheFirstOfTheDistributionsFilesAndFoldersThatExists) {
  struct Case {
    const char* system;
    std::vector<std::string> paths;
    std::string file, dir;  // expected, under the root; "" for none
  };
  const Case cases[] = {
      {"Debian, Ubuntu, Arch",
       {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/"},
       "/etc/ssl/certs/ca-certificates.crt",
       "/etc/ssl/certs"},
      {"Fedora, RHEL",
       {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
       "/etc/pki/tls/certs/ca-bundle.crt",
       "/etc/pki/tls/certs"},
      {"RHEL without the old link",
       {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
       "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
       ""},
      {"openSUSE", {"/etc/ssl/ca-bundle.pem", "/etc/ssl/certs/"}, "/etc/ssl/ca-bundle.pem", "/etc/ssl/certs"},
      {"openSUSE without the link in /etc",
       {"/var/lib/ca-certificates/ca-bundle.pem"},
       "/var/lib/ca-certificates/ca-bundle.pem",
       ""},
      {"Alpine",
       {"/etc/ssl/cert.pem", "/etc/ssl/certs/ca-certificates.crt"},
       "/etc/ssl/certs/ca-certificates.crt",
       "/etc/ssl/certs"},
      {"Alpine without ca-certificates", {"/etc/ssl/cert.pem"}, "/etc/ssl/cert.pem", ""},
      {"hashed folder alone", {"/etc/ssl/certs/"}, "", "/etc/ssl/certs"},
      {"a folder where a file is looked for",
       {"/etc/ssl/certs/ca-certificates.crt/", "/etc/ssl/cert.pem"},
       "/etc/ssl/cert.pem",
       "/etc/ssl/certs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    fakeRoot r(c.paths);
    const std::optional<http::caStore> store = http::findCaStore("", "", r.root());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->file, c.file.empty() ? "" : r.root() + c.file);
    EXPECT_EQ(store->dir, c.dir.empty() ? "" : r.root() + c.dir);
  }
}

TEST(findCaStore, nothingNamedAndNothingFoundIsNoStore) {
  fakeRoot r({"/etc/ssl/", "/etc/pki/tls/"});
  EXPECT_FALSE(http::findCaStore("", "", r.root()));
}

// Each variable takes the place of its own default only, as in OpenSSL, and is taken as given:
// a path that does not exist fails the handshake with libcurl's own words.
TEST(findCaStore, eachVariableReplacesItsOwnDefault) {
  fakeRoot r({"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/"});
  const std::string found = r.root() + "/etc/ssl/certs/ca-certificates.crt", foundDir = r.root() + "/etc/ssl/certs";
  struct Case {
    std::string certFile, certDir, file, dir;
  };
  const Case cases[] = {
      {"/company/ca.pem", "", "/company/ca.pem", foundDir},
      {"", "/company/certs", found, "/company/certs"},
      {"/company/ca.pem", "/company/certs", "/company/ca.pem", "/company/certs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("SSL_CERT_FILE=" + c.certFile + " SSL_CERT_DIR=" + c.certDir);
    const std::optional<http::caStore> store = http::findCaStore(c.certFile, c.certDir, r.root());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->file, c.file);
    EXPECT_EQ(store->dir, c.dir);
  }
  fakeRoot empty({});
  const std::optional<http::caStore> named = http::findCaStore("/company/ca.pem", "", empty.root());
  ASSERT_TRUE(named);
  EXPECT_EQ(named->file, "/company/ca.pem");
  EXPECT_EQ(named->dir, "");
}

// A static build carries a libcurl that knows no store, so it searches this machine; a build
// against the system's libcurl hands on only the variables and leaves the rest to libcurl.
TEST(caStoreFromEnvironment, searchesOnlyInAStaticBuild) {
  scopedEnv file("SSL_CERT_FILE", std::nullopt);
  scopedEnv dir("SSL_CERT_DIR", "");
  const std::optional<http::caStore> store = http::caStoreFromEnvironment();
#if ULVANO_STATIC
  EXPECT_EQ(store.has_value(), http::findCaStore("", "", "").has_value());
  if (store) {
    EXPECT_EQ(store->file, http::findCaStore("", "", "")->file);
    EXPECT_EQ(store->dir, http::findCaStore("", "", "")->dir);
  }
#else
  ASSERT_TRUE(store);
  EXPECT_EQ(store->file, "");
  EXPECT_EQ(store->dir, "");
  scopedEnv named("SSL_CERT_FILE", "/company/ca.pem");
  EXPECT_EQ(http::caStoreFromEnvironment()->file, "/company/ca.pem");
#endif
}

}  // namespace
}  // namespace ulvano::test
