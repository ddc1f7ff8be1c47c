// A gateway on 127.0.0.1 in front of a service, for tests of what a client pays: it drops each
// request's Idempotency-Key, as a service that ignores the key would, and it can fail on its own
// as gateways do, with a bare answer that carries none of the service's headers, either instead
// of passing a request on or after the service has answered it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_server.h"

namespace ulvano::test {

struct gatewayFailure {
  int status = 502;
  bool afterService = false;  // the service runs the request first, and its answer is dropped
};

class keylessGateway {
 public:
  explicit keylessGateway(std::uint16_t servicePort);
  ~keylessGateway();
  keylessGateway(const keylessGateway&) = delete;
  keylessGateway& operator=(const keylessGateway&) = delete;

  std::string url() const;  // "http://127.0.0.1:PORT"

  // Which requests fail, and how, from now on; none: every request is passed on.
  void failWhen(std::function<std::optional<gatewayFailure>(const recordedRequest&)> rule);
  // From now on each answer of the service waits on its way back, up to this long at random, as
  // on a slow network: a client killed meanwhile was charged and never heard.
  void holdAnswers(std::chrono::milliseconds most);
  // The requests the service was given, in order.
  std::vector<recordedRequest> passedOn() const;

 private:
  void serve();
  void relay(int fd);

  std::uint16_t servicePort_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::function<std::optional<gatewayFailure>(const recordedRequest&)> rule_;
  std::vector<recordedRequest> passedOn_;
  std::chrono::milliseconds mostHeld_{0};
  std::minstd_rand random_;
  std::list<std::thread> relays_;
  std::thread thread_;
};

}  // namespace ulvano::test
