// The built program against a server that sends what it should not: answers the writers must
// still pass, headers that echo the key, bytes that a terminal would read as commands.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/process.h"
#include "support/scripted_server.h"

namespace ulvano::test {
namespace {

const std::string key = "ulv_test_s3cr3tKEY0123456789ab";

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

}  // namespace
}  // namespace ulvano::test
