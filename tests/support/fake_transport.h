// A transport for tests that records each request instead of sending it, and answers from a
// script: the same answer every time, or a function that may throw as a failing network does.
#pragma once

#include <functional>
#include <vector>

#include "ulvano/http/transport.h"

namespace ulvano::test {

struct fakeTransport : http::transport {
  std::vector<http::request> requests;
  http::answer reply{200, {}, "{}"};
  std::function<http::answer()> answerWith;  // when set, answers in place of reply

  http::answer exchange(const http::cancellation&, const http::request& req) override {
    requests.push_back(req);
    http::answer a = answerWith ? answerWith() : reply;
    http::handOver(req.sink, a);
    return a;
  }
};

}  // namespace ulvano::test
