// The gateway: one thread accepts, and each connection is relayed on a thread of its own, one
// request a connection, to a fresh connection to the service that closes when its answer ends.
#include "support/keyless_gateway.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ulvano::test {

namespace {

bool named(const std::string& header, const char* name) { return ::strcasecmp(header.c_str(), name) == 0; }

// The request as the service gets it: without its key, its body of known length, and closing.
std::string forwarded(const recordedRequest& r) {
  std::string out = r.method + " " + r.target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : r.headers) {
    if (named(name, "Idempotency-Key") || named(name, "Connection") || named(name, "Content-Length") ||
        named(name, "Transfer-Encoding") || named(name, "Expect"))
      continue;
    out += name + ": " + value + "\r\n";
  }
  out += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
  return out;
}

// The service's whole answer, read to the end of its connection; empty when it could not be had.
std::string askService(std::uint16_t port, const std::string& request, int stopFd) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    sendAll(fd, stopFd, request);
    char piece[65536];
    while (waitFor(fd, POLLIN, stopFd)) {
      const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      answer.append(piece, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

}  // namespace

keylessGateway::keylessGateway(std::uint16_t servicePort) : servicePort_(servicePort) {
  listenFd_ = listenOnLoopback(port_);
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("gateway: pipe");
  thread_ = std::thread([this] { serve(); });
}

keylessGateway::~keylessGateway() {
  char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(stopPipe_[1], &byte, 1);
  if (thread_.joinable()) thread_.join();
  for (auto& relay : relays_) relay.join();
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

std::string keylessGateway::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void keylessGateway::failWhen(std::function<std::optional<gatewayFailure>(const recordedRequest&)> rule) {
  std::lock_guard lock(mutex_);
  rule_ = std::move(rule);
}

void keylessGateway::holdAnswers(std::chrono::milliseconds most) {
  std::lock_guard lock(mutex_);
  mostHeld_ = most;
}

std::vector<recordedRequest> keylessGateway::passedOn() const {
  std::lock_guard lock(mutex_);
  return passedOn_;
}

void keylessGateway::serve() {
  // Every send is made with MSG_NOSIGNAL: a client that hangs up never raises SIGPIPE.
  while (waitFor(listenFd_, POLLIN, stopPipe_[0])) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    relays_.emplace_back([this, fd] { relay(fd); });
  }
}

void keylessGateway::relay(int fd) {
  const int stopFd = stopPipe_[0];
  recordedRequest request;
  if (readRequest(fd, stopFd, request)) {
    std::optional<gatewayFailure> failure;
    int held = 0;
    {
      std::lock_guard lock(mutex_);
      if (rule_) failure = rule_(request);
      if (!failure || failure->afterService) passedOn_.push_back(request);
      if (mostHeld_.count() > 0)
        held = std::uniform_int_distribution<int>(0, static_cast<int>(mostHeld_.count()))(random_);
    }
    std::string answer;
    if (!failure || failure->afterService) answer = askService(servicePort_, forwarded(request), stopFd);
    if (held > 0) {
      pollfd stop{stopFd, POLLIN, 0};
      ::poll(&stop, 1, held);
    }
    if (failure) answer = httpAnswer(failure->status, "<html><body>gateway failure</body></html>");
    sendAll(fd, stopFd, answer);
  }
  ::close(fd);
}

}  // namespace ulvano::test
