// Exit statuses by failure kind, through wrapped causes; a failure answer brings its own.
#include "ulvano/base/exit_code.h"

#include <gtest/gtest.h>

#include "ulvano/base/failures.h"

namespace ulvano {
namespace {

// A failure answer as the service's layer makes it, with the exit status it earns there.
apiError api(int exit) {
  apiError e;
  e.exit = exit;
  return e;
}

TEST(exitCode, kinds) {
  EXPECT_EQ(exitCode(usageError("u")), 2);
  EXPECT_EQ(exitCode(credentialError("c")), 3);
  EXPECT_EQ(exitCode(pendingError("t-7", "p1")), 22);
  EXPECT_EQ(exitCode(std::runtime_error("plain")), 1);
  EXPECT_EQ(exitCode(cancelledError("cancelled")), 1);
  EXPECT_EQ(exitCode(recordedError("recorded", 21)), 21);
  EXPECT_EQ(exitCode(api(13)), 13);
}

// The failure that results from throwing outer while handling inner.
template <typename Inner, typename Outer>
std::exception_ptr wrap(const Inner& inner, const Outer& outer) {
  try {
    try {
      throw inner;
    } catch (...) {
      std::throw_with_nested(outer);
    }
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

int exitCodeOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return exitCode(e);
  }
  return -1;
}

// A failure kind of a layer above, such as the transport's, that wraps the cause.
struct transportFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST(exitCode, looksThroughWrappedCauses) {
  const std::runtime_error outer("outer");
  EXPECT_EQ(exitCodeOf(wrap(usageError("u"), outer)), 2);
  EXPECT_EQ(exitCodeOf(wrap(credentialError("c"), outer)), 3);
  EXPECT_EQ(exitCodeOf(wrap(pendingError("t-7", ""), outer)), 22);
  EXPECT_EQ(exitCodeOf(wrap(recordedError("recorded", 12), outer)), 12);
  EXPECT_EQ(exitCodeOf(wrap(api(21), outer)), 21);
  EXPECT_EQ(exitCodeOf(wrap(api(23), transportFailure("GET /x: boom"))), 23);
  EXPECT_EQ(exitCodeOf(wrap(cancelledError("cancelled"), transportFailure("GET /x: cancelled"))), 1);

  // Two layers deep.
  const std::exception_ptr inner = wrap(api(30), std::runtime_error("middle"));
  std::exception_ptr deep;
  try {
    try {
      std::rethrow_exception(inner);
    } catch (...) {
      std::throw_with_nested(outer);
    }
  } catch (...) {
    deep = std::current_exception();
  }
  EXPECT_EQ(exitCodeOf(deep), 30);

  // The kinds are tested in order wherever they stand: a usage failure inside an apiError wins,
  // and a credential failure outside a usage failure does not.
  EXPECT_EQ(exitCodeOf(wrap(usageError("u"), api(13))), 2);
  EXPECT_EQ(exitCodeOf(wrap(usageError("u"), credentialError("c"))), 2);
  EXPECT_EQ(exitCodeOf(wrap(credentialError("c"), api(13))), 3);

  // A wrapped cause that is no std::exception ends the search.
  std::exception_ptr odd;
  try {
    try {
      throw 42;
    } catch (...) {
      std::throw_with_nested(outer);
    }
  } catch (...) {
    odd = std::current_exception();
  }
  EXPECT_EQ(exitCodeOf(odd), 1);
}

}  // namespace
}  // namespace ulvano
