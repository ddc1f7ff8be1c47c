// What one exchange of the libcurl transport ended with, in a form the tests can compare.
#pragma once

#include <exception>
#include <string>

#include "ulvano/base/failures.h"
#include "ulvano/http/transport.h"

namespace ulvano::test {

struct exchangeOutcome {
  bool failed = false;
  bool beforeHead = false;       // a headFailure
  bool cancelledInside = false;  // a cancelledError nested in the headFailure
  bool cancelledAfterHead = false;
  std::string message;
  http::answer result;
};

inline exchangeOutcome outcomeOf(http::transport& http, const http::cancellation& cancel, const http::request& req) {
  exchangeOutcome o;
  try {
    o.result = http.exchange(cancel, req);
    return o;
  } catch (const http::headFailure& e) {
    o.beforeHead = true;
    o.message = e.what();
    try {
      std::rethrow_if_nested(e);
    } catch (const cancelledError&) {
      o.cancelledInside = true;
    } catch (...) {
    }
  } catch (const cancelledError& e) {
    o.cancelledAfterHead = true;
    o.message = e.what();
  } catch (const std::exception& e) {
    o.message = e.what();
  }
  o.failed = true;
  return o;
}

}  // namespace ulvano::test
