// The libcurl transport over TLS, against openssl's own test server with a throwaway CA made
// for the run: the certificate is verified, SSL_CERT_FILE moves the trust store, and the
// handshake bound ends once the handshake has.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "http/transport_outcome.h"
#include "support/process.h"
#include "support/scoped_env.h"
#include "support/throwaway_ca.h"
#include "ulvano/http/curl/curl_transport.h"
#include "ulvano/http/trace.h"

namespace ulvano::test {
namespace {

using http::cancellation;
using namespace std::chrono_literals;

const std::string openssl = "/usr/bin/openssl";
const std::vector<std::string> plainEnv = {"PATH=/usr/bin:/bin"};

// openssl s_server on a free loopback port; `www` answers GET with a status page, otherwise it
// completes handshakes and then says nothing.
class tlsServer {
 public:
  tlsServer(const throwawayCA& ca, bool www) {
    std::vector<std::string> argv = {
        openssl, "s_server", "-accept", "127.0.0.1:0", "-cert", ca.file("server.pem"), "-key", ca.file("server.key")};
    if (www) {
      argv.push_back("-www");
    } else {
      // Silent, it relays its standard input to the client and quits at the input's end; a fifo
      // that it holds open for writing itself never ends.
      const std::string fifo = ca.file("silence");
      if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
      std::string command = "exec";
      for (const auto& word : argv) command += " '" + word + "'";
      argv = {"/bin/sh", "-c", command + " 0<>'" + fifo + "'"};
    }
    child_ = std::make_unique<childProcess>(argv, plainEnv);
    // It names its port on a line "ACCEPT 127.0.0.1:PORT".
    for (int lines = 1; lines <= 5; ++lines) {
      const std::string out = child_->readLines(lines);
      const std::size_t at = out.find("ACCEPT 127.0.0.1:");
      const std::size_t end = at == std::string::npos ? at : out.find('\n', at);
      if (end != std::string::npos) {
        port_ = out.substr(at + 17, end - at - 17);
        return;
      }
    }
    throw std::runtime_error("openssl s_server did not start");
  }
  std::string url() const { return "https://127.0.0.1:" + port_ + "/"; }

 private:
  std::unique_ptr<childProcess> child_;
  std::string port_;
};

TEST(curlTransportOverTls, verifiesAgainstTheTrustStoreThatSslCertFileNames) {
  throwawayCA ca;
  tlsServer server(ca, true);
  scopedEnv dir("SSL_CERT_DIR", std::nullopt);
  struct Case {
    std::optional<std::string> certFile;
    bool trusted;
  };
  const Case cases[] = {
      {ca.file("ca.pem"), true},
      {std::nullopt, false},  // the system's store does not know the throwaway CA
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("SSL_CERT_FILE=" + c.certFile.value_or("(unset)"));
    scopedEnv file("SSL_CERT_FILE", c.certFile);
    cancellation cancel;
    exchangeOutcome o = outcomeOf(*http::newCurlTransport(), cancel, {"GET", server.url(), std::nullopt, {}});
    EXPECT_EQ(o.failed, !c.trusted) << o.message;
    if (c.trusted) {
      EXPECT_EQ(o.result.status, 200);
      EXPECT_NE(o.result.body.find("<HTML>"), std::string::npos);
    } else {
      EXPECT_TRUE(o.beforeHead);
      EXPECT_NE(o.message.find("certificate"), std::string::npos) << o.message;
    }
  }
}

TEST(curlTransportOverTls, theTraceNamesTheTlsVersionAndThePeer) {
  throwawayCA ca;
  tlsServer server(ca, true);
  scopedEnv file("SSL_CERT_FILE", ca.file("ca.pem"));
  cancellation cancel;
  std::ostringstream trace;
  const http::tracer tracer(trace, "ulv_test_Q3b8x9Zr2mT7pL4vK1nW6yHs");
  http::request req{"GET", server.url(), std::nullopt, {}};
  req.trace = &tracer;
  exchangeOutcome o = outcomeOf(*http::newCurlTransport(), cancel, req);
  ASSERT_FALSE(o.failed) << o.message;
  EXPECT_NE(trace.str().find("ulvano: debug: TLS: SSL connection using TLSv1."), std::string::npos) << trace.str();
  EXPECT_NE(trace.str().find("ulvano: debug: TLS: subject: CN=localhost\n"), std::string::npos) << trace.str();
}

TEST(curlTransportOverTls, theHandshakeBoundEndsWithTheHandshake) {
  throwawayCA ca;
  tlsServer silent(ca, false);
  scopedEnv file("SSL_CERT_FILE", ca.file("ca.pem"));
  cancellation cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(1500ms);
    cancel.cancel();
  });
  exchangeOutcome o =
      outcomeOf(*http::newCurlTransport({.handshake = 300ms}), cancel, {"GET", silent.url(), std::nullopt, {}});
  canceller.join();
  // Waiting for the answer after a finished handshake is not bounded: only the cancellation ends it.
  EXPECT_TRUE(o.cancelledInside) << o.message;
}

}  // namespace
}  // namespace ulvano::test
