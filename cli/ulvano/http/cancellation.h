// The run's cancellation context. A signal handler calls cancel(), which only stores a flag and
// writes one byte to a self-pipe; the transfer loop waits on wakeFd() beside its sockets, so a
// cancellation wakes it at once. The byte is never drained: every later wait wakes too.
#pragma once

#include <atomic>

namespace ulvano::http {

class cancellation {
 public:
  cancellation();
  ~cancellation();
  cancellation(const cancellation&) = delete;
  cancellation& operator=(const cancellation&) = delete;

  // Async-signal-safe; later calls change nothing.
  void cancel() noexcept;
  bool cancelled() const noexcept { return cancelled_.load(); }
  // Readable once cancelled.
  int wakeFd() const noexcept { return pipe_[0]; }

 private:
  std::atomic<bool> cancelled_{false};
  int pipe_[2] = {-1, -1};
};

}  // namespace ulvano::http
