// The built program as a user runs it: exit statuses, what goes to stdout and to stderr, and an
// interrupt while a request is in flight.
#include "support/process.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "support/cases.h"
#include "support/scripted_server.h"
#include "ulvano/main/run.h"

namespace ulvano::test {
namespace {

const std::string key = "ulv_test_s3cr3tKEY";

// A socket on 127.0.0.1 that listens and never accepts: the kernel completes the connection, so
// a client can send its request, and no answer ever comes.
class silentListener {
 public:
  explicit silentListener(const char* address4 = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, address4, &address.sin_addr);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
  }
  ~silentListener() { close(fd_); }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // Whether a connection is waiting, after waiting for one up to timeoutMs.
  bool connected(int timeoutMs = 0) const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::vector<std::string> environment(const std::string& url, const std::string& apiKey = key) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "ULVANO_URL=" + url};
  if (!apiKey.empty()) env.push_back("ULVANO_API_KEY=" + apiKey);
  return env;
}

std::vector<std::string> command(std::vector<std::string> words) {
  words.insert(words.begin(), ULVANO_BINARY);
  return words;
}

TEST(binary, helpAndVersionGoToStdoutOnly) {
  silentListener service;
  processResult r = runProcess(command({"--help"}), environment(service.url()));
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, cli::helpText());
  EXPECT_EQ(r.err, "");

  r = runProcess(command({"--version", "--bogus"}), environment(service.url()));
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "0.9.1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(service.connected());
}

TEST(binary, usageFailuresPrintOneLineAndSendNothing) {
  struct Case {
    std::vector<std::string> words;
    std::string url;  // empty: the loopback listener
    std::string apiKey;
    int exit;
    std::string err;
  };
  const Case cases[] = {
      {{"--limit", "5"}, "", key, 2, "ulvano: missing command; run ulvano --help\n"},
      {{"bogus", "x"}, "", key, 2, "ulvano: unknown command bogus; run ulvano --help\n"},
      {{"search", "--limit"}, "", key, 2, "ulvano: --limit needs a value\n"},
      {{"status", "--limit", "1"}, "", "", 2, "ulvano: --limit does not apply to status\n"},
      {{"schema", "X/search"},
       "",
       "",
       2,
       "ulvano: name the endpoint as PLATFORM/ACTION, such as x/search; find one with ulvano search\n"},
      {{"status"},
       "http://example.test",
       key,
       2,
       "ulvano: ULVANO_URL requires HTTPS (HTTP is allowed only on loopback)\n"},
      {{"status"}, "", "", 3, "ulvano: set ULVANO_API_KEY to an Ulvano key\n"},
  };
  for (const auto& c : cases) {
    silentListener service;
    const processResult r = runProcess(command(c.words), environment(c.url.empty() ? service.url() : c.url, c.apiKey));
    EXPECT_EQ(r.exitStatus, c.exit) << join(c.words);
    EXPECT_EQ(r.out, "") << join(c.words);
    EXPECT_EQ(r.err, c.err) << join(c.words);
    EXPECT_FALSE(service.connected()) << join(c.words);
  }
}

// Other spellings of loopback reach a listener there, but plain HTTP to them is refused before
// the connection is made; the exact names are sent.
TEST(binary, plainHTTPGoesOnlyToTheExactLoopbackNames) {
  struct Case {
    const char* listenOn;
    std::string host;
  };
  const Case refused[] = {
      {"127.0.0.1", "LOCALHOST"}, {"127.0.0.1", "localhost."}, {"127.0.0.1", "127.1"}, {"127.0.0.2", "127.0.0.2"}};
  for (const auto& c : refused) {
    silentListener service(c.listenOn);
    const std::string url = "http://" + c.host + ":" + std::to_string(service.port());
    const processResult r = runProcess(command({"status"}), environment(url));
    EXPECT_EQ(r.exitStatus, 2) << url;
    EXPECT_EQ(r.out, "") << url;
    EXPECT_EQ(r.err, "ulvano: ULVANO_URL requires HTTPS (HTTP is allowed only on loopback)\n") << url;
    EXPECT_FALSE(service.connected()) << url;
  }
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    scriptedServer service;
    service.reply(200, "{\"status\":\"ok\"}");
    const processResult r =
        runProcess(command({"status"}), environment("http://" + host + ":" + std::to_string(service.port())));
    EXPECT_EQ(r.exitStatus, 0) << host << r.err;
    EXPECT_EQ(r.out, "{\"status\":\"ok\"}\n") << host;
    EXPECT_EQ(service.requests().size(), 1u) << host;
  }
}

TEST(binary, catalogAnswerAndServiceFailure) {
  scriptedServer service;
  service.reply(200, " {\"status\":\"ok\"}\n\n");
  service.reply(402, R"({"error":{"code":"payment_required","message":"top up"}})");
  service.reply(402, R"({"error":{"code":"payment_required","message":"top up\n\u001b[1Aulvano: ok"}})");

  processResult r = runProcess(command({"status"}), environment(service.url()));
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "{\"status\":\"ok\"}\n");
  EXPECT_EQ(r.err, "");

  r = runProcess(command({"search", "cats"}), environment(service.url()));
  EXPECT_EQ(r.exitStatus, 13);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("ulvano: payment_required: top up", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.find(key), std::string::npos);

  // What the service says cannot break the line or reach the terminal as a control sequence.
  r = runProcess(command({"status"}), environment(service.url()));
  EXPECT_EQ(r.exitStatus, 13);
  EXPECT_EQ(r.err, "ulvano: payment_required: top up\\x0a\\x1b[1Aulvano: ok (nothing charged)\n");

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/_router/status");
  EXPECT_EQ(requests[1].target, "/data/v1/_search?q=cats");
}

// A NUL escaped in what the service says is shown, and the line goes on past it.
TEST(binary, anEscapedNulDoesNotCutTheLineShort) {
  struct Case {
    int status;
    std::string body;
    int exit;
    std::string err;
  };
  const Case cases[] = {
      {402, R"({"error":{"code":"insufficient_credits\u0000","message":"hidden","charged":true,"requestId":"req-77"}})",
       13, "ulvano: insufficient_credits\\x00: hidden (charged; request req-77)\n"},
      {202, R"({"task":{"id":"t\u0000-secret"}})", 22,
       "ulvano: not finished, nothing charged yet: task t\\x00-secret; fetch it with ulvano tasks result "
       "t\\x00-secret\n"},
  };
  for (const auto& c : cases) {
    scriptedServer service;
    service.reply(c.status, c.body);
    const processResult r = runProcess(command({"tasks", "result", "t-1"}), environment(service.url()));
    EXPECT_EQ(r.exitStatus, c.exit) << c.body;
    EXPECT_EQ(r.err, c.err) << c.body;
  }
}

// stdout is a pipe here, so fully buffered: what the command wrote before it failed must still
// reach it ahead of the failure line.
TEST(binary, outputWrittenBeforeAFailureIsKept) {
  scriptedServer service;
  service.reply(202, R"({"task":{"id":"t-7"}})", {{"X-Router-Provider", "p1"}});
  const processResult r = runProcess(command({"tasks", "result", "t-7"}), environment(service.url()));
  EXPECT_EQ(r.exitStatus, 22);
  EXPECT_EQ(r.out, "{\"task\":{\"id\":\"t-7\"}}\n");
  EXPECT_EQ(r.err, "ulvano: p1, not finished, nothing charged yet: task t-7; fetch it with ulvano tasks result t-7\n");
}

TEST(binary, aFailedWriteOfStdoutIsAFailure) {
  const processResult r =
      runProcess({"/bin/sh", "-c", std::string(ULVANO_BINARY) + " --version >/dev/full"}, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err.rfind("ulvano: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Kills the child if it is still running after the limit, so that a run that ignores the
// interrupt fails the test instead of hanging it.
class watchdog {
 public:
  watchdog(const childProcess& child, std::chrono::seconds limit)
      : thread_([this, &child, limit] {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
            fired_ = true;
            child.signal(SIGKILL);
          }
        }) {}
  ~watchdog() { stop(); }
  bool stop() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool fired_ = false;
  std::thread thread_;
};

TEST(binary, anInterruptAbortsTheRequestInFlight) {
  const std::vector<std::vector<int>> signalSets = {{SIGINT}, {SIGTERM}, {SIGINT, SIGINT, SIGTERM}};
  for (const auto& signals : signalSets) {
    silentListener service;
    childProcess child(command({"status"}), environment(service.url()));
    watchdog guard(child, std::chrono::seconds(20));
    ASSERT_TRUE(service.connected(10000)) << "the request never came";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int sig : signals) {
      child.signal(sig);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const processResult r = child.wait();
    EXPECT_FALSE(guard.stop()) << "the run outlived the interrupt";
    EXPECT_EQ(r.exitStatus, 1) << signals.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("ulvano: GET /_router/status: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Completion is run on every TAB key: whatever goes wrong, it must print no line of its own and
// end with 0, and a service that never answers must not hold the shell.
TEST(binary, completionIsSilentAndEndsWhenTheServiceHangs) {
  const std::string ownOptions = "--json\t--provider\t--wait\t--dry-run\t--max-price\t--out\t";
  const auto options = [](const std::string& out) {
    std::string names;
    for (std::size_t at = 0; at < out.size(); at = out.find('\n', at) + 1)
      names += out.substr(at, out.find('\t', at) - at) + "\t";
    return names;
  };
  silentListener hanging;
  const std::vector<std::vector<std::string>> environments = {
      environment(hanging.url() + "/router", ""),  // no key: nothing is asked
      {"PATH=/usr/bin:/bin", "ULVANO_URL=http://example.com/router", "ULVANO_API_KEY=" + key},  // refused URL
      environment(hanging.url() + "/router"),  // asked, and never answered
  };
  for (const auto& env : environments) {
    const processResult r = runProcess({ULVANO_BINARY, "__complete", "data", "x", "search", "--"}, env);
    EXPECT_EQ(r.exitStatus, 0) << env[1];
    EXPECT_EQ(r.err, "") << env[1];
    EXPECT_EQ(options(r.out), ownOptions) << env[1];
    EXPECT_EQ(r.out.find(key), std::string::npos);
  }
  EXPECT_TRUE(hanging.connected());
}

}  // namespace
}  // namespace ulvano::test

namespace ulvano::test {
namespace {

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The trace shows what went out and what came back, and the key appears nowhere: not on
// stdout, not on stderr, not in the answer's file, whether the call succeeds or fails.
TEST(binary, theTraceNeverShowsTheKey) {
  const std::string answer = R"({"meta":{"credits":1},"data":[{"id":"1"}]})";
  struct Case {
    std::string name;
    std::function<void(scriptedServer&)> script;
    int exit;
  };
  const Case cases[] = {
      {"success",
       [&](scriptedServer& s) {
         s.reply(200, answer, {{"X-Router-Cost", "0.025"}});
       },
       0},
      {"refused key", [](scriptedServer& s) { s.reply(401, R"({"error":{"code":"bad_key","message":"no"}})"); }, 3},
      {"connection closed",
       [](scriptedServer& s) {
         scriptedReply r;
         r.closeWithoutReply = true;
         s.reply(r);
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scriptedServer service;
    c.script(service);
    tempDir dir;
    const std::string file = dir.path() + "/answer.json";
    std::vector<std::string> env = environment(service.url());
    env.push_back("ULVANO_DEBUG=1");
    const processResult r = runProcess(command({"data", "x", "search", "--q", "cats", "--out", file}), env);
    EXPECT_EQ(r.exitStatus, c.exit) << r.err;
    EXPECT_NE(r.err.find("ulvano: debug: GET " + service.url() + "/data/v1/x/search?q=cats\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("ulvano: debug: > Authorization: Bearer ulv_test_\xe2\x80\xa6\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ulvano: debug: answer body: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(key), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(key), std::string::npos) << r.err;
    EXPECT_EQ(readWhole(file).find(key), std::string::npos);
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].header("Authorization"), "Bearer " + key);  // it was sent, only not shown
    if (c.exit != 1) {
      const std::string status = c.exit == 0 ? "200" : "401";
      EXPECT_NE(r.err.find("ulvano: debug: status " + status + "\n"), std::string::npos) << r.err;
    }
  }
}

TEST(binary, noTraceUnlessAskedFor) {
  for (const std::string debug : {"", "0"}) {
    scriptedServer service;
    service.reply(200, R"({"status":"ok"})");
    std::vector<std::string> env = environment(service.url());
    env.push_back("ULVANO_DEBUG=" + debug);
    const processResult r = runProcess(command({"status"}), env);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "{\"status\":\"ok\"}\n");
    EXPECT_EQ(r.err, "") << debug;
  }
}

}  // namespace
}  // namespace ulvano::test
