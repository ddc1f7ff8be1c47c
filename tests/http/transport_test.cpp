// The libcurl transport against the scripted loopback server: what goes out on the wire, how the
// answer is read back, the body cap, failures on either side of the head, cancellation, the TLS
// handshake bound and the proxy.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "http/transport_outcome.h"
#include "support/scoped_env.h"
#include "support/scripted_server.h"
#include "ulvano/http/curl/curl_transport.h"

namespace ulvano::test {
namespace {

using http::bodyCap;
using http::cancellation;
using http::request;
using namespace std::chrono_literals;

std::string gzipped(std::string_view text) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // 16: gzip wrapper
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Holds the connection open until the client hangs up (at most 10 seconds).
void awaitHangUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  char sink[4096];
  while (::poll(&p, 1, 10000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
  }
}

// A 200 answer whose body of `size` bytes of "x" is written in large blocks, fast.
scriptedReply largeBody(std::size_t size) {
  scriptedReply r;
  r.custom = [size](int fd) {
    sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n");
    const std::string block(1 << 20, 'x');
    for (std::size_t left = size; left > 0;) {
      const std::size_t n = std::min(left, block.size());
      if (::send(fd, block.data(), n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return;
      left -= n;
    }
  };
  return r;
}

// The exchange of req, interrupted after 300 ms.
exchangeOutcome outcomeInterrupted(const request& req) {
  cancellation cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancel.cancel();
  });
  exchangeOutcome o = outcomeOf(*http::newCurlTransport(), cancel, req);
  canceller.join();
  return o;
}

request get(const std::string& url) { return {"GET", url, std::nullopt, {{"Accept", "application/json"}}}; }

TEST(curlTransport, sendsExactlyTheGivenHeadersAndBody) {
  struct Case {
    std::string method;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"GET", std::nullopt},
      {"POST", ""},
      {"POST", std::string(3 << 19, 'j')},  // 1.5 MiB, where libcurl would otherwise ask to continue
  };
  // What libcurl may add by itself; anything else must have come from the caller.
  const std::set<std::string> added = {"host", "content-length", "accept-encoding"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " with " + (c.body ? std::to_string(c.body->size()) + " bytes" : "no body"));
    scriptedServer server;
    server.reply(200, "ok");
    request req{c.method,
                server.url() + "/data/v1/x/search?q=cats",
                c.body,
                {{"Authorization", "Bearer k-1"}, {"Accept", "application/json"}}};
    if (c.body) req.headers.emplace_back("Content-Type", "application/json");

    cancellation cancel;
    exchangeOutcome o = outcomeOf(*http::newCurlTransport(), cancel, req);
    ASSERT_FALSE(o.failed) << o.message;
    EXPECT_EQ(o.result.status, 200);
    EXPECT_EQ(o.result.body, "ok");

    ASSERT_EQ(server.requests().size(), 1u);
    const recordedRequest sent = server.requests()[0];
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.target, "/data/v1/x/search?q=cats");
    EXPECT_EQ(sent.header("Authorization"), "Bearer k-1");
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_EQ(sent.hasHeader("Content-Type"), c.body.has_value());
    EXPECT_EQ(sent.hasHeader("Content-Length"), c.body.has_value());
    if (c.body) {
      EXPECT_EQ(sent.header("Content-Length"), std::to_string(c.body->size()));
    }
    EXPECT_EQ(sent.body, c.body.value_or(""));
    EXPECT_FALSE(sent.header("Accept-Encoding").empty()) << "compression is offered";
    for (const auto& [name, value] : sent.headers) {
      std::string lower = name;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const bool given = std::any_of(req.headers.begin(), req.headers.end(),
                                     [&n = name, &v = value](const auto& h) { return h.first == n && h.second == v; });
      EXPECT_TRUE(given || added.count(lower)) << "unexpected header " << name << ": " << value;
    }
  }
}

// The one rule of header fields: a token for a name, no control character in a value, a tab
// included, since a receiver would strip one at either end.
TEST(curlTransport, refusesAHeaderItCannotSendAndSendsNothing) {
  const std::pair<std::string, std::string> headers[] = {
      {"X-Router-Max-Price-USD", "1\r\nX-Injected: 1"},
      {"X-Router-Max-Price-USD", "0.020\t"},
      {"X-Router-Max-Price-USD", std::string("1\0", 2)},
      {"X-Bad Name", "1"},
      {"X-Bad:Name", "1"},
      {"", "1"},
  };
  for (const auto& [name, value] : headers) {
    scriptedServer server;
    server.reply(200, "ok");
    request req = get(server.url() + "/p");
    req.headers.emplace_back(name, value);
    cancellation cancel;
    const exchangeOutcome o = outcomeOf(*http::newCurlTransport(), cancel, req);
    EXPECT_TRUE(o.beforeHead) << name << ": " << value;
    EXPECT_EQ(o.message, "a request header holds a character that cannot be sent") << name;
    EXPECT_TRUE(server.requests().empty()) << name;
  }
}

TEST(curlTransport, readsTheFinalHeadAndReturnsARedirectUnfollowed) {
  scriptedServer server;
  server.replyRaw(
      "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
      "HTTP/1.1 302 Found\r\nLocation: " +
      server.url() +
      "/elsewhere\r\nX-Router-Request-Id:   r-1  \r\n"
      "x-router-provider: p1\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
  cancellation cancel;
  exchangeOutcome o = outcomeOf(*http::newCurlTransport(), cancel, get(server.url() + "/_router/status"));
  ASSERT_FALSE(o.failed) << o.message;
  EXPECT_EQ(o.result.status, 302);
  EXPECT_EQ(o.result.body, "moved");
  EXPECT_EQ(o.result.header.first("location"), server.url() + "/elsewhere");
  EXPECT_EQ(o.result.header.first("X-Router-Request-Id"), "r-1");
  EXPECT_EQ(o.result.header.first("X-Interim"), "") << "an interim head is not the answer's";
  ASSERT_FALSE(o.result.header.fields.empty());
  EXPECT_EQ(o.result.header.fields[0].first, "Location");
  EXPECT_EQ(o.result.header.fields[2].first, "x-router-provider") << "names stay as received";
  EXPECT_EQ(server.requests().size(), 1u) << "the redirect was followed";
}

TEST(curlTransport, decodesACompressedBody) {
  const std::string text = R"({"data":[)" + std::string(100000, ' ') + "]}";
  scriptedServer server;
  server.reply(200, gzipped(text), {{"Content-Encoding", "gzip"}});
  cancellation cancel;
  exchangeOutcome o = outcomeOf(*http::newCurlTransport(), cancel, get(server.url() + "/x"));
  ASSERT_FALSE(o.failed) << o.message;
  EXPECT_EQ(o.result.body, text);
}

TEST(curlTransport, capsTheDecodedBodyAt64MiB) {
  struct Case {
    std::size_t size;
    bool compressed;
    bool accepted;
  };
  const Case cases[] = {
      {bodyCap, false, true},
      {bodyCap + 1, false, false},
      {bodyCap + 1, true, false},  // small on the wire, over the cap once decoded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.compressed ? " compressed" : ""));
    scriptedServer server;
    if (c.compressed) {
      server.reply(200, gzipped(std::string(c.size, 'x')), {{"Content-Encoding", "gzip"}});
    } else {
      server.reply(largeBody(c.size));
    }
    cancellation cancel;
    exchangeOutcome o = outcomeOf(*http::newCurlTransport(), cancel, get(server.url() + "/big"));
    if (c.accepted) {
      ASSERT_FALSE(o.failed) << o.message;
      EXPECT_EQ(o.result.body.size(), c.size);
      EXPECT_EQ(o.result.body.find_first_not_of('x'), std::string::npos);
    } else {
      EXPECT_TRUE(o.failed);
      EXPECT_FALSE(o.beforeHead) << "the cap is no failure of the head";
      EXPECT_EQ(o.message, "the answer exceeds 64 MiB");
    }
  }
}

TEST(curlTransport, tellsFailuresBeforeTheHeadFromFailuresAfterIt) {
  struct Case {
    std::string name;
    std::optional<std::string> bytes;  // none: close without a reply
    bool beforeHead;
  };
  const Case cases[] = {
      {"closed before the head", std::nullopt, true},
      {"not HTTP", "garbage\r\n\r\n", true},
      {"broken status line", "HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n", true},
      {"head cut short", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", true},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false},
      {"body not gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 8\r\n\r\nnot gzip", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scriptedServer server;
    scriptedReply r;
    r.closeWithoutReply = !c.bytes;
    r.bytes = c.bytes.value_or("");
    server.reply(r);
    cancellation cancel;
    exchangeOutcome o = outcomeOf(*http::newCurlTransport(), cancel, get(server.url() + "/x"));
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.beforeHead, c.beforeHead) << o.message;
    EXPECT_FALSE(o.message.empty());
    EXPECT_NE(o.message, "the answer exceeds 64 MiB");
  }

  std::string nobodyListens;
  {
    scriptedServer gone;
    nobodyListens = gone.url();
  }
  cancellation cancel;
  exchangeOutcome o = outcomeOf(*http::newCurlTransport(), cancel, get(nobodyListens + "/x"));
  EXPECT_TRUE(o.beforeHead) << o.message;
}

TEST(curlTransport, cancellationEndsTheExchangeAtAnyStage) {
  enum stage { beforeSending, awaitingTheHead, readingTheBody };
  const stage stages[] = {beforeSending, awaitingTheHead, readingTheBody};
  for (stage s : stages) {
    SCOPED_TRACE(s);
    scriptedServer server;
    scriptedReply r;
    if (s == readingTheBody) {
      r.custom = [](int fd) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes");
        awaitHangUp(fd);
      };
    } else {
      r.bytes = httpAnswer(200, "late");
      r.delay = 30s;
    }
    server.reply(r);

    cancellation cancel;
    if (s == beforeSending) cancel.cancel();
    std::thread canceller([&] {
      std::this_thread::sleep_for(200ms);
      cancel.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    exchangeOutcome o = outcomeOf(*http::newCurlTransport(), cancel, get(server.url() + "/slow"));
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();

    EXPECT_LT(took, 10s) << "the exchange waited for the server";
    EXPECT_EQ(o.message, "interrupted");
    if (s == readingTheBody) {
      EXPECT_TRUE(o.cancelledAfterHead);
    } else {
      EXPECT_TRUE(o.beforeHead && o.cancelledInside);
    }
    EXPECT_EQ(server.requests().size(), s == beforeSending ? 0u : 1u);
  }
}

// Once the whole request went out, a paid call may run and be charged whatever the client does;
// before that, it cannot have reached the service whole.
TEST(curlTransport, anInterruptOfAPaidCallSaysWhenItMayStillBeCharged) {
  const std::string mayRun = "interrupted; the call may still run and be charged";
  struct Case {
    const char* name;
    bool paid;
    std::optional<std::string> body;
    bool serverReads;
    std::string message;
  };
  const Case cases[] = {
      {"paid, sent whole", true, std::nullopt, true, mayRun},
      {"paid, with its body sent whole", true, std::string("{\"q\":1}"), true, mayRun},
      {"free", false, std::nullopt, true, "interrupted"},
      {"paid, body still going out", true, std::string(32u << 20, 'x'), false, "interrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A listener that never accepts still completes connections, and never reads a byte.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::unique_ptr<scriptedServer> server;
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    if (c.serverReads) {
      server = std::make_unique<scriptedServer>();
      scriptedReply r;
      r.custom = [](int fd) { awaitHangUp(fd); };
      server->reply(r);
      url = server->url();
    }
    request req = get(url + "/data/v1/x");
    if (c.body) {
      req.method = "POST";
      req.body = c.body;
    }
    req.paid = c.paid;
    exchangeOutcome o = outcomeInterrupted(req);
    ::close(listener);
    EXPECT_TRUE(o.beforeHead && o.cancelledInside);
    EXPECT_EQ(o.message, c.message);
  }
}

// A sink that accepts the head takes the body piece by piece, and the cap still counts it.
TEST(curlTransport, handsTheBodyToASinkThatTakesIt) {
  struct recorder : http::bodySink {
    int accept = 200;
    std::string body;
    std::size_t pieces = 0;
    bool failAt100k = false;
    bool accepts(int status, const http::headerFields&) override { return status == accept; }
    void write(std::string_view piece) override {
      body.append(piece);
      ++pieces;
      if (failAt100k && body.size() > 100000) throw std::runtime_error("write f: no space left on device");
    }
  };
  struct Case {
    const char* name;
    int status;
    std::size_t size;
    bool fail;
    std::string message;
  };
  const Case cases[] = {
      {"taken", 200, 1u << 20, false, ""},
      {"other status kept", 500, 1000, false, ""},
      {"the sink stops it", 200, 1u << 20, true, "write f: no space left on device"},
      {"over the cap", 200, bodyCap + 1, false, "the answer exceeds 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scriptedServer server;
    if (c.status == 200)
      server.reply(largeBody(c.size));
    else
      server.reply(c.status, std::string(c.size, 'x'));
    recorder sink;
    sink.failAt100k = c.fail;
    request req = get(server.url() + "/x");
    req.sink = &sink;
    cancellation cancel;
    exchangeOutcome o = outcomeOf(*http::newCurlTransport(), cancel, req);
    EXPECT_EQ(o.message, c.message);
    EXPECT_FALSE(o.beforeHead);
    if (!c.message.empty()) continue;
    const std::string& got = c.status == 200 ? sink.body : o.result.body;
    EXPECT_EQ(got.size(), c.size);
    EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(c.status == 200 ? o.result.body : sink.body, "");
    if (c.status == 200) {
      EXPECT_GT(sink.pieces, 1u);
    }
  }
}

TEST(curlTransport, boundsTheTlsHandshakeAndNothingElse) {
  // The scripted server takes the connection and then waits for a request head that a TLS
  // client never sends: a handshake that never ends.
  scriptedServer silent;
  const auto http = http::newCurlTransport({.handshake = 300ms});
  cancellation cancel;
  std::string url = silent.url();
  url.replace(0, 4, "https");
  exchangeOutcome o = outcomeOf(*http, cancel, get(url + "/x"));
  EXPECT_TRUE(o.beforeHead);
  EXPECT_EQ(o.message, "TLS handshake timed out after 300 milliseconds");

  scriptedServer slow;  // a slow answer over plain HTTP is no handshake
  scriptedReply r;
  r.bytes = httpAnswer(200, "ok");
  r.delay = 800ms;
  slow.reply(r);
  o = outcomeOf(*http, cancel, get(slow.url() + "/x"));
  EXPECT_FALSE(o.failed) << o.message;
}

// Once the head is in, a body that stops coming ends the exchange after the silence bound: a
// failure after the head, like any other broken body. A body that keeps coming, however slowly,
// and a head that is slow to come are left to run.
TEST(curlTransport, endsABodyThatStopsComing) {
  struct Case {
    std::string name;
    std::function<void(int fd)> serve;
    std::string message;  // empty: the answer is whole
  };
  const std::string stopped = "the answer stopped: no byte for 300 milliseconds";
  const Case cases[] = {
      {"silent after the head",
       [](int fd) {
         sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
         awaitHangUp(fd);
       },
       stopped},
      {"silent in the body",
       [](int fd) {
         sendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
         awaitHangUp(fd);
       },
       stopped},
      {"a byte every 100 milliseconds",
       [](int fd) {
         sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
         for (int i = 0; i < 10; ++i) {
           std::this_thread::sleep_for(100ms);
           sendAll(fd, "x");
         }
       },
       ""},
      {"a slow head",
       [](int fd) {
         std::this_thread::sleep_for(700ms);
         sendAll(fd, httpAnswer(200, "xxxxxxxxxx"));
       },
       ""},
  };
  const auto http = http::newCurlTransport({.silence = 300ms});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scriptedServer server;
    scriptedReply r;
    r.custom = c.serve;
    server.reply(r);
    cancellation cancel, ended;
    std::thread watchdog([&] {  // a transport without the bound must not hold the test
      pollfd p{ended.wakeFd(), POLLIN, 0};
      if (::poll(&p, 1, 10000) == 0) cancel.cancel();
    });
    exchangeOutcome o = outcomeOf(*http, cancel, get(server.url() + "/x"));
    ended.cancel();
    watchdog.join();
    EXPECT_EQ(o.message, c.message);
    if (c.message.empty()) {
      EXPECT_EQ(o.result.body, "xxxxxxxxxx");
    }
    EXPECT_FALSE(o.beforeHead);
  }
}

TEST(curlTransport, sendsThroughTheChosenProxyButNeverForLoopback) {
  scriptedServer proxy;
  scriptedServer service;
  proxy.reply(200, "via proxy");
  service.reply(200, "direct");
  scopedEnv httpProxy("HTTP_PROXY", proxy.url());
  scopedEnv lowerHttpProxy("http_proxy", std::nullopt);
  scopedEnv noProxy("NO_PROXY", std::nullopt);
  scopedEnv lowerNoProxy("no_proxy", "elsewhere.invalid");
  const auto http = http::newCurlTransport();
  cancellation cancel;

  exchangeOutcome o = outcomeOf(*http, cancel, get("http://service.invalid/data/v1/x"));
  ASSERT_FALSE(o.failed) << o.message;
  EXPECT_EQ(o.result.body, "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://service.invalid/data/v1/x");

  o = outcomeOf(*http, cancel, get(service.url() + "/data/v1/x"));
  ASSERT_FALSE(o.failed) << o.message;
  EXPECT_EQ(o.result.body, "direct");
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(curlTransport, tunnelsHttpsThroughTheProxyWithoutTakingItsAnswerForTheHead) {
  // The proxy grants the tunnel and then stays silent, so the TLS handshake never ends.
  scriptedServer proxy;
  scriptedReply tunnel;
  tunnel.custom = [](int fd) {
    sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
    awaitHangUp(fd);
  };
  proxy.reply(tunnel);
  proxy.reply(tunnel);
  scopedEnv httpsProxy("HTTPS_PROXY", proxy.url());
  scopedEnv noProxy("NO_PROXY", std::nullopt);
  scopedEnv lowerNoProxy("no_proxy", std::nullopt);
  const request req = get("https://service.invalid/data/v1/x");

  exchangeOutcome o = outcomeInterrupted(req);
  EXPECT_TRUE(o.beforeHead && o.cancelledInside) << o.message;

  cancellation notCancelled;
  o = outcomeOf(*http::newCurlTransport({.handshake = 300ms}), notCancelled, req);
  EXPECT_EQ(o.message, "TLS handshake timed out after 300 milliseconds");

  ASSERT_EQ(proxy.requests().size(), 2u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].target, "service.invalid:443");
}

}  // namespace
}  // namespace ulvano::test
