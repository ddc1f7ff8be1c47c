// A transport for tests that records each request instead of sending it, and answers from a
// script: the same answer every time, or a function that may throw as a failing network does.
#pragma once

#include <functional>
#include <vector>

#include "ulvano/client/transport.h"

namespace ulvano::test {

struct fakeTransport : client::transport {
  std::vector<client::request> requests;
  client::answer reply{200, {}, "{}"};
  std::function<client::answer()> answerWith;  // when set, answers in place of reply

  client::answer exchange(const client::cancellation&, const client::request& req) override {
    requests.push_back(req);
    client::answer a = answerWith ? answerWith() : reply;
    client::handOver(req.sink, a);
    return a;
  }
};

}  // namespace ulvano::test
