// A scripted HTTP server on 127.0.0.1 for tests: plain sockets on a thread of the test process,
// so it can play back exact and broken bytes. Each connection reads one request, records it and
// plays back the next scripted reply, then closes the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ulvano::test {

struct recordedRequest {
  std::string method;
  std::string target;  // as on the request line, query included
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First value of a header, compared without regard to case; empty when missing.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

struct scriptedReply {
  std::string bytes;                   // sent as they are
  std::chrono::milliseconds delay{0};  // wait before sending
  bool closeWithoutReply = false;      // close at once after reading the request
  std::function<void(int fd)> custom;  // when set, writes the reply itself
};

class scriptedServer {
 public:
  scriptedServer();  // listens on 127.0.0.1, a free port
  ~scriptedServer();
  scriptedServer(const scriptedServer&) = delete;
  scriptedServer& operator=(const scriptedServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"

  // Replies are played back in order, one per connection; without one, 500 with an empty body.
  void reply(scriptedReply r);
  void replyRaw(std::string bytes);
  // A well-formed answer with Content-Length.
  void reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {});

  std::vector<recordedRequest> requests() const;

 private:
  void serve();
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<scriptedReply> replies_;
  std::size_t next_ = 0;
  std::vector<recordedRequest> requests_;
  std::thread thread_;
};

// The pieces of the server, for other loopback servers of the tests. Each wait also watches
// stopFd: waitFor is false once it is readable (a negative timeout waits without end).
int listenOnLoopback(std::uint16_t& port);
bool waitFor(int fd, short events, int stopFd, int timeoutMs = -1);
// One whole request; false when the peer went away before sending it all.
bool readRequest(int fd, int stopFd, recordedRequest& request);
void sendAll(int fd, int stopFd, std::string_view bytes);

// A well-formed HTTP/1.1 answer with Content-Length and Connection: close.
std::string httpAnswer(int status, std::string_view body,
                       const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace ulvano::test
