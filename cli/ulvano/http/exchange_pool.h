// Many exchanges in flight at once, driven by one caller on one thread: it starts them, waits for
// any to end, and may abandon one. The libcurl transport gives a pool that shares connections among
// its exchanges; any other transport gives one that runs its exchanges one after another.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "ulvano/http/transport.h"

namespace ulvano::http {

// How one exchange ended.
struct exchangeEnd {
  std::uint64_t id = 0;
  // The status and head when they arrived, and the body unless the request's sink took it.
  answer result;
  // Nothing when the answer arrived whole. Otherwise headFailure before the head, with a
  // cancellation nested in it when the exchange was abandoned, or any other failure after it.
  std::exception_ptr failure;
  bool headInHand = false;
  // The whole request had gone out: a failure before the head may then have left a call running.
  bool requestSent = false;
};

class exchangePool {
 public:
  virtual ~exchangePool() = default;
  // Starts an exchange and gives its id. The request, its body and its sink must outlive it.
  // Throws headFailure when it cannot be set up; nothing has gone out then.
  virtual std::uint64_t start(const request& req) = 0;
  // Moves the exchanges on: waits at most that long for one to end, or for wakeFd (unless it is
  // negative) to become readable, and gives those that have ended, possibly none.
  virtual std::vector<exchangeEnd> wait(std::chrono::milliseconds atMost, int wakeFd) = 0;
  // Ends an exchange at once, as a cancellation; the next wait gives its end.
  virtual void abandon(std::uint64_t id) = 0;
};

// A pool over any transport: each exchange runs whole, one at a time, inside wait.
std::unique_ptr<exchangePool> sequentialPool(transport& http);

}  // namespace ulvano::http
