// The built program against a server that sends what it should not: answers the writers must
// still pass, headers that echo the key, bytes that a terminal would read as commands.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/process.h"
#include "support/scripted_server.h"

namespace ulvano::test {
namespace {

const std::string key = "ulv_test_s3cr3tKEYqPzWxVbNmLa";

std::vector<std::string> environment(const std::string& url, std::vector<std::string> more = {}) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "ULVANO_URL=" + url, "ULVANO_API_KEY=" + key};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

std::vector<std::string> command(std::vector<std::string> words) {
  words.insert(words.begin(), ULVANO_BINARY);
  return words;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A string may end in any byte: one that could begin a line separator is no reason to refuse an
// answer that has been paid for.
TEST(hostileServer, anyBytesInStringsPassToTheEnvelope) {
  struct Case {
    std::string body, envelopePart;
  };
  const Case cases[] = {
      {"{\"data\":{\"items\":[\"ab\xe2\"]}}", "\"items\":1,\"meta\":null,\"page\":null,\"preview\":[\"ab\xe2\"]}"},
      {"{\"meta\":\"\xe2\",\"data\":{\"items\":[]}}", "\"meta\":\"\xe2\",\"page\":null,\"preview\":[]}"},
      {"{\"page\":{\"next\":\"c\xe2\x80\"},\"data\":null}", "\"page\":{\"next\":\"c\xe2\x80\"},\"preview\":[]}"},
  };
  for (const auto& c : cases) {
    scriptedServer service;
    service.reply(200, c.body, {{"X-Router-Cost", "0.002"}, {"X-Router-Request-Id", "req-e2"}});
    tempDir dir;
    const std::string file = dir.path() + "/answer.json";
    const processResult r =
        runProcess(command({"data", "x", "search", "--q", "cats", "--out", file}), environment(service.url()));
    EXPECT_EQ(r.exitStatus, 0) << c.body << "\n" << r.err;
    EXPECT_NE(r.out.find(c.envelopePart + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(readWhole(file), c.body);
  }
}

// 0x9B alone is a control sequence's start to a terminal that reads bytes (C1), as ESC [ is to
// any: from a header, the trace, the call's summary or a failure, it shows as an escape.
TEST(hostileServer, controlBytesFromTheServerShowAsEscapes) {
  const std::string csi = "\x9b";
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"answer",
       200,
       R"({"data":{"items":[1]}})",
       {"< X-Echo: e\\x9b2J\\u009b", "< X-Router-Request-Id: r\\x9b", "ulvano: x/search, p\\x9b1m, 1 item"}},
      {"failure",
       402,
       R"({"error":{"code":"payment_required","message":"m"}})",
       {"< X-Router-Provider: p\\x9b1m", "ulvano: payment_required: m (p\\x9b1m; nothing charged; request r\\x9b)\n"}},
  };
  for (const auto& c : cases) {
    scriptedServer service;
    service.reply(c.status, c.body,
                  {{"X-Echo", "e" + csi + "2J\xc2\x9b"},
                   {"X-Router-Request-Id", "r" + csi},
                   {"X-Router-Provider", "p" + csi + "1m"}});
    const processResult r =
        runProcess(command({"data", "x", "search", "--q", "cats"}), environment(service.url(), {"ULVANO_DEBUG=1"}));
    EXPECT_EQ(r.exitStatus, c.status == 200 ? 0 : 13) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find(csi), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos) << c.name << ": " << r.err;
    for (const auto& text : c.shown)
      EXPECT_NE(r.err.find(text), std::string::npos) << c.name << ": " << text << "\n" << r.err;
  }
}

// A server that sends the key back, in any header, whole or cut across two, finds no piece of it
// in the trace.
TEST(hostileServer, theTraceHidesTheKeyAServerSendsBack) {
  scriptedServer service;
  service.reply(200, R"({"data":{"items":[1]}})",
                {{"X-Echo", "Bearer " + key},
                 {"Set-Cookie", "k=" + key},
                 {"WWW-Authenticate", "Bearer realm=\"" + key + "\""},
                 {"X-Part-1", "one " + key.substr(0, 13)},
                 {"X-Part-2", key.substr(13) + " two"}});
  const processResult r =
      runProcess(command({"data", "x", "search", "--q", "cats"}), environment(service.url(), {"ULVANO_DEBUG=1"}));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::string secret = key.substr(9), hidden = "\xe2\x80\xa6";
  for (std::size_t at = 0; at + 4 <= secret.size(); ++at)
    EXPECT_EQ(r.err.find(secret.substr(at, 4)), std::string::npos) << secret.substr(at, 4) << "\n" << r.err;
  for (const std::string& line :
       {"< X-Echo: Bearer ulv_test_" + hidden, "< Set-Cookie: " + hidden, "< WWW-Authenticate: " + hidden,
        "< X-Part-1: one ulv_test_" + hidden, "< X-Part-2: " + hidden + " two"})
    EXPECT_NE(r.err.find("ulvano: debug: " + line + "\n"), std::string::npos) << line << "\n" << r.err;
}

}  // namespace
}  // namespace ulvano::test
