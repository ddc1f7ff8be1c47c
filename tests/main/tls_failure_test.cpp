// The built program against servers whose TLS it cannot accept: each cause reads as what happened
// and what to do, after the request's method and path, with the status of any network failure.
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/sandbox_process.h"
#include "support/throwaway_ca.h"

namespace ulvano::test {
namespace {

TEST(tlsFailure, eachCauseSaysWhatToDo) {
  throwawayCA ca;
  ca.issue("elsewhere", "DNS:elsewhere.example", 1);
  ca.issue("expired", "DNS:localhost,IP:127.0.0.1", -1);
  const auto serving = [&](const std::string& name) {
    return std::vector<std::string>{"--tls-cert", ca.file(name + ".pem"), "--tls-key", ca.file(name + ".key")};
  };
  const std::string orCertDir = "SSL_CERT_DIR to a folder of certificates named by hash\n";
  struct Case {
    std::string name;
    std::vector<std::string> serve;  // sandbox options; none: plain HTTP, asked for with https
    bool trustCa;
    std::string line;  // PORT stands for the sandbox's port
  };
  const Case cases[] = {
      {"plain HTTP",
       {},
       false,
       "the server at 127.0.0.1:PORT does not speak TLS; if it serves plain HTTP, begin the URL with http:// "
       "(allowed on loopback)\n"},
      // The CA's own certificate, which signed itself.
      {"self-signed", serving("ca"), false,
       "the server's certificate is self-signed and not trusted here; to trust it, set SSL_CERT_FILE to a file "
       "that holds it, or " +
           orCertDir},
      {"unknown CA", serving("server"), false,
       "the server's certificate is signed by a CA not trusted here; to trust it, set SSL_CERT_FILE to a file "
       "that holds the CA's certificate, or " +
           orCertDir},
      {"wrong name", serving("elsewhere"), true,
       "the server's certificate is not for 127.0.0.1; check the URL's host name, or give the server a "
       "certificate that names it\n"},
      {"expired", serving("expired"), true,
       "the server's certificate has expired; the server needs a new one, unless this machine's clock is wrong\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sandboxProcess sandbox(c.serve);
    if (c.trustCa) sandbox.trust(ca.file("ca.pem"));
    std::vector<std::string> env = sandbox.environment();
    std::string& url = env.front();
    ASSERT_EQ(url.rfind("ULVANO_URL=http", 0), 0u) << url;
    if (c.serve.empty()) url.insert(std::string("ULVANO_URL=http").size(), "s");
    std::string line = "ulvano: GET /_router/status: " + c.line;
    if (const auto at = line.find("PORT"); at != std::string::npos) line.replace(at, 4, sandbox.port());

    const processResult r = runProcess({ULVANO_BINARY, "status"}, env);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace ulvano::test
