// The pool of a transport that knows only single exchanges: a wait runs the oldest exchange to
// its end. Tests drive many calls through a scripted transport this way.
#include "ulvano/http/exchange_pool.h"

#include <poll.h>

#include <deque>

#include "ulvano/base/failures.h"

namespace ulvano::http {

namespace {

class oneAtATime : public exchangePool {
 public:
  explicit oneAtATime(transport& http) : http_(http) {}

  std::uint64_t start(const request& req) override {
    queued_.push_back({++last_, &req});
    return last_;
  }

  std::vector<exchangeEnd> wait(std::chrono::milliseconds atMost, int wakeFd) override {
    std::vector<exchangeEnd> ended = std::move(abandoned_);
    abandoned_.clear();
    if (!ended.empty()) return ended;
    if (queued_.empty()) {
      // Nothing to run: the caller may be waiting out a backoff.
      pollfd wake{wakeFd, POLLIN, 0};
      ::poll(&wake, wakeFd >= 0 ? 1 : 0, static_cast<int>(atMost.count()));
      return ended;
    }
    const auto [id, req] = queued_.front();
    queued_.pop_front();
    exchangeEnd end;
    end.id = id;
    try {
      end.result = http_.exchange(never_, *req);
      end.headInHand = true;
    } catch (const headFailure&) {
      end.failure = std::current_exception();
      // Whether it went out is not known here; taking it as sent never sends a call twice.
      end.requestSent = true;
    } catch (...) {
      end.failure = std::current_exception();
      end.headInHand = true;
      end.requestSent = true;
    }
    ended.push_back(std::move(end));
    return ended;
  }

  void abandon(std::uint64_t id) override {
    for (auto it = queued_.begin(); it != queued_.end(); ++it) {
      if (it->first != id) continue;
      queued_.erase(it);
      exchangeEnd end;
      end.id = id;
      try {
        throwCancelled(false);
      } catch (...) {
        end.failure = std::current_exception();
      }
      abandoned_.push_back(std::move(end));
      return;
    }
  }

 private:
  transport& http_;
  cancellation never_;
  std::uint64_t last_ = 0;
  std::deque<std::pair<std::uint64_t, const request*>> queued_;
  std::vector<exchangeEnd> abandoned_;
};

}  // namespace

void throwCancelled(bool headInHand, bool mayBeCharged) {
  if (headInHand) throw cancelledError("interrupted");
  try {
    throw cancelledError("interrupted");
  } catch (const cancelledError&) {
    std::throw_with_nested(
        headFailure(mayBeCharged ? "interrupted; the call may still run and be charged" : "interrupted"));
  }
}

std::unique_ptr<exchangePool> sequentialPool(transport& http) { return std::make_unique<oneAtATime>(http); }

std::unique_ptr<exchangePool> transport::pool(std::size_t) { return sequentialPool(*this); }

}  // namespace ulvano::http
