// The scripted loopback server: one thread serves connections one after another, reading a whole
// request, recording it and playing back the next scripted reply. Every wait also watches the stop
// pipe, so destroying the server never waits for a delayed or unfinished reply.
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace ulvano::test {

namespace {

constexpr std::size_t headLimit = 1 << 20;

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("scripted server: " + what + ": " + std::strerror(errno));
}

// Reads what the peer sent into `buffer`; false on end, error or stop.
bool readMore(int fd, int stopFd, std::string& buffer) {
  if (!waitFor(fd, POLLIN, stopFd)) return false;
  char chunk[65536];
  ssize_t n;
  do {
    n = ::recv(fd, chunk, sizeof chunk, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// Reads one line ending in CRLF starting at `pos`, advancing `pos` past it.
bool readLine(int fd, int stopFd, std::string& buffer, std::size_t& pos, std::string& line) {
  std::size_t end;
  while ((end = buffer.find("\r\n", pos)) == std::string::npos) {
    if (buffer.size() - pos > headLimit || !readMore(fd, stopFd, buffer)) return false;
  }
  line = buffer.substr(pos, end - pos);
  pos = end + 2;
  return true;
}

bool readExactly(int fd, int stopFd, std::string& buffer, std::size_t pos, std::size_t count) {
  while (buffer.size() - pos < count) {
    if (!readMore(fd, stopFd, buffer)) return false;
  }
  return true;
}

bool readChunkedBody(int fd, int stopFd, std::string& buffer, std::size_t pos, std::string& body) {
  std::string line;
  for (;;) {
    if (!readLine(fd, stopFd, buffer, pos, line)) return false;
    std::size_t size = std::strtoull(line.c_str(), nullptr, 16);
    if (size == 0) break;
    if (!readExactly(fd, stopFd, buffer, pos, size + 2)) return false;
    body.append(buffer, pos, size);
    pos += size + 2;
  }
  do {  // trailers, up to the blank line
    if (!readLine(fd, stopFd, buffer, pos, line)) return false;
  } while (!line.empty());
  return true;
}

}  // namespace

// Waits until fd is ready for `events` or the stop pipe is written; false when stopping.
// A negative timeout waits without end; a timeout that passes counts as ready.
bool waitFor(int fd, short events, int stopFd, int timeoutMs) {
  for (;;) {
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, events, 0}};
    int n = ::poll(fds, fd < 0 ? 1 : 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (fds[0].revents != 0) return false;
    return true;
  }
}

// Reads one whole request; false when the peer went away before sending it all.
bool readRequest(int fd, int stopFd, recordedRequest& request) {
  std::string buffer;
  std::size_t headEnd;
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > headLimit || !readMore(fd, stopFd, buffer)) return false;
  }
  std::string_view head(buffer.data(), headEnd);
  std::size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  std::size_t space1 = requestLine.find(' ');
  std::size_t space2 = requestLine.find(' ', space1 == std::string_view::npos ? 0 : space1 + 1);
  if (space1 == std::string_view::npos) return false;
  request.method = std::string(requestLine.substr(0, space1));
  request.target = std::string(
      requestLine.substr(space1 + 1, space2 == std::string_view::npos ? std::string_view::npos : space2 - space1 - 1));
  while (lineEnd != std::string_view::npos) {
    std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    std::string_view line =
        head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1))));
  }

  std::size_t bodyStart = headEnd + 4;
  if (lowered(request.header("Transfer-Encoding")).find("chunked") != std::string::npos) {
    return readChunkedBody(fd, stopFd, buffer, bodyStart, request.body);
  }
  std::size_t length = std::strtoull(request.header("Content-Length").c_str(), nullptr, 10);
  if (!readExactly(fd, stopFd, buffer, bodyStart, length)) return false;
  request.body = buffer.substr(bodyStart, length);
  return true;
}

void sendAll(int fd, int stopFd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!waitFor(fd, POLLOUT, stopFd)) return;
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {

const char* reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

}  // namespace

std::string recordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), key.size()) == 0) return value;
  }
  return {};
}

bool recordedRequest::hasHeader(std::string_view name) const {
  for (const auto& header : headers) {
    const std::string& key = header.first;
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), key.size()) == 0) return true;
  }
  return false;
}

std::string httpAnswer(int status, std::string_view body,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n";
  bool hasLength = false;
  bool hasConnection = false;
  for (const auto& [name, value] : headers) {
    // A caller that gives its own Content-Length or Connection wants exactly that sent.
    hasLength = hasLength || lowered(name) == "content-length";
    hasConnection = hasConnection || lowered(name) == "connection";
    out += name + ": " + value + "\r\n";
  }
  if (!hasLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (!hasConnection) out += "Connection: close\r\n";
  out += "\r\n";
  out += body;
  return out;
}

int listenOnLoopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (::listen(fd, 64) != 0) fail("listen");
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail("getsockname");
  port = ntohs(address.sin_port);
  return fd;
}

scriptedServer::scriptedServer() {
  listenFd_ = listenOnLoopback(port_);
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) fail("pipe");
  thread_ = std::thread([this] { serve(); });
}

scriptedServer::~scriptedServer() {
  char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(stopPipe_[1], &byte, 1);
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

std::string scriptedServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void scriptedServer::reply(scriptedReply r) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(r));
}

void scriptedServer::replyRaw(std::string bytes) {
  scriptedReply r;
  r.bytes = std::move(bytes);
  reply(std::move(r));
}

void scriptedServer::reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
  replyRaw(httpAnswer(status, body, headers));
}

std::vector<recordedRequest> scriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void scriptedServer::serve() {
  // A client that hangs up mid-reply must not kill the test program; blocking SIGPIPE on this
  // thread only keeps the process's own disposition (which child processes inherit) untouched.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

  const int stopFd = stopPipe_[0];
  while (waitFor(listenFd_, POLLIN, stopFd)) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A custom writer blocked on a client that stopped reading would otherwise hold the test.
    timeval sendLimit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);

    recordedRequest request;
    if (readRequest(fd, stopFd, request)) {
      scriptedReply r;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        if (next_ < replies_.size()) {
          r = replies_[next_++];
        } else {
          r.bytes = httpAnswer(500, "");
        }
      }
      bool stopping = r.delay.count() > 0 && !waitFor(-1, 0, stopFd, static_cast<int>(r.delay.count()));
      if (!stopping && !r.closeWithoutReply) {
        if (r.custom) {
          r.custom(fd);
        } else {
          sendAll(fd, stopFd, r.bytes);
        }
      }
    }
    ::close(fd);
  }
}

}  // namespace ulvano::test
