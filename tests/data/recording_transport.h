// A transport that records every request and answers each with the same scripted answer, for
// tests of the request a command line makes and of what it does with the answer.
#pragma once

#include <vector>

#include "ulvano/client/transport.h"

namespace ulvano::data {

class recordingTransport : public client::transport {
 public:
  client::answer reply{500, {}, ""};
  std::vector<client::request> requests;

  client::answer exchange(const client::cancellation&, const client::request& req) override {
    requests.push_back(req);
    return reply;
  }
};

}  // namespace ulvano::data
