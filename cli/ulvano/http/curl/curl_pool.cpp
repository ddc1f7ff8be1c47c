// Transfers on one multi handle. Each keeps the settings of a single exchange (curl_transfer.h);
// the pool adds only what sharing needs: a bound on connections, waiting for a multiplexed
// connection rather than opening another, and the handshake bound of each transfer.
#include "ulvano/http/curl/curl_pool.h"

#include <algorithm>
#include <map>

#include "ulvano/http/curl/curl_transfer.h"

namespace ulvano::http {

namespace {

class curlPool : public exchangePool {
 public:
  curlPool(std::size_t jobs, const curlBounds& bounds) : bounds_(bounds) {
    initialiseCurl();
    multi_ = curl_multi_init();
    if (multi_ == nullptr) throw headFailure("cannot set up libcurl");
    const long most = static_cast<long>(std::max<std::size_t>(jobs, 1));
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, most);
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, most);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, most);
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  }

  ~curlPool() override {
    for (auto& [id, t] : running_) curl_multi_remove_handle(multi_, t->easy());
    running_.clear();
    curl_multi_cleanup(multi_);
  }

  std::uint64_t start(const request& req) override {
    auto transfer = std::make_unique<curlTransfer>(req);
    // A second transfer to a server that may speak HTTP/2 waits to share the first one's
    // connection, instead of opening one of its own.
    curl_easy_setopt(transfer->easy(), CURLOPT_PIPEWAIT, 1L);
    const std::uint64_t id = ++last_;
    // An ended transfer is known by itself; running_ knows its id.
    curl_easy_setopt(transfer->easy(), CURLOPT_PRIVATE, transfer.get());
    if (CURLMcode code = curl_multi_add_handle(multi_, transfer->easy()); code != CURLM_OK) {
      throw headFailure(curl_multi_strerror(code));
    }
    running_.emplace(id, std::move(transfer));
    return id;
  }

  std::vector<exchangeEnd> wait(std::chrono::milliseconds atMost, int wakeFd) override {
    std::vector<exchangeEnd> ended = std::move(abandoned_);
    abandoned_.clear();
    perform(ended);
    // With nothing running, the poll still waits: the caller may be waiting out a backoff.
    if (!ended.empty()) return ended;

    auto waitFor = atMost;
    for (auto& [id, t] : running_) {
      if (const auto left = t->handshakeLeft(bounds_.handshake)) waitFor = std::min(waitFor, *left);
      if (const auto left = t->silenceLeft(bounds_.silence)) waitFor = std::min(waitFor, *left);
    }
    curl_waitfd wake{wakeFd, CURL_WAIT_POLLIN, 0};
    const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(waitFor.count(), 0));
    if (CURLMcode code = curl_multi_poll(multi_, &wake, wakeFd >= 0 ? 1 : 0, ms, nullptr); code != CURLM_OK) {
      // The multi handle itself has failed: every transfer on it ends with that failure.
      for (auto& [id, t] : running_) t->noteMultiFailure(code);
      std::vector<std::uint64_t> ids;
      for (auto& [id, t] : running_) ids.push_back(id);
      for (std::uint64_t id : ids) end(id, CURLE_FAILED_INIT, curlTransfer::stop::none, ended);
      return ended;
    }
    perform(ended);
    return ended;
  }

  void abandon(std::uint64_t id) override {
    if (running_.contains(id)) end(id, CURLE_OK, curlTransfer::stop::cancelled, abandoned_);
  }

 private:
  void perform(std::vector<exchangeEnd>& ended) {
    int stillRunning = 0;
    if (CURLMcode code = curl_multi_perform(multi_, &stillRunning); code != CURLM_OK) {
      for (auto& [id, t] : running_) t->noteMultiFailure(code);
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      // The message lives in the multi handle only until the handle is removed.
      const CURLcode outcome = message->data.result;
      for (auto& [id, t] : running_) {
        if (t.get() != transfer) continue;
        end(id, outcome, curlTransfer::stop::none, ended);
        break;
      }
    }
    std::vector<std::pair<std::uint64_t, curlTransfer::stop>> late;
    for (auto& [id, t] : running_) {
      const auto handshake = t->handshakeLeft(bounds_.handshake);
      const auto silence = t->silenceLeft(bounds_.silence);
      if (handshake && handshake->count() <= 0) late.emplace_back(id, curlTransfer::stop::handshakeTooLong);
      if (silence && silence->count() <= 0) late.emplace_back(id, curlTransfer::stop::silent);
    }
    for (const auto& [id, how] : late) end(id, CURLE_OK, how, ended);
  }

  void end(std::uint64_t id, CURLcode outcome, curlTransfer::stop how, std::vector<exchangeEnd>& ended) {
    const auto it = running_.find(id);
    if (it == running_.end()) return;
    std::unique_ptr<curlTransfer> transfer = std::move(it->second);
    running_.erase(it);
    curl_multi_remove_handle(multi_, transfer->easy());
    exchangeEnd e;
    e.id = id;
    e.requestSent = transfer->requestSent();
    e.failure = transfer->finish(outcome, how, bounds_, e.result);
    e.headInHand = transfer->headInHand();
    ended.push_back(std::move(e));
  }

  curlBounds bounds_;
  CURLM* multi_ = nullptr;
  std::uint64_t last_ = 0;
  std::map<std::uint64_t, std::unique_ptr<curlTransfer>> running_;
  std::vector<exchangeEnd> abandoned_;
};

}  // namespace

std::unique_ptr<exchangePool> newCurlPool(std::size_t jobs, const curlBounds& bounds) {
  return std::make_unique<curlPool>(jobs, bounds);
}

}  // namespace ulvano::http
