// The production transport: one libcurl transfer per exchange, driven by a poll loop that also
// waits on the cancellation pipe (so a signal aborts any stage at once), that bounds the TLS
// handshake itself, since libcurl's only bound covers lookup and TCP connect as well, and that
// ends a body which has stopped coming.
#include "ulvano/http/curl/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>

#include "ulvano/http/curl/curl_pool.h"
#include "ulvano/http/curl/curl_transfer.h"

namespace ulvano::http {

namespace {

class curlTransport : public transport {
 public:
  explicit curlTransport(const curlBounds& bounds) : bounds_(bounds) {}
  answer exchange(const cancellation& cancel, const request& req) override;
  std::unique_ptr<exchangePool> pool(std::size_t jobs) override { return newCurlPool(jobs, bounds_); }

 private:
  curlBounds bounds_;
};

answer curlTransport::exchange(const cancellation& cancel, const request& req) {
  if (cancel.cancelled()) throwCancelled(false);
  initialiseCurl();

  // The transfer is made first, so that it outlives the multi handle it is added to.
  curlTransfer transfer(req);
  struct multiHandle {
    CURLM* multi = curl_multi_init();
    CURL* added = nullptr;
    ~multiHandle() {
      if (added != nullptr) curl_multi_remove_handle(multi, added);
      if (multi != nullptr) curl_multi_cleanup(multi);
    }
  } h;
  if (h.multi == nullptr) throw headFailure("cannot set up libcurl");
  CURLM* multi = h.multi;
  CURL* easy = transfer.easy();

  if (CURLMcode code = curl_multi_add_handle(multi, easy); code != CURLM_OK) {
    throw headFailure(curl_multi_strerror(code));
  }
  h.added = easy;

  CURLcode outcome = CURLE_OK;
  auto how = curlTransfer::stop::none;
  for (;;) {
    if (cancel.cancelled()) {
      how = curlTransfer::stop::cancelled;
      break;
    }
    int running = 0;
    if (CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
      outcome = CURLE_FAILED_INIT;
      transfer.noteMultiFailure(code);
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) outcome = message->data.result;
    }
    if (running == 0) break;

    long waitMs = 1000;
    if (const auto left = transfer.handshakeLeft(bounds_.handshake)) {
      if (left->count() <= 0) {
        how = curlTransfer::stop::handshakeTooLong;
        break;
      }
      waitMs = std::min<long>(waitMs, static_cast<long>(left->count()));
    }
    if (const auto left = transfer.silenceLeft(bounds_.silence)) {
      if (left->count() <= 0) {
        how = curlTransfer::stop::silent;
        break;
      }
      waitMs = std::min<long>(waitMs, static_cast<long>(left->count()));
    }
    curl_waitfd wake{cancel.wakeFd(), CURL_WAIT_POLLIN, 0};
    if (CURLMcode code = curl_multi_poll(multi, &wake, 1, static_cast<int>(waitMs), nullptr); code != CURLM_OK) {
      outcome = CURLE_FAILED_INIT;
      transfer.noteMultiFailure(code);
      break;
    }
  }
  return transfer.finish(outcome, how, bounds_);
}

}  // namespace

std::shared_ptr<transport> newCurlTransport(const curlBounds& bounds) {
  return std::make_shared<curlTransport>(bounds);
}

std::shared_ptr<transport> newCurlTransport() { return newCurlTransport(curlBounds{}); }

}  // namespace ulvano::http
