// The self-pipe behind the run's cancellation: cancel() runs inside a signal handler, so it only
// stores the flag and writes one byte, which wakes any wait on wakeFd().
#include "ulvano/http/cancellation.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "ulvano/base/files/errors.h"

namespace ulvano::http {

cancellation::cancellation() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("cannot make the cancellation pipe: " + files::reason(errno));
  }
}

cancellation::~cancellation() {
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

namespace {

// clock_gettime is async-signal-safe, unlike std::chrono's clocks, which promise nothing.
long long monotonicNanoseconds() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

void cancellation::cancel() noexcept {
  const int saved = errno;  // a signal handler must leave errno as it found it
  const long long now = monotonicNanoseconds();
  long long first = 0;
  if (!first_.compare_exchange_strong(first, now)) {
    if (now - first >= sameInterruptNanoseconds) count_.fetch_add(1);
    errno = saved;
    return;
  }
  count_.fetch_add(1);
  cancelled_.store(true);
  const char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(pipe_[1], &byte, 1);
  errno = saved;
}

}  // namespace ulvano::http
