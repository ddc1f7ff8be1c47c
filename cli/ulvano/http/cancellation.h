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

  // Async-signal-safe; later calls change nothing but the count.
  void cancel() noexcept;
  bool cancelled() const noexcept { return cancelled_.load(); }
  // How many times cancel() was called: a run that lets its calls finish after the first
  // interrupt ends at once on the second.
  int count() const noexcept { return count_.load(); }
  // Readable once cancelled.
  int wakeFd() const noexcept { return pipe_[0]; }

 private:
  std::atomic<bool> cancelled_{false};
  std::atomic<int> count_{0};
  int pipe_[2] = {-1, -1};
};

}  // namespace ulvano::http
