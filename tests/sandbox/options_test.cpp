// The sandbox's command line: what it takes and what it refuses before binding anything.
#include "sandbox/lib/options.h"

#include <gtest/gtest.h>

#include "support/process.h"

namespace ulvano::sandbox {
namespace {

TEST(parseOptions, acceptsAndRefuses) {
  const sandboxOptions o = parseOptions(
      {"--port", "8765", "--key=ulv_test_ci", "--balance", "20", "--spend-limit=30", "--rate-limit", "15"});
  EXPECT_EQ(o.host, "127.0.0.1");
  EXPECT_EQ(o.port, 8765);
  EXPECT_EQ(o.key, "ulv_test_ci");
  EXPECT_EQ(o.balance, 20);
  EXPECT_EQ(o.spendLimit, 30);
  EXPECT_EQ(o.rateLimit, 15);

  const std::vector<std::vector<std::string>> refused = {
      {"--port", "65536"},    {"--port", "-1"},
      {"--balance", "-5"},    {"--balance", "1.5"},
      {"--spend-limit", ""},  {"--key", "ulv test"},
      {"--key", "a\r\nX: y"}, {"--tls-cert", "c.pem"},
      {"--tls-key", "k.pem"}, {"--port"},
      {"--bogus", "1"},       {"extra"},
      {"--rate-limit", "0"},  {"--rate-limit", "x"},
  };
  for (const auto& words : refused) {
    EXPECT_THROW(parseOptions(words), optionsError) << words[0] << " " << (words.size() > 1 ? words[1] : "");
  }
}

// What the program says and how it ends for each command line it does not serve on.
TEST(sandboxCommandLine, answersAndExitStatus) {
  const std::string usage = sandboxUsage;
  // The two programs of the package tell one version, in the same shape.
  const test::processResult clientVersion = test::runProcess({ULVANO_BINARY, "--version"}, {});
  ASSERT_EQ(clientVersion.exitStatus, 0);

  struct Case {
    std::vector<std::string> words;
    int exit;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"--version"}, 0, clientVersion.out, ""},
      {{"--help"}, 0, usage, ""},
      {{"--bogus"}, 2, "", "ulvano-sandbox: unknown option --bogus\n" + usage},
      {{"--bogus", "1"}, 2, "", "ulvano-sandbox: unknown option --bogus\n" + usage},
      {{"--bogus=1"}, 2, "", "ulvano-sandbox: unknown option --bogus\n" + usage},
      {{"--port"}, 2, "", "ulvano-sandbox: --port needs a value\n" + usage},
      {{"--port", "x"}, 2, "", "ulvano-sandbox: --port takes a port number from 0 to 65535\n" + usage},
      {{"serve"}, 2, "", "ulvano-sandbox: unexpected argument serve\n" + usage},
      {{"--tls-cert", "/nonexistent/c.pem", "--tls-key", "/nonexistent/k.pem"},
       1,
       "",
       "ulvano-sandbox: cannot load the TLS certificate or key\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {ULVANO_SANDBOX_BINARY};
    std::string shown;
    for (const auto& w : c.words) {
      argv.push_back(w);
      shown += "[" + w + "]";
    }
    const test::processResult r = test::runProcess(argv, {});
    EXPECT_EQ(r.exitStatus, c.exit) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
  }
}

}  // namespace
}  // namespace ulvano::sandbox
