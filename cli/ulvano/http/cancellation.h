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
  // How many interrupts came: a run that lets its calls finish after the first ends at once on
  // the second. Calls within a quarter second of the first are that same interrupt, delivered
  // again: `timeout` signals its child and then its whole process group, and a shell's kill of a
  // group reaches a process that was also signalled alone.
  int count() const noexcept { return count_.load(); }
  static constexpr long long sameInterruptNanoseconds = 250'000'000;
  // Readable once cancelled.
  int wakeFd() const noexcept { return pipe_[0]; }

 private:
  std::atomic<bool> cancelled_{false};
  std::atomic<int> count_{0};
  std::atomic<long long> first_{0};  // CLOCK_MONOTONIC of the first cancel() in nanoseconds; 0 before
  int pipe_[2] = {-1, -1};
};

}  // namespace ulvano::http
